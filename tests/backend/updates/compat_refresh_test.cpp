// The compatibility refresh of installed platform mods: against the web API's fake on 127.0.0.1
// with the real platform client, and with a stub where the session fails half-way; the choice of
// the next pause and the task's timing on the fake clock.
#include <gtest/gtest.h>

#include "../../net/fake_web_api.hpp"
#include "../../support/stub_platform_api.hpp"
#include "periodic_fixture.hpp"
#include "qv/backend/updates/compat_refresh.hpp"
#include "qv/net/client/platform_client.hpp"
#include "../../support/log_line.hpp"

namespace qv::backend {
namespace {

using net::testing::json_reply;
using namespace test;

manifest::BuildVersion compat_build(std::string_view text) { return manifest::parse_build_version(text).value(); }

// Version "v1" answers `first`, every other version of the list answers its own reply.
class CompatRefresh : public PeriodicTaskTest {
 protected:
  void SetUp() override {
    PeriodicTaskTest::SetUp();
    auto config = net::ClientConfig::create(web.base_url(), "1.2.3", "stable", "install-1", std::chrono::seconds(10));
    auto http = net::build_api_http_client(*config, runtime.transfer_executor());
    net::ApiClient client(*http, *config, std::make_shared<net::FixedTokenSource>("token-1"));
    wired.ports.api = std::make_shared<net::PlatformClient>(client, platform::Url::parse("https://site.test/").value());
    ASSERT_TRUE(repo->save_install(install("i1", true)));
  }
  void add_mod(std::string_view reference, core_types::ModSource source, std::vector<std::string> version_ids) {
    auto m = mod("i1", reference);
    m.source = source;
    ASSERT_TRUE(repo->save_mod(m));
    int n = 0;
    for (auto& id : version_ids) {
      auto v = version("i1", reference, id, fmt::format("1.0.{}", n++));
      ASSERT_TRUE(repo->save_version(v, {}));
    }
  }
  CompatContext context() { return CompatContext{wired.ports, auth}; }
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    for (const auto& r : web.requests()) out.push_back(r.target);
    return out;
  }
  std::vector<core::ModsChanged> mods_changes() {
    std::vector<core::ModsChanged> out;
    for (const auto& e : events->events) {
      if (const auto* m = std::get_if<core::ModsChanged>(&e)) out.push_back(*m);
    }
    return out;
  }
  std::optional<manifest::RemoteMeta> stored(const std::string& id) { return repo->get_version("i1", id).value()->remote_meta; }

  net::testing::FakeWebApi web;
};

TEST_F(CompatRefresh, StoresWhatChangedAndNamesEachChangedModOnce) {
  add_mod("alice/cars", core_types::ModSource::Platform, {"v1", "v2", "local-3", "Local-4"});
  add_mod("bob/hats", core_types::ModSource::Local, {"v5"});
  add_mod("carl/boots", core_types::ModSource::Platform, {"v6", "v7", "v8"});
  // v8 already holds what the service says, written with a trailing zero part.
  manifest::RemoteMeta held;
  held.amended_builds = {compat_build("1.2.0")};
  ASSERT_TRUE(repo->set_remote_meta("i1", "v8", held));

  const std::string amended = R"({"builds":[{"version":"1.3","source":"amended"},{"version":"1.2","source":"amended","votesUp":4,"votesDown":1}]})";
  web.on("GET", "/v1/versions/v1", json_reply(amended));
  web.on("GET", "/v1/versions/v2", json_reply(amended));
  web.on("GET", "/v1/versions/Local-4", json_reply(R"({"builds":[]})"));  // nothing new
  web.on("GET", "/v1/versions/v7", json_reply(R"({"title":"Boom"})", 400));
  web.on("GET", "/v1/versions/v8", json_reply(R"({"builds":[{"version":"1.2","source":"amended"}]})"));
  // v6 is unknown to the service: 404.

  platform::LogCapture log;
  auto count = run_compat_refresh_blocking("i1", context());
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(asked(), (std::vector<std::string>{"/v1/versions/v1", "/v1/versions/v2", "/v1/versions/Local-4",
                                               "/v1/versions/v6", "/v1/versions/v7", "/v1/versions/v8"}));
  ASSERT_TRUE(stored("v1"));
  EXPECT_EQ(stored("v1")->amended_builds, (std::vector<manifest::BuildVersion>{compat_build("1.2"), compat_build("1.3")}));
  ASSERT_EQ(stored("v1")->community.size(), 1u);
  EXPECT_EQ(stored("v1")->community[0].works, 4u);
  EXPECT_FALSE(stored("Local-4"));
  EXPECT_EQ(stored("v8"), held);
  ASSERT_EQ(mods_changes().size(), 1u);
  EXPECT_EQ(mods_changes()[0], (core::ModsChanged{"i1", {store::test::ref("alice/cars")}}));
  // Only the failed version is logged, with the error's text and the version's id; the unknown
  // one is skipped silently.
  std::vector<std::string> skipped;
  for (const auto& r : log.records()) {
    if (r.target != "qv_core::app::compat") continue;
    skipped.push_back(r.message);
    EXPECT_EQ(r.level, platform::LogLevel::debug);
    ASSERT_NE(r.field("version"), nullptr) << ::qv::testing::log_line(r);
    EXPECT_EQ(*r.field("version"), "v7");
    EXPECT_EQ(r.fields.size(), 1u) << ::qv::testing::log_line(r);
  }
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_TRUE(skipped[0].starts_with("compatibility refresh skipped: ")) << skipped[0];

  // A second refresh without news writes nothing, tells nothing and logs nothing.
  log.clear();
  events->events.clear();
  count = run_compat_refresh_blocking("i1", context());
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
  EXPECT_TRUE(mods_changes().empty());
  EXPECT_TRUE(messages_of(log, "qv_core::app::compat").size() == 1u);  // v7 fails again
}

class SessionDropsApi final : public qv::testing::StubPlatformApi {
 public:
  core::PlatformTask<std::optional<core::RemoteVersionDetail>> get_version(const std::string& id) const override {
    asked.push_back(id);
    if (id == "v2") co_return std::unexpected(failure);
    core::RemoteVersionDetail detail;
    detail.amended_builds = {compat_build("1.4")};
    co_return detail;
  }
  mutable std::vector<std::string> asked;
  core_types::CoreError failure = core_types::CoreError::offline("could not reach the web service");
};

TEST_F(CompatRefresh, TheSessionFailingHalfWayStopsTheRefreshKeepingWhatWasStored) {
  add_mod("alice/cars", core_types::ModSource::Platform, {"v1", "v2", "v3"});
  for (const auto& failure : {core_types::CoreError::offline("could not reach the web service"), core_types::CoreError::not_signed_in()}) {
    auto api = std::make_shared<SessionDropsApi>();
    api->failure = failure;
    wired.ports.api = api;
    ASSERT_TRUE(repo->set_remote_meta("i1", "v1", std::nullopt));
    events->events.clear();
    auto count = run_compat_refresh_blocking("i1", context());
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error(), AppError::from_core_error(failure));
    EXPECT_EQ(api->asked, (std::vector<std::string>{"v1", "v2"}));
    EXPECT_TRUE(stored("v1"));
    EXPECT_TRUE(mods_changes().empty());
  }
}

TEST_F(CompatRefresh, NeedsAnOnlineSessionBeforeAnythingIsRead) {
  add_mod("alice/cars", core_types::ModSource::Platform, {"v1"});
  auth->set_state(core::session_state::SignedOut{});
  auto count = run_compat_refresh_blocking("i1", context());
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().code, ErrorCode::NotSignedIn);
  auth->set_state(core::session_state::OfflineGrace{test_user(), clock->time + 1h});
  count = run_compat_refresh_blocking("i1", context());
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error(), AppError::from_core_error(core_types::CoreError::offline("this needs a connection to the platform")));
  EXPECT_TRUE(web.requests().empty());
}

TEST(CompatRefreshDelay, FollowsTheBuildChange) {
  struct Case {
    std::optional<std::string> current, previous;
    std::chrono::seconds delay;
  };
  for (const auto& c : std::vector<Case>{{"1.3", "1.2", kCompatFastDelay},
                                         {"1.2.0", "1.2", kCompatSlowDelay},
                                         {std::nullopt, "1.2", kCompatFastDelay},
                                         {"1.3", std::nullopt, kCompatSlowDelay},
                                         {std::nullopt, std::nullopt, kCompatSlowDelay}}) {
    core_types::StoredInstall install;
    if (c.current) install.build_version = compat_build(*c.current);
    if (c.previous) install.last_seen_build = compat_build(*c.previous);
    EXPECT_EQ(next_compat_refresh_delay(install), c.delay) << c.current.value_or("-") << " " << c.previous.value_or("-");
  }
  EXPECT_EQ(next_compat_refresh_delay(std::nullopt), kCompatSlowDelay);
}

TEST_F(CompatRefresh, TheTaskWaitsAMinuteThenFollowsTheInstallsBuild) {
  // No install yet: 60 s, then 6 hours after each run.
  ASSERT_TRUE(repo->delete_install("i1"));
  auto fake = std::make_shared<FakeTaskClock>(3);
  spawn(run_compat_refresh(make_backend(), fake->task_clock(fake)));
  ASSERT_TRUE(fake->wait_parked());
  EXPECT_EQ(fake->delays(), (std::vector<std::chrono::seconds>{60s, 21'600s, 21'600s, 21'600s}));
}

TEST_F(CompatRefresh, AFailedRunIsLoggedAtDebugLevelAndABuildChangeShortensThePause) {
  auto changed = install("i1", true);
  changed.build_version = compat_build("1.3");
  changed.last_seen_build = compat_build("1.2");
  ASSERT_TRUE(repo->save_install(changed));
  auth->set_state(core::session_state::OfflineGrace{test_user(), clock->time + 1h});
  platform::LogCapture log;
  auto fake = std::make_shared<FakeTaskClock>(1);
  spawn(run_compat_refresh(make_backend(), fake->task_clock(fake)));
  ASSERT_TRUE(fake->wait_parked());
  EXPECT_EQ(fake->delays(), (std::vector<std::chrono::seconds>{60s, 1'800s}));
  EXPECT_EQ(messages_of(log, "qv_app::backend::real::compat"),
            std::vector<std::string>{"compatibility refresh skipped: " +
                                     app_error_text(AppError::from_core_error(
                                         core_types::CoreError::offline("this needs a connection to the platform")))});
  EXPECT_TRUE(messages_of(log, "qv_app::backend::real::compat")[0].find("OFFLINE: ") != std::string::npos);
}

}  // namespace
}  // namespace qv::backend
