// Every refused demo operation leaves the demo as it was: each case below prepares a fresh demo,
// is refused with its code and message, and the state, the stored plans, the running jobs and
// the automatic-deploy generation compare equal before and after, with no library or download
// event sent. (The automatic sort, whose sort stays done when its view fails, is the named
// exception and is not listed.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "demo_event_log.hpp"
#include "demo_state_snapshot.hpp"
#include "demo_test_backend.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/backend/library_records/missing_mod.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;

template <class T>
AppError refusal_of(std::expected<T, AppError> answer) {
  EXPECT_FALSE(answer.has_value());
  return answer ? AppError{ErrorCode::Internal, "no refusal", std::nullopt} : std::move(answer.error());
}

struct RefusalWorld {
  platform::Runtime& runtime;
  DemoBackend& demo;
  std::string a;  // three library refs
  std::string b;
  std::string c;
  template <class T>
  AppError refused(asio::awaitable<std::expected<T, AppError>> op) {
    return refusal_of(testing::run_op(runtime, std::move(op)));
  }
};

struct RefusalCase {
  const char* what;
  std::function<void(DemoState&, const RefusalWorld&)> prepare;
  std::function<AppError(RefusalWorld&)> call;
  ErrorCode code;
  std::string message;  // "{a}" stands for the first ref
};

void no_preparation(DemoState&, const RefusalWorld&) {}

TEST(DemoRefusalsTest, RefusedOperationsChangeNothing) {
  const std::string running = "GTA VI is running. Close the game first, then try again.";
  const std::vector<RefusalCase> cases{
      {"list while signed out", [](DemoState& s, const RefusalWorld&) { s.auth.state = backend::AuthSignedOut{}; },
       [](RefusalWorld& w) { return w.refused(w.demo.mods_list({})); }, ErrorCode::NotSignedIn, "Sign in to Quorvel to do this."},
      {"enable a missing mod after a present one", no_preparation,
       [](RefusalWorld& w) { return w.refused(w.demo.mods_set_enabled({w.a, "nobody/none"}, false, std::nullopt)); },
       ErrorCode::NotFound, "nobody/none isn't installed."},
      {"enable in no profile", no_preparation,
       [](RefusalWorld& w) { return w.refused(w.demo.mods_set_enabled({w.a}, false, "prof_none")); }, ErrorCode::NotFound,
       "Profile not found."},
      {"uninstall one present and one missing", no_preparation,
       [](RefusalWorld& w) { return w.refused(w.demo.mods_uninstall({w.a, "nobody/none"})); }, ErrorCode::NotFound,
       "nobody/none isn't installed."},
      {"uninstall while the game runs", [](DemoState& s, const RefusalWorld&) { s.game_running = true; },
       [](RefusalWorld& w) { return w.refused(w.demo.mods_uninstall({"nobody/none"})); }, ErrorCode::GameRunning, running},
      {"pin to a version not kept", no_preparation, [](RefusalWorld& w) { return w.refused(w.demo.mod_pin(w.a, "99.0.0")); },
       ErrorCode::NotFound, ""},
      {"options with an unknown id", no_preparation,
       [](RefusalWorld& w) { return w.refused(w.demo.mod_set_options(w.a, {{"zz-unknown", true}})); }, ErrorCode::Validation,
       "Unknown option \"zz-unknown\"."},
      {"options of a mod outside the profile",
       [](DemoState& s, const RefusalWorld& w) {
         std::erase_if(s.active_profile().entries, [&](const DemoProfileEntry& e) { return e.ref == w.a; });
       },
       [](RefusalWorld& w) { return w.refused(w.demo.mod_set_options(w.a, {})); }, ErrorCode::NotFound,
       "That mod isn't in this profile."},
      {"roll back without kept versions", [](DemoState& s, const RefusalWorld& w) { s.find_library_mod(w.a)->previousVersions.clear(); },
       [](RefusalWorld& w) { return w.refused(w.demo.mod_rollback(w.a)); }, ErrorCode::Conflict, ""},
      {"policy of a malformed ref", no_preparation,
       [](RefusalWorld& w) { return w.refused(w.demo.mod_set_update_policy("Bad/Ref", backend::UpdatePolicy::Auto)); },
       ErrorCode::Validation, "Invalid mod reference \"Bad/Ref\"."},
      {"plan a local mod", no_preparation, [](RefusalWorld& w) { return w.refused(w.demo.install_plan("local/thing", std::nullopt)); },
       ErrorCode::Validation, "Local mods are installed from a file."},
      {"execute a plan never made", no_preparation, [](RefusalWorld& w) { return w.refused(w.demo.install_execute("plan_none", true)); },
       ErrorCode::NotFound, "This install plan expired. Open the install dialog again."},
      {"execute code without consent",
       [](DemoState& s, const RefusalWorld&) {
         backend::InstallPlan plan;
         plan.plan_id = "plan_code";
         plan.requires_code_consent = true;
         s.store_install_plan(std::move(plan));
       },
       [](RefusalWorld& w) { return w.refused(w.demo.install_execute("plan_code", false)); }, ErrorCode::Validation,
       "This install contains code. Confirm that you trust it to continue."},
      {"missing mods with an expired plan", no_preparation,
       [](RefusalWorld& w) {
         std::vector<backend::MissingMod> mods{{w.b, "1.0.0", true, {}}, {"nobody/none", "1.0.0", true, {}}};
         return w.refused(w.demo.profile_missing_install("prof_default", mods, "plan_none", true));
       },
       ErrorCode::NotFound, "This install plan expired. Open the install dialog again."},
      {"missing mods the library holds by now",
       [](DemoState& s, const RefusalWorld&) {
         backend::InstallPlan plan;
         plan.plan_id = "plan_held";
         s.store_install_plan(std::move(plan));
       },
       [](RefusalWorld& w) {
         std::vector<backend::MissingMod> mods{{w.b, "1.0.0", false, {}}, {w.c, "1.0.0", true, {}}};
         return w.refused(w.demo.profile_missing_install("prof_default", mods, "plan_held", true));
       },
       ErrorCode::Validation, "Nothing to install."},
      {"move a locked entry", [](DemoState& s, const RefusalWorld& w) { s.active_profile().entries.front().ref = w.a, s.active_profile().entries.front().locked = true; },
       [](RefusalWorld& w) { return w.refused(w.demo.load_order_move(w.a, 3)); }, ErrorCode::Conflict,
       "This mod's position is locked. Unlock it first."},
      {"lock a mod outside the profile",
       [](DemoState& s, const RefusalWorld& w) {
         std::erase_if(s.active_profile().entries, [&](const DemoProfileEntry& e) { return e.ref == w.a; });
       },
       [](RefusalWorld& w) { return w.refused(w.demo.load_order_set_locked(w.a, true)); }, ErrorCode::NotFound,
       "That mod isn't in this profile."},
      {"deploy while the game runs", [](DemoState& s, const RefusalWorld&) { s.game_running = true; },
       [](RefusalWorld& w) { return w.refused(w.demo.deploy_run()); }, ErrorCode::GameRunning, running},
      {"restore without an install", [](DemoState& s, const RefusalWorld&) { s.installs.front().active = false; },
       [](RefusalWorld& w) { return w.refused(w.demo.restore_vanilla()); }, ErrorCode::GameNotFound,
       "No GTA VI install is set up yet. Add your game folder in Settings."},
      {"create a clashing profile", no_preparation, [](RefusalWorld& w) { return w.refused(w.demo.profiles_create(" default ", std::nullopt)); },
       ErrorCode::Conflict, "A profile named \"default\" already exists."},
      {"copy from no profile", no_preparation, [](RefusalWorld& w) { return w.refused(w.demo.profiles_create("New", "prof_none")); },
       ErrorCode::NotFound, "Profile not found."},
      {"delete the active profile", no_preparation, [](RefusalWorld& w) { return w.refused(w.demo.profiles_delete("prof_default")); },
       ErrorCode::Conflict, "You can't delete the active profile. Switch to another one first."},
      {"switch while the game runs", [](DemoState& s, const RefusalWorld&) { s.game_running = true; },
       [](RefusalWorld& w) { return w.refused(w.demo.profiles_switch("prof_story")); }, ErrorCode::GameRunning, running},
      {"import a code of the real program", no_preparation,
       [](RefusalWorld& w) { return w.refused(w.demo.profiles_import("qvp1.eyJuYW1lIjoiQSJ9")); }, ErrorCode::Validation,
       "That isn't a valid Quorvel profile code."},
      {"update one mod and a pinned one",
       [](DemoState& s, const RefusalWorld& w) {
         for (const auto* ref : {&w.a, &w.b}) {
           DemoMod* mod = s.find_library_mod(*ref);
           mod->pendingUpdate = DemoUpdateOffer{"50.0.0", "", "2025-03-01T00:00:00Z", 1, true};
           mod->mod.has_code = false;
           mod->mod.pinned = ref == &w.b;
         }
       },
       [](RefusalWorld& w) { return w.refused(w.demo.updates_apply({w.a, w.b}, false)); }, ErrorCode::Conflict, ""},
      {"pause a finished download", [](DemoState& s, const RefusalWorld&) { s.downloads.front().state = core_types::DownloadState::Done; },
       [](RefusalWorld& w) {
         const std::string id = w.demo.lock_state()->downloads.front().id;
         return w.refused(w.demo.download_pause(id));
       },
       ErrorCode::Conflict, "Only queued or running downloads can be paused."},
      {"cancel an unknown download", no_preparation, [](RefusalWorld& w) { return w.refused(w.demo.download_cancel("dl_none")); },
       ErrorCode::NotFound, "Download not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Runtime runtime{2, 1};
    auto log = std::make_shared<testing::DemoEventLog>();
    DemoBackend demo = testing::make_test_demo(runtime, log, DemoAuthMode::signed_in);
    RefusalWorld world{runtime, demo, {}, {}, {}};
    {
      auto locked = demo.lock_state();
      world.a = locked->library[0].mod.ref;
      world.b = locked->library[1].mod.ref;
      world.c = locked->library[2].mod.ref;
      c.prepare(*locked, world);
    }
    const auto before = testing::snapshot_demo_state(demo);
    const auto events_before = log->events().size();
    const AppError error = c.call(world);
    EXPECT_EQ(error.code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(error.message, c.message);
    }
    EXPECT_EQ(error.details, std::nullopt);
    EXPECT_TRUE(testing::snapshot_demo_state(demo) == before);
    EXPECT_EQ(log->events().size(), events_before);
  }
}

}  // namespace
}  // namespace qv::demo
