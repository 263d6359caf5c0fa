// The demo's launch settings and play: the Demo Loader as the one method with its compatibility
// list, the saved setup through its checks, and play with its gates and simulated session.
#include <gtest/gtest.h>

#include "demo_event_log.hpp"
#include "demo_operations_fixture.hpp"
#include "demo_test_backend.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/demo/demo_loader.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;

backend::LaunchChange method_change(std::optional<std::string> method, bool confirmed) {
  backend::LaunchChange change;
  change.method = std::move(method);
  change.confirmed = confirmed;
  return change;
}

backend::LaunchChange program_change(std::optional<std::string> program) {
  backend::LaunchChange change;
  change.program = std::move(program);
  return change;
}

backend::LaunchChange options_change(manifest::OptionValues options) {
  backend::LaunchChange change;
  change.options = std::move(options);
  return change;
}

TEST(DemoLoader, TheOneMethodAndItsBuildCheck) {
  for (const std::optional<std::string>& build : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto methods = load_demo_loader_manifest(build);
    ASSERT_EQ(methods.size(), 1u);
    const auto& method = methods[0];
    EXPECT_EQ(method.id, kDemoLoaderId);
    EXPECT_EQ(method.name, "Demo Loader");
    EXPECT_EQ(method.version, "1.0.0");
    EXPECT_EQ(method.provides, std::vector<std::string>{"launcher:demo-loader"});
    EXPECT_EQ(method.file_names, std::vector<std::string>{"DemoLoader.exe"});
    EXPECT_EQ(method.authors, std::vector<std::string>{"Quorvel"});
    EXPECT_EQ(method.program_label, "Demo Loader program");
    EXPECT_FALSE(method.selected);
    EXPECT_TRUE(method.needs_confirmation);
    EXPECT_FALSE(method.supports_build);
    EXPECT_TRUE(method.in_library);
    ASSERT_EQ(method.compatibility.size(), 2u);
    EXPECT_EQ(method.compatibility[0],
              (core_types::LaunchCheckResult{core_types::LaunchCheckKind::Build, "Game build", core_types::LaunchCheckStatus::Unknown,
                                       "The build of this game install is not known."}));
    EXPECT_EQ(method.compatibility[1],
              (core_types::LaunchCheckResult{core_types::LaunchCheckKind::Check, "Game folder", core_types::LaunchCheckStatus::Passed, std::nullopt}));
  }
  auto known = load_demo_loader_manifest("1.0.2");
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].compatibility[0],
            (core_types::LaunchCheckResult{core_types::LaunchCheckKind::Build, "Game build 1.0.2", core_types::LaunchCheckStatus::Passed, std::nullopt}));
}

TEST(DemoLoader, TheMethodIsThePagesRecordItsViewReadsBackAs) {
  const auto methods = load_demo_loader_manifest("1.0.120.0");
  ASSERT_EQ(methods.size(), 1u);
  const backend::LaunchMethod& method = methods[0];
  // The launch section as the page holds it: a JSON object, with the launcher root still a template.
  const json::JsonValue* roots = method.launch.find("roots");
  ASSERT_NE(roots, nullptr);
  ASSERT_NE(roots->find("launcher"), nullptr);
  EXPECT_EQ(*roots->find("launcher")->as_string(), "{localAppData}/DemoLoader/modules");
  ASSERT_NE(method.launch.find("processNames"), nullptr);
  // The options in the page's mod option form.
  ASSERT_EQ(method.options.size(), 1u);
  EXPECT_EQ(method.options[0].id, "safe-mode");
  EXPECT_EQ(method.options[0].type, backend::ModOptionType::Toggle);
  EXPECT_EQ(method.options[0].label, "Safe mode");
  EXPECT_EQ(method.options[0].value, manifest::OptionValue(false));
  EXPECT_FALSE(method.url);
  EXPECT_FALSE(method.detected_program);
  EXPECT_EQ(method.program_description, "Choose DemoLoader.exe. The demo accepts any path that ends in that file name.");
}

TEST(DemoLoader, FillingAndPathComponents) {
  const auto method = load_demo_loader_manifest(std::nullopt).at(0);
  const auto unsaved = DemoState::fill_launch_method(method, nullptr);
  EXPECT_EQ(unsaved.supports_build, true);
  EXPECT_FALSE(unsaved.selected);
  EXPECT_TRUE(unsaved.needs_confirmation);
  const DemoLaunchSetup other{"someone/else", "C:/x.exe", {{"safe-mode", true}}};
  EXPECT_EQ(DemoState::fill_launch_method(method, &other).options, method.options);
  EXPECT_FALSE(DemoState::fill_launch_method(method, &other).detected_program);
  const DemoLaunchSetup saved{std::string(kDemoLoaderId), "C:/DemoLoader.exe", {{"safe-mode", true}}};
  const auto chosen = DemoState::fill_launch_method(method, &saved);
  EXPECT_TRUE(chosen.selected);
  EXPECT_FALSE(chosen.needs_confirmation);
  EXPECT_EQ(chosen.options.at(0).value, manifest::OptionValue(true));
  EXPECT_EQ(chosen.detected_program, "C:/DemoLoader.exe");

  EXPECT_EQ(last_path_component(R"(C:\Tools\DemoLoader.exe)"), "DemoLoader.exe");
  EXPECT_EQ(last_path_component("/opt/tools/DemoLoader.exe"), "DemoLoader.exe");
  EXPECT_EQ(last_path_component("DemoLoader.exe"), "DemoLoader.exe");
  EXPECT_EQ(last_path_component(R"(C:\Tools\)"), "");
}

struct DemoLaunchTest : testing::DemoOperationsTest {
  DemoLaunchTest() : DemoOperationsTest(DemoAuthMode::off) {}
  std::expected<backend::LaunchSetup, AppError> set(backend::LaunchChange change) {
    return run(demo.launch_setup_set("inst_steam", std::move(change)));
  }
};

TEST_F(DemoLaunchTest, ASetupFromNoneToReady) {
  auto direct = run(demo.launch_setup_get("inst_steam"));
  ASSERT_TRUE(direct);
  EXPECT_FALSE(direct->method);
  EXPECT_FALSE(direct->program);
  EXPECT_TRUE(direct->ready);
  EXPECT_TRUE(direct->direct_launch);
  EXPECT_TRUE(direct->issues.empty());
  EXPECT_FALSE(direct->launcher_root);
  EXPECT_EQ(run(demo.launch_setup_get("nope")).error().message, "Game install not found.");

  EXPECT_EQ(set(program_change("C:/DemoLoader.exe")).error().message, "Choose a mod loader first.");
  EXPECT_EQ(set(method_change("other/loader", true)).error().message, "Mod loader not found.");
  auto unconfirmed = set(method_change(std::string(kDemoLoaderId), false));
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().code, ErrorCode::PermissionDenied);
  EXPECT_EQ(unconfirmed.error().message,
            "Demo Loader 1.0.0 was not confirmed. A mod loader starts a program on this computer with arguments its "
            "author chose, so Quorvel shows you the definition and asks first.");

  auto chosen = set(method_change(std::string(kDemoLoaderId), true));
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(chosen->ready);
  ASSERT_EQ(chosen->issues.size(), 1u);
  EXPECT_EQ(chosen->issues[0].code, backend::LaunchIssueCode::ProgramMissing);
  EXPECT_EQ(chosen->issues[0].message,
            "Quorvel doesn't know where Demo Loader is installed. Locate DemoLoader.exe in Settings \u203a Game installs.");

  auto wrong = set(program_change(R"(C:\Tools\Loader.exe)"));
  EXPECT_EQ(wrong.error().message, "Loader.exe is not the program of Demo Loader. Choose DemoLoader.exe.");
  auto ready = set(program_change(R"(  C:\Tools\demoloader.EXE )"));
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->ready);
  EXPECT_EQ(ready->program, R"(C:\Tools\demoloader.EXE)");
  EXPECT_EQ(ready->launcher_root, R"(C:\Users\Demo\AppData\Local\DemoLoader\modules)");

  // Options: the smaller bad id is the one reported; a bad value names the option's label.
  EXPECT_EQ(set(options_change({{"zz", true}, {"aa", true}})).error().message, "This mod loader has no option `aa`.");
  EXPECT_EQ(set(options_change({{"safe-mode", std::string("yes")}})).error().message, "Invalid value for option \"Safe mode\".");
  ASSERT_TRUE(set(options_change({{"safe-mode", true}})));
  // Choosing the same method again keeps the program and the options; a change without keys too.
  auto again = set(method_change(std::string(kDemoLoaderId), false));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->program, R"(C:\Tools\demoloader.EXE)");
  EXPECT_EQ(again->method->options.at(0).value, manifest::OptionValue(true));
  EXPECT_EQ(*set({}), *again);
  auto methods = run(demo.launch_methods_list("inst_steam"));
  ASSERT_EQ(methods->size(), 1u);
  EXPECT_TRUE((*methods)[0].selected);
  EXPECT_EQ(run(demo.games_list())->at(0).launch_method, "Demo Loader");

  // "method": null with a program is refused; alone it goes back to a direct start.
  auto both = method_change(std::nullopt, false);
  both.program = std::optional<std::string>("C:/DemoLoader.exe");
  EXPECT_EQ(set(both).error().message, "Choose a mod loader first.");
  auto none = set(method_change(std::nullopt, false));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->method);
  EXPECT_TRUE(none->ready);
  demo.lock_state()->game_running = true;
  EXPECT_EQ(set({}).error().code, ErrorCode::GameRunning);
}

TEST_F(DemoLaunchTest, AMethodTextIsLookedUpAfterTheInstallAndTheGame) {
  // Any text that names none of the demo's methods, in reference form or not, is a loader not found.
  for (const char* text : {"bogus", "", "  ", "Quorvel-Demo/Demo-Loader", "other/loader", "a/b/c"}) {
    auto refused = set(method_change(std::string(text), true));
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), (AppError{ErrorCode::NotFound, "Mod loader not found.", std::nullopt})) << text;
  }
  auto padded = set(method_change(" " + std::string(kDemoLoaderId) + "\t", true));
  ASSERT_TRUE(padded) << padded.error().message;
  EXPECT_TRUE(padded->method);
  // The install and the running game are checked first.
  EXPECT_EQ(run(demo.launch_setup_set("nope", method_change("bogus", true))).error().message, "Game install not found.");
  demo.lock_state()->game_running = true;
  EXPECT_EQ(set(method_change("bogus", true)).error().code, ErrorCode::GameRunning);
}

TEST_F(DemoLaunchTest, PlayGatesAndTheSession) {
  // Slow enough that the 90-second session (450 ms here) outlasts the second play call.
  demo = testing::make_test_demo(runtime, log, DemoAuthMode::off, 0.005);
  // Signed out: clean goes, modded does not; a second play while the game runs is refused.
  auto modded = run(demo.play(backend::PlayMode::modded));
  ASSERT_FALSE(modded);
  EXPECT_EQ(modded.error().code, ErrorCode::NotSignedIn);
  auto clean = run(demo.play(backend::PlayMode::clean));
  ASSERT_TRUE(clean) << clean.error().message;
  EXPECT_FALSE(clean->running);
  EXPECT_EQ(clean->install_id, "inst_steam");
  ASSERT_TRUE(log->wait_for([](const auto& all) {
    return std::ranges::any_of(all, [](const auto& e) {
      const auto* g = std::get_if<backend::GameState>(&e);
      return g != nullptr && g->running;
    });
  }));
  auto second = run(demo.play(backend::PlayMode::clean));
  EXPECT_EQ(second.error().message, "GTA VI is running. Close the game first, then try again.");
  ASSERT_TRUE(log->wait_for([](const auto& all) {
    return std::ranges::any_of(all, [](const auto& e) {
      const auto* g = std::get_if<backend::GameState>(&e);
      return g != nullptr && !g->running;
    });
  }));
  EXPECT_FALSE(demo.lock_state()->game_running);

  // Offline grace may play modded; with the preview up to date the first report is the launch.
  {
    auto state = demo.lock_state();
    state->deployed = state->snapshot_active_profile();
  }
  demo.set_auth_state({backend::AuthOfflineGrace{demo_auth_user(false), "2030-01-01T00:00:00Z"}});
  const auto before = log->count<backend::JobProgress>();
  auto grace = run(demo.play(backend::PlayMode::modded));
  ASSERT_TRUE(grace) << grace.error().message;
  ASSERT_TRUE(log->wait_for([&](const auto& all) {
    return static_cast<std::size_t>(std::ranges::count_if(all, [](const auto& e) {
             return std::holds_alternative<backend::JobProgress>(e);
           })) > before;
  }));
  EXPECT_EQ(log->all<backend::JobProgress>().at(before).message, "Launching GTA VI");
}

TEST_F(DemoLaunchTest, PlayRefusalsLeaveNothingStarted) {
  demo.set_auth_state({backend::AuthSignedIn{demo_auth_user(false)}});
  demo.lock_state()->launch_setups["inst_steam"] = {std::string(kDemoLoaderId), std::nullopt, {}};
  auto missing_program = run(demo.play(backend::PlayMode::clean));
  ASSERT_FALSE(missing_program);
  EXPECT_EQ(missing_program.error().code, ErrorCode::Conflict);
  EXPECT_TRUE(missing_program.error().message.starts_with("Quorvel doesn't know where Demo Loader is installed."));
  demo.lock_state()->installs[0].ready = false;
  EXPECT_EQ(run(demo.play(backend::PlayMode::modded)).error().message,
            "This game build isn't supported yet. Check for app updates.");
  demo.lock_state()->installs[0].active = false;
  EXPECT_EQ(run(demo.play(backend::PlayMode::modded)).error().code, ErrorCode::GameNotFound);
  EXPECT_EQ(demo.lock_state()->running_jobs, 0u);
  EXPECT_EQ(demo.shared()->auto_deploy.in_flight(), 0u);
}

}  // namespace
}  // namespace qv::demo
