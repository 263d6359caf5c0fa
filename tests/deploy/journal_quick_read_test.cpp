// The quick reader of the journals against the record reader: for any text, decode_journal and
// decode_pending_deploy give exactly what the record reader alone gives (the value, or the error
// with its text and position), and the quick reader takes what our writer writes.
#include <cctype>
#include <limits>

#include "qv/deploy/journal.hpp"
#include "qv/deploy/journal_read.hpp"
#include "test_support.hpp"

namespace qv::deploy::quick_read_test {
namespace {

using test::fresh_journal;

const std::string kData = std::string(QV_TEST_DATA_DIR) + "/deploy/";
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

PendingDeploy fresh_pending() {
  PendingDeploy p;
  p.deploy_id = "d";
  p.install_id = "i";
  p.started_at = "t";
  p.previous = fresh_journal();
  return p;
}

// A journal as the pending journal holds it: compact.
std::string to_compact_journal(const Journal& j) {
  PendingDeploy p = fresh_pending();
  p.previous = j;
  const std::string text = test::pending_text(p).value();
  const std::string_view head = "\"previous\":";
  const auto from = text.find(head) + head.size();
  return text.substr(from, text.rfind(",\"ops\":") - from);
}

// `text` with the first `from` replaced by `to`; a table entry whose `from` is missing fails.
std::string with(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "not in the text: " << from;
    return text;
  }
  return text.replace(at, from.size(), to);
}

template <class T>
std::string shown(const std::expected<T, std::string>& r) {
  return r ? std::string("a record") : "error \"" + r.error() + "\"";
}

template <class T>
using Decode = std::expected<T, std::string> (*)(std::string_view);
template <class T>
using Quick = std::optional<T> (*)(std::string_view);

// The public decoder gives what the record reader gives; what the quick reader takes, the record
// reader takes with the same value. `quick_takes`, when given, is whether the quick reader must
// take the text (our writer's bytes) or must leave it to the record reader.
template <class T>
void expect_agreement(Decode<T> decode, Quick<T> quick, Decode<T> generic, const std::string& text,
                      std::string_view name, std::optional<bool> quick_takes = std::nullopt) {
  const auto alone = generic(text);
  const auto got = decode(text);
  EXPECT_TRUE(got == alone) << name << ": " << shown(got) << ", the record reader: " << shown(alone);
  const auto fast = quick(text);
  if (fast) {
    EXPECT_TRUE(alone && *alone == *fast) << name << ": the record reader gives " << shown(alone);
  }
  if (quick_takes) {
    EXPECT_EQ(fast.has_value(), *quick_takes) << name;
  }
}

void expect_journal_agreement(const std::string& text, std::string_view name,
                              std::optional<bool> quick_takes = std::nullopt) {
  expect_agreement<Journal>(decode_journal, quick_decode_journal, decode_journal_generic, text, name, quick_takes);
}

void expect_pending_agreement(const std::string& text, std::string_view name,
                              std::optional<bool> quick_takes = std::nullopt) {
  expect_agreement<PendingDeploy>(decode_pending_deploy, quick_decode_pending_deploy, decode_pending_deploy_generic,
                                  text, name, quick_takes);
}

struct Case {
  std::string name;
  std::string text;
  bool quick;  // the quick reader takes it
};

std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(JournalQuickReadTest, DeployedJournalsAgreeWithTheRecordReader) {
  Journal one = fresh_journal();
  one.files["game:/mods/a.rpf"] = entry("mods/a.rpf");
  const std::string v = test::journal_text(varied_journal()).value();
  const std::string a = R"("game:/mods/a.rpf": {)";
  const std::string a_rel = R"("rel": "mods/a.rpf",)";
  const std::string a_backup = "\"backup\": null\n    }";
  const std::string b_size = R"("size": 18446744073709551615,)";
  const std::string min_ms = R"("modifiedMs": -9223372036854775808,)";
  const std::string max_ms = R"("modifiedMs": 9223372036854775807,)";
  const std::string format = R"("formatVersion": 2,)";
  const std::string bytes = "\"bytes\": [\n          0,";
  const std::vector<Case> cases = {
      {"fresh", test::journal_text(fresh_journal()).value(), true},
      {"one file", test::journal_text(one).value(), true},
      {"varied", v, true},
      {"golden", test::read_text(kData + "deployed.json"), true},
      {"golden fresh", test::read_text(kData + "fresh.json"), true},
      // Escapes our writer does not use but reads alike.
      {"\\u00e9", with(v, "\xC3\xA9t\xC3\xA9", "\\u00e9t\\u00E9"), true},
      {"\\/", with(v, R"("gameRoot": "/games/GTA VI")", R"("gameRoot": "\/games\/GTA VI")"), true},
      {"\\u0000 and \\u0041", with(v, "\\u0001", "\\u0000\\u0041"), true},
      {"surrogate pair", with(v, "\xF0\x9D\x84\x9E", "\\ud834\\udd1e"), false},
      {"lone trailing surrogate", with(v, "\xF0\x9D\x84\x9E", "\\udd1e"), false},
      {"lone leading surrogate", with(v, "\xF0\x9D\x84\x9E", "\\ud834x"), false},
      {"unknown escape", with(v, "\\t", "\\x"), false},
      {"short \\u", with(v, "\\u0001", "\\u01\""), false},
      {"bad hex", with(v, "\\u0001", "\\u00g1"), false},
      {"raw control character", with(v, "\\t", "\t"), false},
      {"broken UTF-8", with(v, "\xC3\xA9t", "\xC3(t"), false},
      {"overlong UTF-8", with(v, "\xC3\xA9t", "\xC0\xAFt"), false},
      {"encoded surrogate", with(v, "\xC3\xA9t", "\xED\xA0\x80t"), false},
      {"UTF-8 cut at the quote", with(v, "\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\""), false},
      // Layout.
      {"reordered keys", with(v, format + "\n  \"installId\": \"inst-1\",", "\"installId\": \"inst-1\",\n  " + format),
       false},
      {"extra space", with(v, R"("size": 4096)", R"("size":  4096)"), false},
      {"no space", with(v, R"("size": 4096)", R"("size":4096)"), false},
      {"space before colon", with(v, R"("size": 4096)", R"("size" : 4096)"), false},
      {"carriage return", with(v, "{\n", "{\r\n"), false},
      {"tab indent", with(v, "\n  \"installId\"", "\n\t\"installId\""), false},
      {"deeper indent", with(v, "\n  \"installId\"", "\n   \"installId\""), false},
      {"compact", to_compact_journal(varied_journal()), false},
      {"leading space", " " + v, false},
      {"trailing line feed", v + "\n", false},
      {"trailing text", v + "x", false},
      {"two values", v + v, false},
      {"empty files on two lines", with(test::journal_text(fresh_journal()).value(), "{}", "{\n  }"), false},
      {"trailing comma in a file", with(v, a_backup, "\"backup\": null,\n    }"), false},
      {"trailing comma in the map", with(v, "\n  },\n  \"createdDirs\"", ",\n  },\n  \"createdDirs\""), false},
      {"bytes with a trailing comma", with(v, "255\n", "255,\n"), false},
      {"empty text", "", false},
      {"null", "null", false},
      {"array form", "[2,\"i\",\"/g\",null,\"t\",{},[]]", false},
      // Keys.
      {"unknown key", with(v, "\n  \"files\"", "\n  \"later\": [1, {}],\n  \"files\""), false},
      {"unknown key in a file", with(v, a_backup, "\"backup\": null,\n      \"extra\": true\n    }"), false},
      {"unknown key of a generated file", with(v, "\"key\": \"k\",", "\"key\": \"k\",\n        \"x\": 1,"), false},
      {"repeated file", with(v, R"("game:/mods/b.rpf": {)", a), false},
      {"files out of order", with(with(v, a, R"("game:/mods/zz": {)"), R"("game:/mods/b.rpf": {)", a), false},
      {"repeated field", with(v, a_rel, R"("root": "mods/a.rpf",)"), false},
      {"missing field", with(v, "\"modRef\": \"owner/slug\",\n      ", ""), false},
      {"missing deployId", with(v, "\n  \"deployId\": \"20261217T071500123Z-0a1b2c3d\",", ""), false},
      {"missing createdDirs", with(test::journal_text(fresh_journal()).value(), ",\n  \"createdDirs\": []", ""), false},
      {"missing sha256", with(v, "\"sha256\": null,\n      ", ""), false},
      // Digest texts the writer does not give: left to the record reader, which reads them.
      {"sha256 in upper case", with(v, std::string(kDigest), upper_case(kDigest)), false},
      {"sha256 that is no digest", with(v, "\"" + std::string(kDigest) + "\"", "\"not a digest\""), false},
      {"missing modifiedMs", with(v, "\"modifiedMs\": null,\n      ", ""), false},
      {"missing backup", with(v, ",\n      " + a_backup.substr(0, 14), ""), false},
      {"escaped key", with(v, "\"installId\"", "\"install\\u0049d\""), false},
      // Values the writer does not give but reads alike.
      {"requested null", with(v, a_backup, "\"backup\": null,\n      \"requested\": null\n    }"), true},
      {"generated null", with(v, a_backup, "\"backup\": null,\n      \"generated\": null\n    }"), true},
      {"generated before requested",
       with(v, "\"requested\": \"copy\",\n      \"generated\"", "\"generated\": null,\n      \"requested\""), false},
      {"empty modRef", with(v, R"("modRef": "owner/slug")", R"("modRef": "")"), true},
      {"method as a map", with(v, R"("method": "hardlink")", R"("method": {"hardlink": null})"), false},
      {"unknown method", with(v, R"("method": "hardlink")", R"("method": "Hardlink")"), false},
      {"method with an escape", with(v, R"("method": "hardlink")", R"("method": "h\u0061rdlink")"), false},
      {"equal created folders", with(v, R"("/games/GTA VI/mods",)", R"("/games/GTA VI/mods/", "/games/GTA VI/mods",)"),
       false},
      {"equal created folders, our layout",
       with(v, "\"/games/GTA VI/mods\",", "\"/games/GTA VI/mods\",\n    \"/games/GTA VI/mods/\",\n    \"/games//GTA VI/mods\","),
       true},
      {"created folder not a string", with(v, "\"/games/GTA VI/mods\",", "7,"), false},
      // Numbers.
      {"u32 limit", with(v, format, R"("formatVersion": 4294967295,)"), true},
      {"past u32", with(v, format, R"("formatVersion": 4294967296,)"), false},
      {"negative u32", with(v, format, R"("formatVersion": -1,)"), false},
      {"float u32", with(v, format, R"("formatVersion": 2.0,)"), false},
      {"exponent u32", with(v, format, R"("formatVersion": 2e0,)"), false},
      {"leading zero", with(v, format, R"("formatVersion": 02,)"), false},
      {"zero", with(v, format, R"("formatVersion": 0,)"), true},
      {"past u64", with(v, b_size, R"("size": 18446744073709551616,)"), false},
      {"far past u64", with(v, b_size, R"("size": 1844674407370955161500,)"), false},
      {"negative size", with(v, b_size, R"("size": -1,)"), false},
      {"past i64", with(v, max_ms, R"("modifiedMs": 9223372036854775808,)"), false},
      {"below i64", with(v, min_ms, R"("modifiedMs": -9223372036854775809,)"), false},
      {"negative zero", with(v, min_ms, R"("modifiedMs": -0,)"), false},
      {"minus alone", with(v, min_ms, R"("modifiedMs": -,)"), false},
      {"u8 limit", with(v, bytes, "\"bytes\": [\n          255,"), true},
      {"past u8", with(v, bytes, "\"bytes\": [\n          256,"), false},
      {"byte with a fraction", with(v, bytes, "\"bytes\": [\n          0.5,"), false},
  };
  for (const auto& c : cases) expect_journal_agreement(c.text, c.name, c.quick);
}

TEST(JournalQuickReadTest, PendingJournalsAgreeWithTheRecordReader) {
  const std::string v = test::pending_text(varied_pending()).value();
  const std::string completed = R"("completed":2,)";
  const std::vector<Case> cases = {
      {"fresh", test::pending_text(fresh_pending()).value(), true},
      {"varied", v, true},
      {"golden", test::read_text(kData + "pending.json"), true},
      {"applying", with(v, R"("status":"rollingBack")", R"("status":"applying")"), true},
      {"unknown status", with(v, R"("status":"rollingBack")", R"("status":"rolling")"), false},
      {"\\u00e9", with(v, "\xC3\xA9t\xC3\xA9", "\\u00e9t\\u00E9"), true},
      {"\\/", with(v, R"("target":"/games)", R"("target":"\/games)"), true},
      {"space", with(v, R"("completed":2)", R"("completed": 2)"), false},
      {"line feed", with(v, R"(,"results")", ",\n\"results\""), false},
      {"indented previous", with(v, to_compact_journal(varied_journal()), test::journal_text(varied_journal()).value()),
       false},
      {"madeBackup True", with(v, R"("madeBackup":true)", R"("madeBackup":True)"), false},
      {"madeBackup 1", with(v, R"("madeBackup":true)", R"("madeBackup":1)"), false},
      {"madeBackup truer", with(v, R"("madeBackup":true)", R"("madeBackup":truer)"), false},
      {"madeBackup false", with(v, R"("madeBackup":true)", R"("madeBackup":false)"), true},
      {"ops under an unknown key", with(v, R"("ops":[{)", R"("ops":[],"x":[{)"), false},
      {"u64 limit", with(v, completed, R"("completed":18446744073709551615,)"), true},
      {"past u64", with(v, completed, R"("completed":18446744073709551616,)"), false},
      {"new under an unknown key",
       with(v, R"("new":{"root":"game","rel":"mods/a.rpf")", R"("new":null,"x":{"root":"game","rel":"mods/a.rpf")"), false},
      {"reason missing", with(v, R"(,"reason":"changed")", ""), false},
      {"results before completed", with(v, completed, ""), false},
      {"missing staleBackups", with(v, R"("staleBackups":[],)", ""), false},
      {"method given as null in a new file", with(v, R"(,"method":"hardlink"},"prev")", R"(,"method":null},"prev")"),
       true},
      {"unknown key in a result", with(v, R"("madeBackup":false,)", R"("madeBackup":false,"y":0,)"), false},
      {"trailing line feed", v + "\n", false},
      {"truncated", v.substr(0, v.size() - 1), false},
  };
  for (const auto& c : cases) expect_pending_agreement(c.text, c.name, c.quick);
}

// The form that names the previous journal's files in deployed.json and leaves out of ops and
// results what they lack: the quick reader takes it only in that form.
PendingDeploy naming_pending() {
  PendingDeploy p = varied_pending();
  p.previous.own().deploy_id = "d0";
  p.previous_on_disk = true;
  return p;
}

TEST(JournalQuickReadTest, PendingJournalsNamingTheirPreviousFilesAgreeWithTheRecordReader) {
  const std::string v = test::pending_text(naming_pending()).value();
  ASSERT_NE(v.find(R"("formatVersion":3,)"), std::string::npos);
  const std::string named = R"(,"previousFiles":{"deployId":"d0","count":)";
  ASSERT_NE(v.find(named), std::string::npos);
  ASSERT_EQ(v.find(R"("prev":)"), std::string::npos);
  const std::string full = test::pending_text(varied_pending()).value();
  const std::string full_results = full.substr(full.find(R"("completed":)"));
  const std::vector<Case> cases = {
      {"named", v, true},
      {"read as format 2", with(v, R"("formatVersion":3,)", R"("formatVersion":2,)"), false},
      {"without previousFiles", with(v, named, R"(,"x":{"deployId":"d0","count":)"), false},
      {"results written whole", v.substr(0, v.find(R"("completed":)")) + full_results, true},
      {"a removal with its target", with(v, R"({"key":"game:/mods/b.rpf",)",
                                         R"({"key":"game:/mods/b.rpf","target":"/games/GTA VI/mods/b.rpf",)"),
       true},
      {"a new file as null", with(v, R"({"key":"game:/mods/b.rpf",)", R"({"key":"game:/mods/b.rpf","new":null,)"),
       true},
      {"reason missing", with(v, R"(,"reason":"driftRepair")", ""), false},
  };
  for (const auto& c : cases) expect_pending_agreement(c.text, c.name, c.quick);
}

// Every prefix of our own texts, and every byte of them changed into each of a few bytes that
// matter to the layout, strings and numbers.
TEST(JournalQuickReadTest, CutAndChangedTextsAgreeWithTheRecordReader) {
  Journal small = varied_journal();
  small.files.erase(small.files.begin(), std::next(small.files.begin(), 4));  // the generated file with bytes
  PendingDeploy pending = varied_pending();
  pending.previous = fresh_journal();
  pending.ops.resize(2);
  const std::string journal_text = test::journal_text(small).value();
  const std::string pending_text = test::pending_text(pending).value();
  std::string changes = " \n\",:\\}]0-.eu";
  changes += '\0';
  changes += "\xC3\xFF";
  auto sweep = [&](const std::string& text, auto&& agree) {
    for (std::size_t n = 0; n < text.size(); ++n) agree(text.substr(0, n), "prefix " + std::to_string(n), false);
    for (std::size_t i = 0; i < text.size(); ++i) {
      for (char c : changes) {
        if (text[i] == c) continue;
        std::string changed = text;
        changed[i] = c;
        agree(changed, "byte " + std::to_string(i) + " as " + std::to_string(static_cast<unsigned char>(c)),
              std::nullopt);
      }
    }
  };
  sweep(journal_text, [](const std::string& t, const std::string& name, std::optional<bool> quick) {
    expect_journal_agreement(t, name, quick);
  });
  sweep(pending_text, [](const std::string& t, const std::string& name, std::optional<bool> quick) {
    expect_pending_agreement(t, name, quick);
  });
  PendingDeploy naming = naming_pending();
  naming.previous.own().files.erase(naming.previous.get().files.begin(),
                                    std::next(naming.previous.get().files.begin(), 4));
  naming.ops.erase(naming.ops.begin(), std::next(naming.ops.begin(), 2));
  naming.results.resize(1);
  naming.completed = 1;
  const std::string naming_text = test::pending_text(naming).value();
  ASSERT_NE(naming_text.find(R"("formatVersion":3,)"), std::string::npos);
  sweep(naming_text, [](const std::string& t, const std::string& name, std::optional<bool> quick) {
    expect_pending_agreement(t, name, quick);
  });
}

// A journal of many files, each with its own mix of members: the quick reader takes it whole and
// builds the same record the record reader builds.
TEST(JournalQuickReadTest, LargeJournalsReadAlike) {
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
  const std::string text = test::journal_text(big).value();
  auto fast = quick_decode_journal(text);
  ASSERT_TRUE(fast);
  EXPECT_TRUE(*fast == big);
  EXPECT_TRUE(decode_journal_generic(text).value() == big);

  PendingDeploy p = varied_pending();
  p.previous = std::move(big);
  const std::string pending_text = test::pending_text(p).value();
  auto fast_pending = quick_decode_pending_deploy(pending_text);
  ASSERT_TRUE(fast_pending);
  EXPECT_TRUE(*fast_pending == p);
}

}  // namespace
}  // namespace qv::deploy::quick_read_test
