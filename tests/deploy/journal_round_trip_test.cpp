// Journals with every kind of member read back as they were written: each optional member given
// and left out, numbers at their limits, generated files with and without bytes, names with every
// byte the writer escapes, and journals of many files.
#include <limits>
#include <string>
#include <vector>

#include "qv/deploy/journal.hpp"
#include "test_support.hpp"

namespace qv::deploy::round_trip_test {
namespace {

using test::fresh_journal;

const std::string kDigest = "8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4";
// A name with every byte the writer escapes, a DEL, two- and four-byte characters.
const std::string kOddName = "\"q\" \\b\tc\x01\x1f\x7f \xC3\xA9 \xF0\x9D\x84\x9E.rpf";

DeployedFile entry(const std::string& rel) {
  DeployedFile f;
  f.root = "game";
  f.rel = rel;
  f.target = "/games/GTA VI/" + rel;
  f.source = "/staging/mods/owner/slug/1/" + rel;
  f.method = DeployMethod::Hardlink;
  f.size = 4096;
  f.mod_ref = "owner/slug";
  f.version_id = "v1";
  return f;
}

// Every optional member of a file given and left out, the numbers at their limits, generated files
// with and without bytes, backups and paths that need escapes.
Journal varied_journal() {
  Journal j = fresh_journal();
  j.deploy_id = "20261217T071500123Z-0a1b2c3d";
  j.files["game:/mods/a.rpf"] = entry("mods/a.rpf");
  DeployedFile full = entry("mods/b.rpf");
  full.method = DeployMethod::Copy;
  full.size = std::numeric_limits<std::uint64_t>::max();
  full.sha256 = test::digest_of_hex(kDigest);
  full.modified_ms = std::numeric_limits<std::int64_t>::min();
  full.backup = "/staging/backups/d/game/mods/b.rpf";
  full.requested = DeployMethod::Symlink;
  j.files["game:/mods/b.rpf"] = full;
  DeployedFile gen = entry("quorvel/session/native-plugins.json");
  gen.method = DeployMethod::Copy;
  gen.size = 0;
  gen.sha256 = test::digest_of_hex(kDigest);
  gen.modified_ms = std::numeric_limits<std::int64_t>::max();
  gen.mod_ref.clear();
  gen.version_id.clear();
  gen.requested = DeployMethod::Copy;
  gen.generated = GeneratedFile{"native-plugins-v1", {0, 104, 255}};
  j.files["game:/quorvel/session/native-plugins.json"] = gen;
  DeployedFile no_bytes = entry("quorvel/empty.json");
  no_bytes.modified_ms = 0;
  no_bytes.generated = GeneratedFile{"k", {}};
  j.files["game:/quorvel/empty.json"] = no_bytes;
  DeployedFile odd = entry("mods/" + kOddName);
  odd.method = DeployMethod::Symlink;
  odd.modified_ms = -1;
  odd.backup = "/staging/backups/d/game/mods/" + kOddName;
  j.files["game:/mods/" + kOddName] = odd;
  j.created_dirs.insert("/games/GTA VI/mods");
  j.created_dirs.insert("/games/GTA VI/quorvel/session");
  j.created_dirs.insert("/games/\xC3\xA9t\xC3\xA9");
  return j;
}

PendingDeploy varied_pending() {
  PendingDeploy p;
  p.deploy_id = "d1";
  p.install_id = "inst-1";
  p.status = PendingStatus::RollingBack;
  p.started_at = "2026-12-17T07:15:00.000000500+00:00";
  p.previous = varied_journal();
  const Journal& prev = p.previous;
  DesiredFile n = prev.files.at("game:/mods/a.rpf").to_desired();
  n.method = DeployMethod::Hardlink;
  DesiredFile g = prev.files.at("game:/quorvel/session/native-plugins.json").to_desired();
  g.method.reset();
  g.size = std::numeric_limits<std::uint64_t>::max();
  DesiredFile odd = prev.files.at("game:/mods/" + kOddName).to_desired();
  p.ops.push_back(DeployOp{"game:/mods/a.rpf", "/games/GTA VI/mods/a.rpf", n, prev.files.at("game:/mods/a.rpf"),
                           OpReason::Changed, std::nullopt});
  p.ops.push_back(DeployOp{"game:/quorvel/session/native-plugins.json", "/games/GTA VI/quorvel/session/native-plugins.json",
                           g, std::nullopt, OpReason::PreserveOriginal, std::nullopt});
  p.ops.push_back(DeployOp{"game:/mods/b.rpf", "/games/GTA VI/mods/b.rpf", std::nullopt,
                           prev.files.at("game:/mods/b.rpf"), OpReason::DriftRepair, std::nullopt});
  p.ops.push_back(DeployOp{"game:/mods/" + kOddName, "/games/GTA VI/mods/" + kOddName, odd, std::nullopt,
                           OpReason::MethodChange, std::nullopt});
  OpResult placed;
  placed.key = "game:/mods/a.rpf";
  placed.method = DeployMethod::Hardlink;
  placed.backup = "/staging/backups/d1/game/mods/a.rpf";
  placed.made_backup = true;
  placed.created_dirs = {"/games/GTA VI/mods", "/games/GTA VI/mods/x"};
  placed.stale_backups = {"/staging/backups/d0/game/mods/a.rpf"};
  placed.modified_ms = std::numeric_limits<std::int64_t>::min();
  OpResult bare;
  bare.key = "game:/quorvel/session/native-plugins.json";
  p.results = {placed, bare};
  p.completed = 2;
  return p;
}

// Our own bytes read back into the record they were made from, and written again, the same bytes.
template <class T>
void expect_round_trip(const T& value, const std::string& text, std::expected<T, std::string> (*decode)(std::string_view),
                       std::string (*encode)(const T&), std::string_view name) {
  auto back = decode(text);
  ASSERT_TRUE(back) << name << ": " << back.error();
  EXPECT_TRUE(*back == value) << name;
  EXPECT_EQ(encode(*back), text) << name;
}

std::string journal_bytes(const Journal& j) { return test::journal_text(j).value(); }
std::string pending_bytes(const PendingDeploy& p) { return test::pending_text(p).value(); }

TEST(JournalRoundTripTest, VariedJournalsReadBackAsWritten) {
  const Journal varied = varied_journal();
  expect_round_trip(varied, journal_bytes(varied), decode_journal, journal_bytes, "varied journal");
  expect_round_trip(fresh_journal(), journal_bytes(fresh_journal()), decode_journal, journal_bytes, "fresh journal");
  const PendingDeploy pending = varied_pending();
  expect_round_trip(pending, pending_bytes(pending), decode_pending_deploy, pending_bytes, "varied pending journal");
  PendingDeploy applying = pending;
  applying.status = PendingStatus::Applying;
  applying.previous = fresh_journal();
  expect_round_trip(applying, pending_bytes(applying), decode_pending_deploy, pending_bytes, "applying");
}

// A journal of many files, each with its own mix of members, and the pending journal that holds it.
TEST(JournalRoundTripTest, LargeJournalsReadBackAsWritten) {
  const Journal varied = varied_journal();
  Journal big = fresh_journal();
  std::size_t k = 0;
  for (int i = 0; i < 1000; ++i) {
    for (const auto& [key, f] : varied.files) {
      DeployedFile g = f;
      g.rel += std::to_string(i);
      g.target += std::to_string(i);
      g.size = static_cast<std::uint64_t>(i) * 977;
      if (++k % 3 == 0) g.backup = "/staging/backups/" + std::to_string(i);
      big.files.emplace(key + std::to_string(i), std::move(g));
    }
    big.created_dirs.insert("/games/GTA VI/mods/" + std::to_string(i));
  }
  expect_round_trip(big, journal_bytes(big), decode_journal, journal_bytes, "large journal");
  PendingDeploy p = varied_pending();
  p.previous = std::move(big);
  expect_round_trip(p, pending_bytes(p), decode_pending_deploy, pending_bytes, "large pending journal");
}

// Entries read back share a mod's and a version's text with the entry before them where it is
// the same, and never take another entry's: versions that alternate, a file of none, and a second
// journal read right after the first.
TEST(JournalRoundTripTest, EntriesReadBackWithTheirOwnVersionTexts) {
  struct Case {
    std::string rel, mod_ref, version_id;
  };
  const std::vector<Case> cases = {
      {"mods/a1.rpf", "owner/first", "local-0123456789abcdef0123456789abcdef"},
      {"mods/a2.rpf", "owner/first", "local-0123456789abcdef0123456789abcdef"},
      {"mods/b1.rpf", "owner/second", "local-0123456789abcdef0123456789abcde0"},
      {"mods/c1.rpf", "owner/first", "local-0123456789abcdef0123456789abcdef"},
      {"mods/d1.rpf", "", ""},
      {"mods/e1.rpf", "owner/first", "local-0123456789abcdef0123456789abcdef"},
  };
  Journal j = fresh_journal();
  for (const auto& c : cases) {
    DeployedFile f = entry(c.rel);
    f.mod_ref = c.mod_ref;
    f.version_id = c.version_id;
    j.files["game:/" + c.rel] = f;
  }
  const std::string text = journal_bytes(j);
  expect_round_trip(j, text, decode_journal, journal_bytes, "alternating versions");
  Journal other = fresh_journal();
  other.files["game:/mods/a1.rpf"] = entry("mods/a1.rpf");  // "owner/slug", "v1"
  expect_round_trip(other, journal_bytes(other), decode_journal, journal_bytes, "journal read after it");
  auto back = decode_journal(text);
  ASSERT_TRUE(back) << back.error();
  for (const auto& c : cases) {
    const DeployedFile& f = back->files.at("game:/" + c.rel);
    EXPECT_EQ(f.mod_ref.str(), c.mod_ref) << c.rel;
    EXPECT_EQ(f.version_id.str(), c.version_id) << c.rel;
  }
  const DeployedFile& a1 = back->files.at("game:/mods/a1.rpf");
  const DeployedFile& a2 = back->files.at("game:/mods/a2.rpf");
  EXPECT_EQ(&a1.version_id.str(), &a2.version_id.str());
  EXPECT_EQ(&a1.mod_ref.str(), &a2.mod_ref.str());
}

}  // namespace
}  // namespace qv::deploy::round_trip_test
