// Mod updates end to end: the update check, the apply and an automatic run through the platform
// client against the fake web API, packages from the file server through the download manager,
// the real planner, executor, archive port and library.db; and the social gate in front of the
// platform client.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "install_flow_fixture.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core/session/social_gate.hpp"
#include "qv/core/updates/auto_updates.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/core/updates/update_settings.hpp"
#include "../../support/memory_secret_store.hpp"

namespace qv::net::testing {
namespace {

manifest::RefParts mod(std::string_view text) { return manifest::RefParts::from_text(text).value(); }

class QuietHost final : public core::AutoUpdateHost {
 public:
  void copy_update_mode() override {}
  std::optional<std::string> busy_reason() override { return std::nullopt; }
};

class UpdateFlow : public InstallFlowTest {
 protected:
  void SetUp() override {
    InstallFlowTest::SetUp();
    ports.gsd = std::make_shared<EmptyDefinition>();
    service.emplace(ports);
    serve_resolutions();
  }

  // Installs the mod at 1.0.0 through the plan road, then offers `to` as its update.
  void install_and_offer(const std::string& reference, const std::string& to, std::string_view suffix) {
    const std::string old_id = fmt::format("{}-1", suffix);
    const std::string new_id = fmt::format("{}-2", suffix);
    auto first = publish(old_id, reference, "1.0.0");
    set_resolution(reference, fmt::format(R"({{"plan":[{}]}})", item_json(old_id, reference, "1.0.0", first)));
    auto plan = service->plan_install("i1", mod(reference), std::nullopt);
    ASSERT_TRUE(plan) << plan.error().message();
    auto done = core::execute_install_plan(*service, plan->plan_id, false, {}, nullptr, nullptr);
    ASSERT_TRUE(done) << done.error().message();

    auto next = publish(new_id, reference, to);
    set_resolution(reference, fmt::format(R"({{"plan":[{}]}})", item_json(new_id, reference, to, next, "update")));
    updates_offered.push_back(fmt::format(
        R"({{"ref":"{}","from":"1.0.0","to":"{}","versionId":"{}","changelogExcerpt":null,"compatible":true,)"
        R"("requiresDeps":[],"sizeBytes":{},"publishedAt":"2026-01-01T00:00:00Z"}})",
        reference, to, new_id, next.bytes.size()));
  }
  core::UpdateService updates() { return core::UpdateService(ports, *service); }
  std::vector<std::string> stored_refs() {
    std::vector<std::string> out;
    const auto stored = core::read_update_candidates(*repo, "i1").value();
    for (const auto& c : stored) out.push_back(c.ref.to_string());
    return out;
  }

};

TEST_F(UpdateFlow, CheckThenApplyUnderThePinAndNewModRules) {
  install_and_offer("ab/cd", "2.0.0", "cd");
  install_and_offer("ab/pin", "2.0.0", "pin");
  install_and_offer("ef/gh", "1.1.0", "gh");
  answer_update_checks();
  auto pin = repo->find_mod("i1", mod("ab/pin")).value().value();
  pin.update_policy = core_types::UpdatePolicy::Pinned;
  pin.pinned_version = platform::Version::parse("1.0.0").value();
  ASSERT_TRUE(repo->save_mod(pin));
  auto service_of_updates = updates();

  auto pending = core::check_mod_updates(service_of_updates, "i1");
  ASSERT_TRUE(pending) << pending.error().message();
  ASSERT_EQ(pending->size(), 3u);
  EXPECT_EQ((*pending)[1].policy, core_types::UpdatePolicy::Pinned);
  EXPECT_EQ(stored_refs(), (std::vector<std::string>{"ab/cd", "ab/pin", "ef/gh"}));

  auto pinned = core::apply_mod_updates(service_of_updates, "i1", {mod("ab/pin")}, {}, nullptr, true, true);
  ASSERT_FALSE(pinned);
  EXPECT_EQ(pinned.error().message(), "ab/pin is pinned. Unpin it to update it.");

  // The update now also needs a mod the library does not hold.
  auto extra = publish("new-1", "xy/new", "1.0.0");
  auto cd = publish("cd-2", "ab/cd", "2.0.0");
  set_resolution("ab/cd", fmt::format(R"({{"plan":[{},{}]}})", item_json("cd-2", "ab/cd", "2.0.0", cd, "update"),
                                      item_json("new-1", "xy/new", "1.0.0", extra, "dependency")));
  auto refused = core::apply_mod_updates(service_of_updates, "i1", {mod("ab/cd")}, {}, nullptr, false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Permission denied: The update needs Mod xy/new 1.0.0, which isn't installed yet. Review the update to "
            "add it.");
  EXPECT_TRUE(api.requests_to("POST", "/v1/downloads").size() == 3u);

  set_resolution("ab/cd", fmt::format(R"({{"plan":[{}]}})", item_json("cd-2", "ab/cd", "2.0.0", cd, "update")));
  auto done = core::apply_mod_updates(service_of_updates, "i1", {mod("ab/cd")}, {}, nullptr, false, false);
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_EQ(done->size(), 1u);
  EXPECT_EQ((*done)[0].version.to_string(), "2.0.0");
  EXPECT_EQ(stored_refs(), (std::vector<std::string>{"ab/pin", "ef/gh"}));
  const auto profile = repo->get_profile("p1").value().value();
  EXPECT_EQ(profile.entries[0].version_id, "cd-2");
}

TEST_F(UpdateFlow, AutomaticRunSkipsTheUpdateWhoseDownloadFails) {
  install_and_offer("ab/one", "2.0.0", "one");
  install_and_offer("ab/two", "2.0.0", "two");
  install_and_offer("ab/three", "2.0.0", "three");
  answer_update_checks();
  ASSERT_TRUE(core::store_auto_update_mode(*repo, core_types::AutoUpdateMode::Auto));
  Fault missing;
  missing.status = 404;
  downloads.server.always("two-2.qorv", missing);
  auto service_of_updates = updates();
  QuietHost host;

  auto ran = core::run_auto_updates(service_of_updates, host, true);
  ASSERT_TRUE(ran) << ran.error().message();
  ASSERT_TRUE(*ran);
  const core_types::AutoUpdateReport& report = **ran;
  ASSERT_EQ(report.updated.size(), 2u);
  EXPECT_EQ(report.updated[0].ref, mod("ab/one"));
  EXPECT_EQ(report.updated[1].ref, mod("ab/three"));
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].ref, mod("ab/two"));
  EXPECT_TRUE(report.skipped[0].reason->starts_with("Download failed: ")) << *report.skipped[0].reason;
  EXPECT_TRUE(report.id.starts_with("i1-"));
  EXPECT_EQ(report.id, fmt::format("i1-{}", platform::to_unix_millis(report.at)));
  EXPECT_EQ(core::read_auto_update_report(*repo).value(), report);
  EXPECT_EQ(stored_refs(), (std::vector<std::string>{"ab/two"}));
  EXPECT_EQ(api.requests_to("POST", "/v1/updates/check").size(), 1u);

  // A second scheduled run right after does not ask again.
  auto again = core::run_auto_updates(service_of_updates, host, true);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(api.requests_to("POST", "/v1/updates/check").size(), 1u);
}

TEST_F(UpdateFlow, SocialActionsWaitForASignedInUserWithAConnection) {
  core::CorePorts auth_ports;
  auth_ports.secrets = std::make_shared<core_types::MemorySecretStore>();
  auth_ports.events = events;
  auth_ports.clock = std::make_shared<core::SystemClock>();
  core::AuthService auth(auth_ports);
  const core::AuthUser user{"u1", "u1@example.test", std::nullopt, std::nullopt, std::nullopt, {}};
  const core_types::SocialRequest rating = core::social::Rate{"ab", "cd", 4};

  auth.set_state(core::session_state::OfflineGrace{user, platform::now() + std::chrono::hours(24)});
  auto offline = core::wait_platform_task(core::social_platform(auth, *ports.api, rating));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), core_types::CoreError::offline("this needs a connection to the platform"));
  auth.set_state(core::session_state::Expired{user});
  auto expired = core::wait_platform_task(core::social_platform(auth, *ports.api, rating));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), core_types::CoreError::not_signed_in());
  EXPECT_TRUE(api.requests().empty());

  auth.set_state(core::session_state::SignedIn{user});
  (void)core::wait_platform_task(core::social_platform(auth, *ports.api, rating));
  EXPECT_FALSE(api.requests().empty());
}

}  // namespace
}  // namespace qv::net::testing
