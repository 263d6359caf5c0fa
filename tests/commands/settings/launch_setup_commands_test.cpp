// The launch settings commands through the dispatcher with JSON arguments, over a real backend on
// a real library.db in a temp folder: an install with launcher packages whose manifests declare
// their launch sections, a game port fake, a temp VAD-IROR distribution and a fake folder opener.
#include "qv/commands/settings/launch_setup_commands.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "deploy_fixture.hpp"
#include "command_reply_texts.hpp"
#include "dispatch_call.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/core/games/launch_methods.hpp"
#include "qv/game/game_service.hpp"
#include "qv/game/larp_config.hpp"
#include "qv/game/linux_env.hpp"
#include "qv/game/process_launcher.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/options/option_values.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {
namespace {

namespace fs = std::filesystem;

std::string compact(const json::JsonValue& value) {
  std::string out;
  json::write_compact(value, out);
  return out;
}

constexpr std::string_view kNoMethodSetup =
    R"({"installId":"i1","method":null,"program":null,"issues":[],"ready":true,"directLaunch":true,)"
    R"("launcherRoot":null,"update":null})";

// A launcher package's manifest: `launch` and `options` are JSON texts of those members.
manifest::Manifest launcher_manifest(std::string_view reference, std::string_view version, std::string_view name,
                                     std::string_view launch, std::string_view options = "[]") {
  const std::string text = fmt::format(
      R"({{"schemaVersion":3,"id":"{0}","name":"{1}","version":"{2}","summary":"Starts the game with mods",)"
      R"("authors":[],"license":"MIT","kind":"launcher","categories":["tools"],"game":["gta6","^1.0"],)"
      R"("launch":{3},"options":{4}}})",
      reference, name, version, launch, options);
  auto m = manifest::deserialize_manifest(text);
  EXPECT_TRUE(m) << (m ? "" : m.error());
  return m ? *m : manifest::Manifest{};
}

class LaunchSetupCommands : public core::test::DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    backend::WiredServices wired;
    wired.install_id = "app-install";
    wired.ports = ports();  // the fake deploy port: its deployment is set by the tests
    wired.games = games;
    backend = std::make_shared<backend::RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
    backend->attach_runtime(runtime);
    backend->set_auto_deploy_check([](const std::shared_ptr<backend::RealBackend>&, std::uint64_t) {});
    state = std::make_unique<AppState>(shell_core::StartupConfig{}, backend);
    CommandTable table;
    add_launch_setup_commands(table, *state, [this](const std::string& uri) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex);
      opened.push_back(uri);
      return {};
    });
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  // The reply of one call, as the page receives it.
  std::string call(std::string name, std::string_view args) { return test_calls::dispatch_and_wait(*dispatcher, std::move(name), args); }
  // The member at `path` (keys and array positions) of an ok answer's value, as compact JSON.
  static std::string member(const std::string& reply, std::initializer_list<std::string_view> path) {
    auto parsed = json::parse(reply);
    if (!parsed) return "<not JSON: " + reply + ">";
    const json::JsonValue* at = parsed->find("value");
    for (std::string_view step : path) {
      if (at == nullptr) break;
      if (const auto* list = at->as_array()) {
        const auto index = static_cast<std::size_t>(std::stoul(std::string(step)));
        at = index < list->size() ? &(*list)[index] : nullptr;
      } else {
        at = at->find(step);
      }
    }
    if (at == nullptr) return "<missing in " + reply + ">";
    return compact(*at);
  }

  core_types::StoredInstall stored() { return repo->get_install("i1").value().value(); }
  // Installs a version of a launcher package for "i1".
  core_types::StoredVersion launcher(std::string_view reference, std::string id, std::string_view version_text,
                               std::string_view name, std::string_view launch, std::string_view options = "[]") {
    return add_version(reference, std::move(id), version_text, {},
                       launcher_manifest(reference, version_text, name, launch, options));
  }
  // The install chooses the version's definition (no confirmation: set up directly).
  void bind(const core_types::StoredVersion& version, std::optional<std::string> program) {
    game_install.launch = core_types::LaunchBinding{*core::launcher_package_from_manifest(version), std::move(program), {}};
    if (game_install.launch) {
      game_install.launch->options = manifest::option_values_for(game_install.launch->definition.options, {});
    }
    ASSERT_TRUE(repo->save_install(game_install));
  }
  // How often the automatic deploy was asked for since its count stood at `since`.
  std::size_t deploy_requests(std::uint64_t since) const { return static_cast<std::size_t>(backend->auto_deploy().generation() - since); }

  platform::Runtime runtime{1, 2};
  // The game service the backend asks for the game's folders (none unless a test sets one up).
  std::shared_ptr<game::GameService> games;
  std::shared_ptr<backend::RealBackend> backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
  std::mutex mutex;
  std::vector<std::string> opened;
};

constexpr std::string_view kLoaderLaunch =
    R"({"program":{"fileNames":["Loader.exe"],"singleInstance":false},"args":["--modded"],"checks":[)"
    R"({"label":"Runtime","exists":"{gameDir}/runtime.dll","message":"Install the runtime.","level":"error"},)"
    R"({"label":"Overlay","absent":"{gameDir}/overlay.dll","message":"Remove the overlay.","level":"warning"}]})";
constexpr std::string_view kLoaderOptions =
    R"([{"type":"toggle","id":"console","label":"Console","default":false},)"
    R"({"type":"choice","id":"mode","label":"Mode","default":"fast","choices":[)"
    R"({"value":"fast","label":"Fast"},{"value":"safe","label":"Safe"}]}])";

TEST_F(LaunchSetupCommands, ListingTheLaunchMethodsOfAnInstall) {
  EXPECT_EQ(call("launch_methods_list", R"({"installId":"i1"})"), reply::ok("[]"));
  EXPECT_EQ(call("launch_methods_list", R"({"installId":"x"})"),
            reply::failure("NOT_FOUND", "Game install `x` was not found."));

  launcher("quorvel/loader", "l1", "1.2.0", "Quorvel Loader", kLoaderLaunch);
  game->statuses = {1, 1};  // both checks fail on this computer
  const auto list = call("launch_methods_list", R"({"installId":"i1"})");
  EXPECT_EQ(
      list,
      reply::ok(
          R"([{"id":"quorvel/loader","name":"Quorvel Loader","version":"1.2.0","summary":"Starts the game with mods",)"
          R"("provides":[],"fileNames":["Loader.exe"],"url":null,)"
          R"("launch":{"args":["--modded"],"checks":[)"
          R"({"exists":"{gameDir}/runtime.dll","label":"Runtime","message":"Install the runtime."},)"
          R"({"absent":"{gameDir}/overlay.dll","label":"Overlay","level":"warning","message":"Remove the overlay."}],)"
          R"("program":{"fileNames":["Loader.exe"]}},)"
          R"("options":[],"supportsBuild":null,"selected":false,"needsConfirmation":true,"detectedProgram":null,)"
          R"("authors":[],"inLibrary":true,"programLabel":null,"programDescription":null,"compatibility":[)"
          R"({"kind":"build","label":"Game build","status":"unknown","message":"The build of this game install is not known."},)"
          R"({"kind":"check","label":"Runtime","status":"failed","message":"Install the runtime."},)"
          R"({"kind":"check","label":"Overlay","status":"warning","message":"Remove the overlay."}]}])"));
  EXPECT_EQ(call("launch_methods_list", "{}"),
            R"({"ok":false,"error":"invalid args `installId` for command `launch_methods_list`: )"
            R"(command launch_methods_list missing required key installId"})");
}

TEST_F(LaunchSetupCommands, ReadingTheLaunchSetup) {
  EXPECT_EQ(call("launch_setup_get", R"({"installId":"i1"})"), reply::ok(kNoMethodSetup));
  EXPECT_EQ(call("launch_setup_get", R"({"installId":"x"})"),
            reply::failure("NOT_FOUND", "Game install `x` was not found."));

  bind(launcher("quorvel/loader", "l1", "1.2.0", "Quorvel Loader", kLoaderLaunch), std::nullopt);
  const auto setup = call("launch_setup_get", R"({"installId":"i1"})");
  EXPECT_EQ(member(setup, {"issues"}),
            R"([{"code":"programMissing","message":"Quorvel doesn't know where Quorvel Loader is installed. )"
            R"(Locate Loader.exe in Settings › Game installs."}])");
  EXPECT_EQ(member(setup, {"ready"}), "false");
  EXPECT_EQ(member(setup, {"program"}), "null");
  EXPECT_EQ(member(setup, {"method", "selected"}), "true");
  EXPECT_EQ(member(setup, {"method", "needsConfirmation"}), "false");
}

TEST_F(LaunchSetupCommands, ChoosingConfirmingAndConfiguringAMethod) {
  launcher("quorvel/loader", "l1", "1.2.0", "Quorvel Loader", kLoaderLaunch, kLoaderOptions);
  game->programs["quorvel/loader"] = "/opt/loader/Loader.exe";
  const std::string choose = R"({"installId":"i1","change":{"method":"quorvel/loader"}})";
  EXPECT_EQ(call("launch_setup_set", choose),
            reply::failure("PERMISSION_DENIED",
                           "Permission denied: Quorvel Loader 1.2.0 was not confirmed. A mod loader starts a program "
                           "on this computer with arguments its author chose, so Quorvel shows you the definition and "
                           "asks first."));
  EXPECT_FALSE(stored().launch.has_value());

  struct Refused {
    std::string change;
    std::string code;
    std::string message;
  } refused[] = {
      {R"({"method":" Quorvel/Loader ","confirmed":true})", "VALIDATION", R"(" Quorvel/Loader " is not a launch method.)"},
      {R"({"method":"quorvel/other","confirmed":true})", "NOT_FOUND", "Mod loader `quorvel/other` was not found."},
      {R"({"options":{}})", "VALIDATION", "Choose a mod loader before setting its program or options."},
      {R"({"program":null})", "VALIDATION", "Choose a mod loader before setting its program or options."},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(call("launch_setup_set", R"({"installId":"i1","change":)" + r.change + "}"),
              reply::failure(r.code, r.message))
        << r.change;
  }
  // A picked program on an install without a method.
  const fs::path program = dir.path() / "loader" / "Loader.exe";
  core::test::write_file(program, "MZ");
  remember_picked_path(program.string());
  EXPECT_EQ(call("launch_setup_set", R"({"installId":"i1","change":{"program":")" + program.string() + R"("}})"),
            reply::failure("VALIDATION", "Choose a mod loader before setting its program or options."));
  EXPECT_FALSE(stored().launch.has_value());

  // Confirmed (white space around the reference dropped): the definition, the detected program and
  // the default options are stored.
  const auto chosen =
      call("launch_setup_set", R"({"installId":"i1","change":{"method":"  quorvel/loader ","confirmed":true}})");
  EXPECT_EQ(member(chosen, {"program"}), R"("/opt/loader/Loader.exe")");
  EXPECT_EQ(member(chosen, {"method", "selected"}), "true");
  ASSERT_TRUE(stored().launch.has_value());
  EXPECT_EQ(stored().launch->definition.id.to_string(), "quorvel/loader");
  EXPECT_EQ(stored().launch->program, "/opt/loader/Loader.exe");
  EXPECT_EQ(stored().launch->options, (manifest::OptionValues{{"console", false}, {"mode", std::string("fast")}}));

  // An unknown option refuses the whole change: the valid one beside it is not applied either.
  EXPECT_EQ(call("launch_setup_set", R"({"installId":"i1","change":{"options":{"console":true,"x":true}}})"),
            reply::failure("VALIDATION", "This mod loader has no option `x`."));
  EXPECT_EQ(call("launch_setup_set", R"({"installId":"i1","change":{"options":{"mode":"slow"}}})"),
            reply::failure("VALIDATION", R"(That is not a valid value for the option "Mode".)"));
  EXPECT_EQ(stored().launch->options, (manifest::OptionValues{{"console", false}, {"mode", std::string("fast")}}));

  // The picked program of the stored definition and its options need no confirmation.
  const auto located = call("launch_setup_set", R"({"installId":"i1","change":{"program":")" + program.string() +
                                                    R"(","options":{"mode":"safe"}}})");
  EXPECT_EQ(member(located, {"program"}), compact(json::JsonValue(program.string())));
  EXPECT_EQ(stored().launch->program, program.string());
  EXPECT_EQ(stored().launch->options, (manifest::OptionValues{{"console", false}, {"mode", std::string("safe")}}));

  // Back to the default start.
  EXPECT_EQ(call("launch_setup_set", R"({"installId":"i1","change":{"method":null}})"), reply::ok(kNoMethodSetup));
  EXPECT_FALSE(stored().launch.has_value());
}

TEST_F(LaunchSetupCommands, TheCommandBodyChecksTheProgramAndReadsTheChange) {
  bind(launcher("quorvel/loader", "l1", "1.2.0", "Quorvel Loader", kLoaderLaunch), std::nullopt);
  const fs::path program = dir.path() / "loader" / "Loader.exe";
  core::test::write_file(program, "MZ");
  const fs::path text_file = dir.path() / "loader" / "readme.txt";
  core::test::write_file(text_file, "x");
  remember_picked_path(text_file.string());
  struct Case {
    std::string program;
    std::string code;
    std::string message;
  } cases[] = {
      {"   ", "VALIDATION", "Pick a file or folder on this PC."},
      {"loader/Loader.exe", "VALIDATION", "Pick a file or folder on this PC."},
      {"//server/share/Loader.exe", "VALIDATION",
       "Pick a file or folder on a local drive (network shares and device paths aren't supported)."},
      {text_file.string(), "VALIDATION", "Pick the launcher's .exe file."},
      {program.string(), "PERMISSION_DENIED", "Choose the file again with the picker (or drop it on the window)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("launch_setup_set", R"({"installId":"i1","change":{"program":)" + compact(json::JsonValue(c.program)) + "}}"),
              reply::failure(c.code, c.message))
        << c.program;
  }
  EXPECT_EQ(stored().launch->program, std::nullopt);

  const std::string refused = R"({"ok":false,"error":"invalid args `change` for command `launch_setup_set`: )";
  for (const auto* bad : {R"({"method":3})", R"({"confirmed":null})", R"({"options":{"a":1}})",
                          R"([null,null,null,false,1])"}) {
    EXPECT_TRUE(call("launch_setup_set", fmt::format(R"({{"installId":"i1","change":{}}})", bad)).starts_with(refused))
        << bad;
  }
  // The array form: values left out at the end take their absent meaning.
  EXPECT_EQ(member(call("launch_setup_set", R"({"installId":"i1","change":[]})"), {"installId"}), R"("i1")");
}

TEST_F(LaunchSetupCommands, RunningJobsGameAndAutomaticDeploy) {
  const auto loader = launcher("quorvel/loader", "l1", "1.2.0", "Quorvel Loader", kLoaderLaunch, kLoaderOptions);
  launcher("quorvel/other", "o1", "1.0.0", "Other Loader",
           R"({"program":{"fileNames":["Other.exe"]},"roots":{"launcher":"{launcherDir}/plugins"}})");
  bind(loader, std::nullopt);
  const std::uint64_t asked = backend->auto_deploy().generation();

  // A job runs: a change of the method is refused, a change of options is applied.
  backend->running_jobs.store(1);
  EXPECT_EQ(call("launch_setup_set", R"({"installId":"i1","change":{"method":"quorvel/other","confirmed":true}})"),
            reply::failure("CONFLICT", "Wait until the running deploy, install or download finishes."));
  // The running job is told first, before anything about the change itself.
  for (const char* change : {R"({"method":"Not A Loader"})", R"({"method":null,"program":null})"}) {
    EXPECT_EQ(call("launch_setup_set", std::string(R"({"installId":"i1","change":)") + change + "}"),
              reply::failure("CONFLICT", "Wait until the running deploy, install or download finishes."))
        << change;
  }
  EXPECT_EQ(member(call("launch_setup_set", R"({"installId":"i1","change":{"options":{"console":true}}})"),
                   {"method", "options", "0", "value"}),
            "true");
  EXPECT_EQ(stored().launch->definition.id.to_string(), "quorvel/loader");
  backend->running_jobs.store(0);
  EXPECT_EQ(deploy_requests(asked), 0u);

  // While the game runs every change is refused, an empty one too.
  game->running.insert("i1");
  EXPECT_EQ(call("launch_setup_set", R"({"installId":"i1","change":{}})"),
            reply::failure("GAME_RUNNING", "GTA VI is running. Close the game first, then try again."));
  game->running.clear();

  // Mods deployed into the module folder of the loader the install leaves.
  game->programs["quorvel/other"] = "/opt/other/Other.exe";
  deploy->deployed.files.emplace(core_types::DeployTarget{core_types::TargetRoot::Launcher, "hook.dll", "hook.dll"},
                                 core_types::DeployedEntry{});
  // The first loader has no launcher root of its own, the other one has: the folder changes.
  EXPECT_EQ(call("launch_setup_set", R"({"installId":"i1","change":{"method":"quorvel/other","confirmed":true}})"),
            reply::failure("CONFLICT",
                           "Mods are deployed into the module folder of Quorvel Loader (). Remove them from the game "
                           "first (Play clean or Restore vanilla), then change the mod loader."));
  deploy->deployed.files.clear();

  // On the current install a change of the method schedules one automatic deploy.
  EXPECT_EQ(member(call("launch_setup_set", R"({"installId":"i1","change":{"method":"quorvel/other","confirmed":true}})"),
                   {"launcherRoot"}),
            R"("/opt/other/plugins")");
  EXPECT_EQ(deploy_requests(asked), 1u);

  // Another install, not the current one: none.
  core_types::StoredInstall second = install("i2");
  ASSERT_TRUE(repo->save_install(second));
  ASSERT_TRUE(repo->save_mod(mod("i2", "quorvel/loader")));
  core_types::StoredVersion on_second = version("i2", "quorvel/loader", "l2", "1.2.0");
  on_second.manifest = launcher_manifest("quorvel/loader", "1.2.0", "Quorvel Loader", kLoaderLaunch);
  ASSERT_TRUE(repo->save_version(on_second, {}));
  EXPECT_EQ(member(call("launch_setup_set", R"({"installId":"i2","change":{"method":"quorvel/loader","confirmed":true}})"),
                   {"method", "id"}),
            R"("quorvel/loader")");
  EXPECT_EQ(deploy_requests(asked), 1u);
}

// In recovery mode every command answers the cause; the change of the launcher's files still
// waits for a running job first.
TEST_F(LaunchSetupCommands, RecoveryModeAnswersTheCause) {
  auto failed = std::make_shared<backend::RealBackend>(shell_core::StartupConfig{}, std::nullopt,
                                                       backend::LibraryFailure{"library.db: locked", true}, nullptr);
  failed->attach_runtime(runtime);
  dispatcher.reset();
  backend = failed;
  state = std::make_unique<AppState>(shell_core::StartupConfig{}, failed);
  CommandTable table;
  add_launch_setup_commands(table, *state, [](const std::string&) -> std::expected<void, std::string> { return {}; });
  dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  const char* commands[][2] = {
      {"launch_methods_list", R"({"installId":"i1"})"},
      {"launch_setup_get", R"({"installId":"i1"})"},
      {"launch_setup_set", R"({"installId":"i1","change":{"method":null}})"},
      {"larp_config_get", R"({"installId":"i1"})"},
      {"larp_config_save", R"({"installId":"i1","change":{"file":"options","revision":"r","values":{}}})"},
      {"larp_folder_open", R"({"installId":"i1","folder":"logs"})"},
      {"larp_game_directory_sync", R"({"installId":"i1","revision":"r"})"},
  };
  for (const auto& [name, args] : commands) {
    EXPECT_EQ(call(name, args), reply::failure("INTERNAL", "The app couldn't open its library: library.db: locked")) << name;
  }
  failed->running_jobs.store(1);
  EXPECT_EQ(call("larp_game_directory_sync", R"({"installId":"i1","revision":"r"})"),
            reply::failure("CONFLICT", "Wait until the running operation finishes."));
  failed->running_jobs.store(0);
}

// --- The VAD-IROR launcher.

class LarpCommands : public LaunchSetupCommands {
 protected:
  void SetUp() override {
    LaunchSetupCommands::SetUp();
    larp = fs::canonical(dir.path()) / "larp";
    core::test::write_file(larp / "larp.exe", "MZ");
    core::test::write_file(larp / "BUILD.txt", "1");
    core::test::write_file(larp / "options.ini", "frame_rate = 40\n");
    vad = launcher("quorvel/vad-iror", "vad1", "1.0.0", "VAD-IROR",
                   R"({"program":{"fileNames":["larp.exe","larp-nerr.exe"]}})");
  }
  void choose_vad_iror(std::optional<std::string> program) { bind(vad, std::move(program)); }
  std::string view() { return call("larp_config_get", R"({"installId":"i1"})"); }

  fs::path larp;
  core_types::StoredVersion vad;
};

TEST_F(LarpCommands, TheLauncherMustBeChosenAndLocated) {
  const char* commands[][2] = {
      {"larp_config_get", R"({"installId":"i1"})"},
      {"larp_config_save", R"({"installId":"i1","change":{"file":"options","revision":"r","values":{}}})"},
      {"larp_folder_open", R"({"installId":"i1","folder":"logs"})"},
      {"larp_game_directory_sync", R"({"installId":"i1","revision":"r"})"},
  };
  for (const auto& [name, args] : commands) {
    EXPECT_EQ(call(name, args), reply::failure("VALIDATION", "Select VAD-IROR first.")) << name;
  }
  bind(launcher("quorvel/loader", "l1", "1.2.0", "Quorvel Loader", kLoaderLaunch), "/opt/Loader.exe");
  for (const auto& [name, args] : commands) {
    EXPECT_EQ(call(name, args), reply::failure("VALIDATION", "Select VAD-IROR first.")) << name;
  }
  // While the game runs: the save asks about the game first, the sync about the launcher first.
  game->running.insert("i1");
  EXPECT_EQ(call(commands[1][0], commands[1][1]),
            reply::failure("GAME_RUNNING", "GTA VI is running. Close the game first, then try again."));
  EXPECT_EQ(call(commands[3][0], commands[3][1]), reply::failure("VALIDATION", "Select VAD-IROR first."));
  game->running.clear();
  choose_vad_iror(std::nullopt);
  for (const auto& [name, args] : commands) {
    EXPECT_EQ(call(name, args), reply::failure("VALIDATION", "Locate larp.exe or larp-nerr.exe first.")) << name;
  }
  EXPECT_EQ(call("larp_config_get", R"({"installId":"x"})"), reply::failure("NOT_FOUND", "Game install `x` was not found."));
  EXPECT_TRUE(opened.empty());
}

TEST_F(LarpCommands, SavingUnderTheRevisionGuard) {
  choose_vad_iror((larp / "larp.exe").string());
  const auto first = view();
  EXPECT_EQ(member(first, {"root"}), compact(json::JsonValue(larp.string())));
  EXPECT_EQ(member(first, {"gameDirectory"}), "null");
  EXPECT_EQ(member(first, {"documents", "0", "file"}), R"("options")");
  EXPECT_EQ(member(first, {"documents", "0", "exists"}), "true");
  const std::string revision = member(first, {"documents", "0", "revision"});

  const auto save = [&](std::string_view rev, std::string_view values) {
    return call("larp_config_save", fmt::format(R"({{"installId":"i1","change":{{"file":"options","revision":{},"values":{}}}}})",
                                                rev, values));
  };
  // Edited on disk since it was read: refused, the document byte for byte as it was.
  core::test::write_file(larp / "options.ini", "frame_rate = 30\n");
  EXPECT_EQ(save(revision, R"({"frame_rate":"60"})"),
            reply::failure("CONFLICT", "LARP settings changed on disk. Reload before saving."));
  EXPECT_EQ(core::test::read_file(larp / "options.ini"), "frame_rate = 30\n");

  // Refused before the launcher's files are read: a job runs, the game runs.
  const std::string fresh = member(view(), {"documents", "0", "revision"});
  backend->running_jobs.store(1);
  EXPECT_EQ(save(fresh, R"({"frame_rate":"60"})"), reply::failure("CONFLICT", "Wait until the running operation finishes."));
  EXPECT_EQ(call("larp_config_save", R"({"installId":"x","change":{"file":"options","revision":"r","values":{}}})"),
            reply::failure("CONFLICT", "Wait until the running operation finishes."));
  backend->running_jobs.store(0);
  game->running.insert("i1");
  EXPECT_EQ(save(R"("stale")", R"({"nothing":"1"})"),
            reply::failure("GAME_RUNNING", "GTA VI is running. Close the game first, then try again."));
  EXPECT_EQ(member(view(), {"documents", "0", "revision"}), fresh);  // reading goes on while the game runs
  game->running.clear();
  EXPECT_EQ(save(fresh, R"({"nothing":"1"})"), reply::failure("VALIDATION", "Unknown LARP setting: nothing"));

  const auto saved = save(fresh, R"({"frame_rate":"60"})");
  EXPECT_NE(member(saved, {"documents", "0", "revision"}), fresh) << saved;
  EXPECT_NE(core::test::read_file(larp / "options.ini").find("60"), std::string::npos);
  EXPECT_EQ(core::test::read_file(larp / "options.ini.qv6-backup"), "frame_rate = 30\n");

  // The argument reader: unknown keys, values of other types and other documents' names.
  const std::string refused = R"({"ok":false,"error":"invalid args `change` for command `larp_config_save`: )";
  for (const auto* bad : {R"({"file":"options","revision":"r","values":{},"extra":1})",
                          R"({"file":"options","revision":"r","values":{"frame_rate":60}})",
                          R"({"file":"Options","revision":"r","values":{}})", R"({"file":"options","values":{}})"}) {
    const auto reply = call("larp_config_save", fmt::format(R"({{"installId":"i1","change":{}}})", bad));
    EXPECT_TRUE(reply.starts_with(refused)) << reply;
  }
  EXPECT_EQ(call("larp_config_save", R"({"installId":"i1","change":{"file":"options","revision":"r","values":{},"extra":1}})"),
            R"({"ok":false,"error":"invalid args `change` for command `larp_config_save`: )"
            R"(unknown field `extra`, expected one of `file`, `revision`, `values`"})");
}

TEST_F(LarpCommands, OpeningTheLaunchersOwnFoldersOnly) {
  choose_vad_iror((larp / "larp.exe").string());
  EXPECT_EQ(call("larp_folder_open", R"({"installId":"i1","folder":"Logs"})"),
            reply::failure("VALIDATION", "Unknown LARP folder"));
  EXPECT_FALSE(fs::exists(larp / "logs"));
  EXPECT_EQ(call("larp_folder_open", R"({"installId":"i1","folder":"logs"})"), reply::ok("null"));
  EXPECT_TRUE(fs::is_directory(larp / "logs"));
  EXPECT_EQ(call("larp_folder_open", R"({"installId":"i1","folder":"root"})"), reply::ok("null"));
  // Opening goes on while a job or the game runs.
  backend->running_jobs.store(1);
  game->running.insert("i1");
  EXPECT_EQ(call("larp_folder_open", R"({"installId":"i1","folder":"data"})"), reply::ok("null"));
  backend->running_jobs.store(0);
  game->running.clear();
  EXPECT_EQ(opened, (std::vector<std::string>{file_uri_of(larp / "logs"), file_uri_of(larp), file_uri_of(larp / "data")}));
  opened.clear();

  // A resolved path that is a file: nothing is opened.
  fs::remove_all(larp / "logs");
  core::test::write_file(larp / "logs", "not a folder");
  EXPECT_TRUE(call("larp_folder_open", R"({"installId":"i1","folder":"logs"})").starts_with(R"({"ok":false,"error":{"code":"VALIDATION")"));
  EXPECT_TRUE(opened.empty());
  // A distribution reached through a link: its resolved root is opened as it is, and the folders
  // below it are those of that root.
  const fs::path real = fs::canonical(dir.path()) / "elsewhere";
  fs::rename(larp, real);
  fs::create_directory_symlink(real, larp);
  for (const auto* folder : {"root", "data"}) {
    EXPECT_EQ(call("larp_folder_open", fmt::format(R"({{"installId":"i1","folder":"{}"}})", folder)), reply::ok("null"))
        << folder;
  }
  EXPECT_EQ(opened, (std::vector<std::string>{file_uri_of(real), file_uri_of(real / "data")}));
}

// The folders of the larp-nerr launcher come from its preferences in the local application data
// folder of the game's Wine prefix, wherever they name an existing folder.
class LarpNerrCommands : public LaunchSetupCommands {
 protected:
  void SetUp() override {
    const fs::path base = fs::canonical(dir.path());
    prefix = base / "pfx";
    local = prefix / "drive_c/users/steamuser/AppData/Local";
    fs::create_directories(local);
    game::LinuxEnvConfig config;
    config.home = base;
    config.wine_prefix = prefix;
    config.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    games = std::make_shared<game::GameService>(std::make_shared<game::LinuxSystemEnv>(config), nullptr,
                                                std::make_shared<game::PosixProcessLauncher>(game::PosixLauncherConfig{}));
    LaunchSetupCommands::SetUp();
    larp = base / "larp";
    core::test::write_file(larp / "larp.exe", "MZ");
    core::test::write_file(larp / "larp-nerr.exe", "MZ");
    bind(launcher("quorvel/vad-iror", "vad1", "1.0.0", "VAD-IROR", R"({"program":{"fileNames":["larp.exe","larp-nerr.exe"]}})"),
         (larp / "larp-nerr.exe").string());
  }
  std::string view() { return call("larp_config_get", R"({"installId":"i1"})"); }

  fs::path prefix;
  fs::path local;
  fs::path larp;
};

TEST_F(LarpNerrCommands, DataAndCacheFoldersFromThePreferencesOfThePrefix) {
  const fs::path data = fs::canonical(dir.path()) / "Saved" / "larp data";
  fs::create_directories(data);
  core::test::write_file(local / "larp-nerr/launcher.ini", "data_dir=" + data.string() + "\ncache_dir=relative\n");
  EXPECT_EQ(call("larp_folder_open", R"({"installId":"i1","folder":"data"})"), reply::ok("null"));
  EXPECT_EQ(call("larp_folder_open", R"({"installId":"i1","folder":"cache"})"), reply::ok("null"));
  EXPECT_EQ(opened, (std::vector<std::string>{file_uri_of(data), file_uri_of(larp / "cache")}));
  EXPECT_EQ(member(view(), {"documents", "0", "path"}), compact(json::JsonValue((data / "7952987A/settings.ini").string())));
}

// The launcher runs under Wine and writes its folders as Windows paths of its prefix: "C:\..." below
// the prefix's drive_c, "Z:\..." for the whole file system (each backslash written twice, as the
// file escapes it). They are looked up as Wine looks them up, without regard to letter case.
TEST_F(LarpNerrCommands, DataAndCacheFoldersWrittenAsWindowsPathsOfThePrefix) {
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
  fs::create_directory_symlink("/", prefix / "dosdevices/z:");
  const fs::path data = prefix / "drive_c/Saved/LARP Data";
  const fs::path cache = fs::canonical(dir.path()) / "larp cache";
  fs::create_directories(data);
  fs::create_directories(cache);
  std::string cache_text = "Z:";
  for (const auto& part : cache.relative_path()) cache_text += "\\\\" + part.string();
  core::test::write_file(local / "larp-nerr/launcher.ini",
                         "data_dir=C:\\\\saved\\\\larp data\ncache_dir=" + cache_text + "\n");
  EXPECT_EQ(call("larp_folder_open", R"({"installId":"i1","folder":"data"})"), reply::ok("null"));
  EXPECT_EQ(call("larp_folder_open", R"({"installId":"i1","folder":"cache"})"), reply::ok("null"));
  EXPECT_EQ(opened, (std::vector<std::string>{file_uri_of(data), file_uri_of(cache)}));
  EXPECT_EQ(member(view(), {"documents", "0", "path"}), compact(json::JsonValue((data / "7952987A/settings.ini").string())));
}

TEST_F(LarpCommands, SynchronisingTheGameDirectory) {
  choose_vad_iror((larp / "larp.exe").string());
  const std::string revision = member(view(), {"gameDirectoryRevision"});
  const auto sync = [&](std::string_view rev) {
    return call("larp_game_directory_sync", fmt::format(R"({{"installId":"i1","revision":{}}})", rev));
  };
  backend->running_jobs.store(1);
  EXPECT_EQ(sync(revision), reply::failure("CONFLICT", "Wait until the running operation finishes."));
  backend->running_jobs.store(0);
  game->running.insert("i1");
  EXPECT_EQ(sync(revision), reply::failure("GAME_RUNNING", "GTA VI is running. Close the game first, then try again."));
  game->running.clear();
  EXPECT_FALSE(fs::exists(larp / "game-dir.txt"));

  // The launcher starts its own game program from the folder: the definition's is not enough.
  EXPECT_EQ(sync(revision), reply::failure("VALIDATION", "The selected game executable is missing."));
  EXPECT_FALSE(fs::exists(larp / "game-dir.txt"));
  core::test::write_file(game_install.root / "game_scarlett_master.exe", "MZ");

  // The game folder as the launcher under Wine names it, and a line feed.
  std::string wine = "Z:";
  for (const auto& part : fs::canonical(game_install.root).relative_path()) wine += "\\" + part.string();
  const auto synced = sync(revision);
  EXPECT_EQ(member(synced, {"gameDirectory"}), compact(json::JsonValue(wine)));
  EXPECT_EQ(core::test::read_file(larp / "game-dir.txt"), wine + "\n");
  EXPECT_FALSE(fs::exists(larp / "game-dir.txt.qv6-backup"));  // there was nothing to keep
  const std::string second = member(synced, {"gameDirectoryRevision"});
  EXPECT_EQ(second, compact(json::JsonValue(game::larp_file_revision(larp / "game-dir.txt", wine + "\n"))));

  // The old revision is stale: nothing written.
  EXPECT_EQ(sync(revision), reply::failure("CONFLICT", "game-dir.txt changed. Reload before synchronizing."));
  // Written again with the new one, the backup made once and kept.
  core::test::write_file(larp / "game-dir.txt", "C:\\Games\\GTA VI\n");
  const std::string edited = member(view(), {"gameDirectoryRevision"});
  ASSERT_TRUE(sync(edited).starts_with(R"({"ok":true)"));
  EXPECT_EQ(core::test::read_file(larp / "game-dir.txt.qv6-backup"), "C:\\Games\\GTA VI\n");
  ASSERT_TRUE(sync(member(view(), {"gameDirectoryRevision"})).starts_with(R"({"ok":true)"));
  EXPECT_EQ(core::test::read_file(larp / "game-dir.txt.qv6-backup"), "C:\\Games\\GTA VI\n");
  EXPECT_EQ(core::test::read_file(larp / "game-dir.txt"), wine + "\n");

  // A game folder without the game's program.
  fs::remove(game_install.root / "game_scarlett_master.exe");
  EXPECT_EQ(sync(member(view(), {"gameDirectoryRevision"})),
            reply::failure("VALIDATION", "The selected game executable is missing."));
  EXPECT_EQ(core::test::read_file(larp / "game-dir.txt"), wine + "\n");
}

}  // namespace
}  // namespace qv::commands
