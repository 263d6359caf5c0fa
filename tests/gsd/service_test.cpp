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

// A cache file that can't be used is passed over for the newest kept revision that can, older
// than it as that may be: a roll-back on this side. The cache keeps nothing but its files.
TEST_F(ServiceTest, AKeptRevisionOlderThanTheCacheFileServesWhenTheCacheFileCantBeUsed) {
  const fs::path gsd = dir.path() / "gsd";
  GsdCache c(gsd);
  const fs::path file = c.file_path("gta6", GsdChannel::Stable);
  struct Case {
    const char* name;
    std::function<void()> change;
    std::uint64_t active;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"the cache file and its kept copy deleted",
       [&] {
         fs::remove(file);
         fs::remove(c.history_path("gta6", GsdChannel::Stable, 5));
       },
       3, {"rolled back to a kept GSD revision"}},
      {"the cache file damaged and its kept copy deleted",
       [&] {
         ASSERT_TRUE(qv::platform::write_file_atomic(file, "{ not json"));
         fs::remove(c.history_path("gta6", GsdChannel::Stable, 5));
       },
       3, {"ignoring corrupt GSD cache file", "rolled back to a kept GSD revision"}},
      {"a newer cache file this version can't use",
       [&] {
         auto v = verify_envelope(f.envelope(bare_body(7, ",\"minAppVersion\":\"9.0\""), 7), f.trust(), true);
         ASSERT_TRUE(v);
         ASSERT_TRUE(c.write(*v, std::string("\"t7\"")));
       },
       5,
       {"cached GSD revision not usable", "cached GSD revision can't be used; looking for a kept one",
        "rolled back to a kept GSD revision"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(gsd);
    cache(3);
    cache(5);
    k.change();
    qv::platform::LogCapture logs;
    auto s = make();
    ASSERT_TRUE(gsd_snapshot(*s));
    EXPECT_EQ(gsd_snapshot(*s)->envelope.revision, k.active);
    {
      std::shared_lock lock(s->mutex());
      EXPECT_FALSE(s->state_unlocked().etag);  // a kept revision's tag is not used
    }
    for (const auto& message : k.logged) EXPECT_TRUE(logs.has_message(message)) << message;
    // The cache folder holds the cache file and the kept copies, nothing else.
    for (const auto& e : fs::directory_iterator(gsd)) {
      const auto name = e.path().filename().string();
      EXPECT_TRUE(name == "history" || name == "gta6.stable.json") << name;
    }
  }
}

}  // namespace
