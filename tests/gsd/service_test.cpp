#include "qv/gsd/service.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qv/gsd/envelope_io.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "signing_fixture.hpp"
#include "temp_dir.hpp"

namespace {

using namespace qv::gsd;
using qv::gsd::testing::b64;
using qv::gsd::testing::SigningFixture;
using qv::gsd::testing::TempDir;
namespace fs = std::filesystem;
namespace ed = qv::platform::ed25519;

std::string bare_body(std::uint64_t revision, std::string_view extra = "") {
  return "{\"schemaVersion\":1,\"game\":\"gta6\",\"revision\":" + std::to_string(revision) + std::string(extra) + "}";
}

class ServiceTest : public ::testing::Test {
 protected:
  SigningFixture f;
  TempDir dir;
  FetchClient client{std::make_shared<qv::platform::http::Client>(), "http://127.0.0.1:9/"};

  std::unique_ptr<GsdService> make(GsdChannel channel = GsdChannel::Stable, std::string_view version = "1.0.0") {
    return std::make_unique<GsdService>("gta6", channel, client, dir.path() / "gsd", f.trust(), version);
  }
  void cache(std::uint64_t revision, GsdChannel channel = GsdChannel::Stable) {
    GsdCache c(dir.path() / "gsd");
    auto v = verify_envelope(f.envelope(bare_body(revision), revision, channel), f.trust(), true);
    ASSERT_TRUE(v);
    ASSERT_TRUE(c.write(*v, std::string("\"t\"")));
  }
};

TEST_F(ServiceTest, StartsFromTheCacheWithItsTag) {
  cache(3);
  auto s = make();
  EXPECT_EQ(gsd_snapshot(*s)->envelope.revision, 3u);
  std::shared_lock lock(s->mutex());
  EXPECT_EQ(s->state_unlocked().etag, "\"t\"");
}

TEST_F(ServiceTest, BuiltInDefinitionIsOfferedAfterTheCache) {
  // Not trusted: the key list is signed by a key that is no root here.
  auto s = make();
  SigningFixture other;
  EXPECT_EQ(load_builtin_gsd(*s, other.envelope(bare_body(3), 3)).error(), GsdError(gsd_error::KeyListUntrusted{}));
  EXPECT_EQ(gsd_snapshot(*s).error().message(), "no GSD available for `gta6` (stable) and no cached copy");

  // Newer than the cache: taken and written without tag.
  cache(2);
  s = make();
  EXPECT_EQ(*load_builtin_gsd(*s, f.envelope(bare_body(3), 3)), true);
  EXPECT_EQ(gsd_snapshot(*s)->envelope.revision, 3u);
  auto record = read_gsd_cache_record(*qv::platform::read_file(dir.path() / "gsd" / "gta6.stable.json"));
  EXPECT_EQ(record->envelope.revision, 3u);
  EXPECT_FALSE(record->etag);
  EXPECT_TRUE(fs::exists(dir.path() / "gsd" / "history" / "gta6.stable.r3.json"));

  // As new as the cache, another channel, or not usable: not taken.
  s = make();
  EXPECT_EQ(*load_builtin_gsd(*s, f.envelope(bare_body(3), 3)), false);
  EXPECT_EQ(*load_builtin_gsd(*s, f.envelope(bare_body(4), 4, GsdChannel::Beta)), false);
  qv::platform::LogCapture logs;
  EXPECT_EQ(*load_builtin_gsd(*s, f.envelope(bare_body(4, ",\"minAppVersion\":\"2.0\""), 4)), false);
  EXPECT_TRUE(logs.has_message("bundled GSD not usable"));
  EXPECT_EQ(gsd_snapshot(*s)->envelope.revision, 3u);
}

TEST_F(ServiceTest, ChannelSwitchReloadsAndClearsRequiresApp) {
  cache(3);
  auto s = make();
  {
    std::unique_lock lock(s->mutex());
    s->state_unlocked().requires_app = "9.0.0";
  }
  s->set_channel(GsdChannel::Stable);
  EXPECT_EQ(s->requires_app(), "9.0.0");
  s->set_channel(GsdChannel::Beta);
  EXPECT_FALSE(s->requires_app());
  EXPECT_EQ(s->channel(), GsdChannel::Beta);
  EXPECT_EQ(gsd_snapshot(*s).error(), GsdError(gsd_error::NotAvailable{"gta6", "beta"}));
  EXPECT_FALSE(s->current_document());
  s->set_channel(GsdChannel::Stable);
  ASSERT_TRUE(s->current_document());
  EXPECT_EQ(s->current_document()->revision, 3u);
}

TEST_F(ServiceTest, AppVersionTextAndCacheUsability) {
  EXPECT_EQ(make(GsdChannel::Stable, "v1.2")->app_version().to_string(), "1.2.0");
  EXPECT_EQ(make(GsdChannel::Stable, "nonsense")->app_version().to_string(), "0.0.0");
  GsdCache c(dir.path() / "gsd");
  auto v = verify_envelope(f.envelope(bare_body(3, ",\"minAppVersion\":\"0.1.0\""), 3), f.trust(), true);
  ASSERT_TRUE(c.write(*v, std::nullopt));
  qv::platform::LogCapture logs;
  EXPECT_FALSE(gsd_snapshot(*make(GsdChannel::Stable, "nonsense")));
  EXPECT_TRUE(logs.has_message("cached GSD revision not usable"));
  EXPECT_TRUE(logs.has_message("cached GSD revision can't be used; looking for a kept one"));
  EXPECT_TRUE(gsd_snapshot(*make(GsdChannel::Stable, "0.1.0")));
}

TEST_F(ServiceTest, UnreadableCacheFileAtStart) {
  cache(3);
  fs::remove(dir.path() / "gsd" / "gta6.stable.json");
  fs::create_directories(dir.path() / "gsd" / "gta6.stable.json");
  qv::platform::LogCapture logs;
  auto s = make();
  EXPECT_TRUE(logs.has_message("failed to read GSD cache"));
  EXPECT_FALSE(gsd_snapshot(*s));  // kept revisions are not tried
}

// Whoever can write the data folder can put any signed definition there, an older one among them;
// the cache remembers what it accepted, and a copy it never wrote that is older (in revision or in
// key list) is refused as a fetched one would be. Its own kept copies still serve a roll-back.
TEST_F(ServiceTest, AnOlderSignedCopyPutInTheCacheIsRefused) {
  const std::string newer_list = "2027-06-01T00:00:00.000Z";
  GsdCache c(dir.path() / "gsd");
  auto write = [&](std::uint64_t revision, std::string extra, const std::string& issued) {
    auto v = verify_envelope(f.envelope(bare_body(revision, extra), revision, GsdChannel::Stable, issued), f.trust(), true);
    ASSERT_TRUE(v);
    ASSERT_TRUE(c.write(*v, std::nullopt));
  };
  write(3, "", newer_list);
  write(5, "", newer_list);
  const fs::path file = dir.path() / "gsd" / "gta6.stable.json";
  auto put_back = [&](const fs::path& at, std::uint64_t revision, std::string extra, const std::string& issued) {
    const auto envelope = f.envelope(bare_body(revision, extra), revision, GsdChannel::Stable, issued);
    ASSERT_TRUE(qv::platform::write_file_atomic(at, write_cache_record(CacheRecord{envelope, std::nullopt, "t"})));
  };

  struct Case {
    const char* name;
    std::uint64_t revision;
    std::string extra;
    std::string issued;
    std::uint64_t active;
    std::string refusal;
  };
  const Case cases[] = {
      {"an older revision", 2, "", newer_list, 5, "refusing GSD revision 2 older than cached revision 5"},
      {"the same revision under an older key list", 5, ",\"note\":1", "2026-01-01T00:00:00.000Z", 5,
       "refusing a signing key list issued 2026-01-01T00:00:00.000Z, older than the one from 2027-06-01T00:00:00+00:00 "
       "already accepted"},
      {"a newer revision", 6, "", newer_list, 6, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    put_back(file, k.revision, k.extra, k.issued);
    qv::platform::LogCapture logs;
    auto s = make();
    ASSERT_TRUE(gsd_snapshot(*s));
    EXPECT_EQ(gsd_snapshot(*s)->envelope.revision, k.active);
    const auto records = logs.records();
    const auto refused = std::find_if(records.begin(), records.end(), [](const auto& r) {
      return r.message == "cached GSD failed verification; ignoring";
    });
    if (k.refusal.empty()) {
      EXPECT_EQ(refused, records.end());
    } else {
      ASSERT_NE(refused, records.end());
      EXPECT_EQ(*refused->field("error"), k.refusal);
      EXPECT_TRUE(logs.has_message("rolled back to a kept GSD revision"));
    }
  }

  // An older revision planted among the kept ones is refused too, while the cache's own older copy
  // still serves when the newer ones need a newer app.
  write(7, ",\"minAppVersion\":\"9.0\"", newer_list);
  put_back(c.history_path("gta6", GsdChannel::Stable, 4), 4, "", newer_list);
  qv::platform::LogCapture logs;
  auto s = make();
  ASSERT_TRUE(gsd_snapshot(*s));
  EXPECT_EQ(gsd_snapshot(*s)->envelope.revision, 5u);
  fs::remove(c.history_path("gta6", GsdChannel::Stable, 5));
  EXPECT_EQ(gsd_snapshot(*make())->envelope.revision, 3u);
  EXPECT_TRUE(logs.has_message("kept GSD revision failed verification; ignoring"));
}

// A cache left by an earlier version, without the record: its cache file is taken as the highest
// accepted revision at the first start, and an older copy put there later is refused.
TEST_F(ServiceTest, ACacheWithoutARecordGetsOneFromItsCacheFile) {
  cache(3);
  cache(5);
  fs::remove(dir.path() / "gsd" / "accepted.json");
  EXPECT_EQ(gsd_snapshot(*make())->envelope.revision, 5u);
  const auto record = GsdCache(dir.path() / "gsd").accepted().find("gta6", GsdChannel::Stable);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->revision, 5u);
  // Only the body taken: the kept 3 is older than what the cache holds, and nothing says this
  // program wrote it.
  EXPECT_EQ(record->written, (std::vector<std::string>{body_digest(bare_body(5))}));
  const auto older = f.envelope(bare_body(4), 4);
  ASSERT_TRUE(qv::platform::write_file_atomic(dir.path() / "gsd" / "gta6.stable.json",
                                              write_cache_record(CacheRecord{older, std::nullopt, "t"})));
  EXPECT_EQ(gsd_snapshot(*make())->envelope.revision, 5u);  // the kept copy of 5
}

// The record is a file in the same folder as the copies it guards: losing it, spoiling it or
// adding a body to it lowers nothing. The revisions the cache's files hold and the one the program
// carries still stand, and an older signed copy put in as the cache file is refused.
TEST_F(ServiceTest, ALostOrAlteredRecordLetsNoOlderDefinitionBackIn) {
  const fs::path gsd = dir.path() / "gsd";
  const fs::path file = gsd / "gta6.stable.json";
  const fs::path accepted = gsd / "accepted.json";
  const auto plant_older = [&] {
    ASSERT_TRUE(qv::platform::write_file_atomic(
        file, write_cache_record(CacheRecord{f.envelope(bare_body(5), 5), std::nullopt, "t"})));
  };
  const std::string refusal = "refusing GSD revision 5 older than cached revision 10";
  struct Case {
    const char* name;
    std::function<void()> alter;
  };
  const Case cases[] = {
      {"deleted", [&] { fs::remove(accepted); }},
      {"unreadable", [&] { ASSERT_TRUE(qv::platform::write_file_atomic(accepted, "{ not json")); }},
      {"another game's record only",
       [&] { ASSERT_TRUE(qv::platform::write_file_atomic(accepted, R"({"gta5.stable":{"revision":1,"written":[]}})")); }},
      {"its revision lowered to the planted one",
       [&] {
         ASSERT_TRUE(qv::platform::write_file_atomic(
             accepted, R"({"gta6.stable":{"revision":5,"written":[")" + body_digest(bare_body(10)) + R"("]}})"));
       }},
      {"the planted body added to its list",
       [&] {
         auto text = *qv::platform::read_file(accepted);
         const std::string list = "\"written\": [";
         ASSERT_NE(text.find(list), std::string::npos) << text;
         text.insert(text.find(list) + list.size(), "\"" + body_digest(bare_body(5)) + "\", ");
         ASSERT_TRUE(qv::platform::write_file_atomic(accepted, text));
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(gsd);
    cache(10);
    plant_older();
    k.alter();
    qv::platform::LogCapture logs;
    auto s = make();
    ASSERT_TRUE(gsd_snapshot(*s));
    EXPECT_EQ(gsd_snapshot(*s)->envelope.revision, 10u);  // the kept copy of 10
    const auto records = logs.records();
    const auto refused = std::find_if(records.begin(), records.end(), [](const auto& r) {
      return r.message == "cached GSD failed verification; ignoring";
    });
    ASSERT_NE(refused, records.end());
    EXPECT_EQ(*refused->field("error"), refusal);
    // The record says 10 again (or still), and the next start refuses 5 as well.
    const auto record = GsdCache(gsd).accepted().find("gta6", GsdChannel::Stable);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->revision, 10u);
    EXPECT_EQ(gsd_snapshot(*make())->envelope.revision, 10u);
  }

  // The kept copies deleted as well, the record naming the planted body: nothing newer is held that
  // a roll-back would pass, so the record's revision still stands.
  fs::remove_all(gsd);
  cache(10);
  plant_older();
  cases[4].alter();
  fs::remove_all(gsd / "history");
  {
    qv::platform::LogCapture logs;
    EXPECT_FALSE(gsd_snapshot(*make()));
    EXPECT_TRUE(logs.has_message("cached GSD failed verification; ignoring"));
  }

  // The whole cache gone but for the planted copy: the carried definition's revision is all that
  // is left to go by, for its own game and channel.
  struct Carried {
    const char* name;
    std::optional<CarriedRevision> carried;
    std::optional<std::uint64_t> active;
  };
  const Carried carried[] = {
      {"carried 7", CarriedRevision{"gta6", GsdChannel::Stable, 7}, std::nullopt},
      {"carried 5", CarriedRevision{"gta6", GsdChannel::Stable, 5}, 5},
      {"carried 7 for the beta channel", CarriedRevision{"gta6", GsdChannel::Beta, 7}, 5},
      {"nothing carried", std::nullopt, 5},
  };
  for (const auto& k : carried) {
    SCOPED_TRACE(k.name);
    fs::remove_all(gsd);
    fs::create_directories(gsd);
    plant_older();
    GsdService s("gta6", GsdChannel::Stable, client, gsd, f.trust(), "1.0.0", k.carried);
    const auto snapshot = gsd_snapshot(s);
    EXPECT_EQ(snapshot ? std::optional<std::uint64_t>(snapshot->envelope.revision) : std::nullopt, k.active);
  }
}

}  // namespace
