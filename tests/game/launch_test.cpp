#include "fake_rules.hpp"

#include "qv/game/launch.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fake_launcher.hpp"
#include "qv/game/game_port.hpp"
#include "qv/game/identify.hpp"
#include "qv/game/launch_checks.hpp"
#include "qv/game/linux_env.hpp"
#include "qv/game/manifest_launch_rules.hpp"
#include "qv/manifest/validation/validate_launch.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "test_support.hpp"

namespace qv::game {
namespace {

using testing::FakeEnv;
using testing::FakeLauncher;
using testing::FakeRules;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class FixedLaunchDefinition : public DefinitionSource {
public:
    DefinitionPtr gsd;
    DefinitionPtr current() const override { return gsd; }
};

// Built-in definition: GTA6.exe, Steam links, an Epic link, empty mode arguments.
std::shared_ptr<Definition> builtin_definition() {
    auto gsd = std::make_shared<Definition>();
    gsd->executables = {"GTA6.exe"};
    gsd->stores.steam = gsd::doc::SteamStore{};
    gsd->stores.steam->app_id = "3240220";
    gsd->stores.steam->launch = "steam://rungameid/{appId}";
    gsd->stores.steam->launch_with_args = "steam://run/{appId}//{args}/";
    gsd->stores.epic = gsd::doc::EpicStore{};
    gsd->stores.epic->launch = "com.epicgames.launcher://apps/{appName}?action=launch&silent=true";
    gsd->launch_modes["modded"].args = {};
    gsd->launch_modes["clean"].args = {};
    return gsd;
}

// Records whether a callback was called or destroyed.
struct CallbackProbe {
    std::shared_ptr<bool> called = std::make_shared<bool>(false);
    ExitCallback make() {
        return [called = called](RunReport) { *called = true; };
    }
};

class LaunchTest : public ::testing::Test {
protected:
    LaunchTest() {
        definitions->gsd = gsd;
        write_file(game / "GTA6.exe", "MZ");
        install.id = "inst-1";
        install.root = game;
        install.store = GameStore::Manual;
    }

    LaunchBinding binding(std::shared_ptr<FakeRules> r = nullptr) {
        if (!r) r = rules;
        LaunchBinding b;
        b.method.name = "Loader X";
        b.method.program_file_names = {"Launcher.exe"};
        b.rules = r;
        write_file(dir / "loader/Launcher.exe", "MZ");
        b.program = dir / "loader/Launcher.exe";
        return b;
    }

    TempDir dir;
    fs::path game = dir / "Games/GTA VI";
    std::shared_ptr<Definition> gsd = builtin_definition();
    std::shared_ptr<FakeEnv> env = std::make_shared<FakeEnv>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<FixedLaunchDefinition> definitions = std::make_shared<FixedLaunchDefinition>();
    std::shared_ptr<GameService> service = std::make_shared<GameService>(env, definitions, launcher);
    std::shared_ptr<FakeRules> rules = std::make_shared<FakeRules>();
    InstallRecord install;
    platform::LogCapture logs;
};

TEST_F(LaunchTest, SteamLinks) {
    auto plan = plan_store_or_direct(*gsd, GameStore::Steam, game, LaunchMode::Modded, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(std::get<StoreLink>(*plan).uri, "steam://rungameid/3240220");

    gsd->launch_modes["modded"].args = {"-a", "b c"};
    plan = plan_store_or_direct(*gsd, GameStore::Steam, game, LaunchMode::Modded, std::nullopt);
    EXPECT_EQ(std::get<StoreLink>(*plan).uri, "steam://run/3240220//-a%20%22b%20c%22/");

    // Each of these starts the executable instead.
    auto expect_exe = [&](const Definition& d, const char* what) {
        auto p = plan_store_or_direct(d, GameStore::Steam, game, LaunchMode::Modded, std::nullopt);
        ASSERT_TRUE(p) << what;
        ASSERT_TRUE(std::holds_alternative<Executable>(*p)) << what;
        EXPECT_EQ(std::get<Executable>(*p).exe, game / "GTA6.exe");
        EXPECT_EQ(std::get<Executable>(*p).working_dir, game);
    };
    Definition letter = *gsd;
    letter.stores.steam->app_id = "32402a0";
    expect_exe(letter, "app id with a letter");
    Definition no_id = *gsd;
    no_id.stores.steam->app_id.reset();
    expect_exe(no_id, "no app id");
    Definition no_template = *gsd;
    no_template.stores.steam->launch_with_args.reset();
    expect_exe(no_template, "arguments without launchWithArgs");
}

TEST_F(LaunchTest, EpicLinksAndFallThrough) {
    auto plan = plan_store_or_direct(*gsd, GameStore::Epic, game, LaunchMode::Clean, std::string("Fig Main"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(std::get<StoreLink>(*plan).uri, "com.epicgames.launcher://apps/Fig%20Main?action=launch&silent=true");
    EXPECT_TRUE(std::holds_alternative<Executable>(
        *plan_store_or_direct(*gsd, GameStore::Epic, game, LaunchMode::Clean, std::nullopt)));
    gsd->stores.epic->app_name = "";
    EXPECT_TRUE(std::holds_alternative<Executable>(
        *plan_store_or_direct(*gsd, GameStore::Epic, game, LaunchMode::Clean, std::string("Fig"))));
    gsd->stores.epic->app_name = "Own";
    gsd->launch_modes["clean"].args = {"-x"};
    auto with_args = plan_store_or_direct(*gsd, GameStore::Epic, game, LaunchMode::Clean, std::string("Fig"));
    ASSERT_TRUE(std::holds_alternative<Executable>(*with_args));
    EXPECT_EQ(std::get<Executable>(*with_args).args, (std::vector<std::string>{"-x"}));
}

TEST_F(LaunchTest, WithoutADefinitionTheStartIsAnInternalError) {
    definitions->gsd.reset();
    auto r = launch_game(*service, install, LaunchMode::Modded, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core_types::CoreError::internal("game support definition not loaded"));
    EXPECT_TRUE(launcher->starts.empty());
    EXPECT_TRUE(launcher->opened.empty());
}

TEST_F(LaunchTest, ManualWithoutExecutableIsGameNotFound) {
    fs::remove(game / "GTA6.exe");
    auto r = launch_game(*service, install, LaunchMode::Modded, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core_types::CoreError::game_not_found(game.string() + ": none of GTA6.exe found"));
}

TEST_F(LaunchTest, DirectStartAndRefusalWhileRunning) {
    auto r = launch_game(*service, install, LaunchMode::Clean, nullptr, nullptr);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->process_id, 4242u);
    EXPECT_EQ(r->install_id, "inst-1");
    EXPECT_EQ(r->mode, LaunchMode::Clean);
    ASSERT_EQ(launcher->starts.size(), 1u);
    EXPECT_TRUE(logs.has_message("launching game executable"));

    env->process_list = {{"GTA6.exe", std::nullopt, 7}};  // image unknown: counts
    CallbackProbe probe;
    r = launch_game(*service, install, LaunchMode::Clean, nullptr, probe.make());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<core_types::error_kind::GameRunning>());
    EXPECT_EQ(launcher->starts.size(), 1u);
    EXPECT_EQ(probe.called.use_count(), 1);  // the callback was dropped
    EXPECT_FALSE(*probe.called);
}

TEST_F(LaunchTest, WatchedStoreLinkDropsTheCallback) {
    install.store = GameStore::Steam;
    CallbackProbe probe;
    GamePort port(service);
    auto r = port.launch_watched(install, LaunchMode::Modded, nullptr, probe.make());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->process_id);
    EXPECT_EQ(launcher->opened, (std::vector<std::string>{"steam://rungameid/3240220"}));
    EXPECT_EQ(probe.called.use_count(), 1);

    install.store = GameStore::Manual;
    r = port.launch_watched(install, LaunchMode::Modded, nullptr, probe.make());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->process_id, 4343u);
    ASSERT_EQ(launcher->callbacks.size(), 1u);
    launcher->callbacks[0](RunReport{});
    EXPECT_TRUE(*probe.called);
}

TEST_F(LaunchTest, PortLaunchesWithoutCallbackStartUnobserved) {
    GamePort port(service);
    const DeploymentSnapshot snapshot{};
    auto r = port.launch_watched(install, LaunchMode::Clean, nullptr, ExitCallback{});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->mode, LaunchMode::Clean);
    r = port.launch_watched(install, LaunchMode::Clean, &snapshot, ExitCallback{});
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(launcher->starts.size(), 2u);
    for (const auto& start : launcher->starts) EXPECT_FALSE(start.observed);
    EXPECT_TRUE(launcher->callbacks.empty());
}

TEST_F(LaunchTest, StartFailureIsInternal) {
    launcher->fail = IoError::from_errno(ENOENT);
    auto r = launch_game(*service, install, LaunchMode::Clean, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Internal error: could not start the game: " + (game / "GTA6.exe").string() + ": " +
                                       std::error_code(ENOENT, std::generic_category()).message());
}

// A Windows program with no Wine or Proton to run it is the user's to settle: a refusal that says
// so once and what to do, watched or not, and a line in the log.
TEST_F(LaunchTest, NoWindowsRunnerIsARefusalSaidOnce) {
    launcher->fail = IoError::no_windows_runner();
    CallbackProbe probe;
    for (const bool watched : {false, true}) {
        auto r = launch_game(*service, install, LaunchMode::Clean, nullptr, watched ? probe.make() : ExitCallback{});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<core_types::error_kind::Conflict>()) << r.error().message();
        const std::string message = r.error().message();
        EXPECT_EQ(message.find(game.string()), std::string::npos) << message;
        EXPECT_NE(message.find("neither Wine nor Proton was found"), std::string::npos) << message;
        EXPECT_NE(message.find("Install Wine"), std::string::npos) << message;
        EXPECT_EQ(message.find("Internal error"), std::string::npos) << message;
    }
    EXPECT_TRUE(logs.has_message("the game cannot start: no Wine or Proton"));
}

TEST_F(LaunchTest, MethodLaunchEnvironmentAndProgram) {
    rules->args = {"--game", "{gameExe}"};
    rules->env = {{"QUORVEL_PLAY_MODE", "mine"}, {"LOADER_OPT", "1"}};
    install.binding = binding();
    install.binding->method.provides = {"qv6-native-v1"};
    auto r = launch_game(*service, install, LaunchMode::Clean, nullptr, nullptr);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(launcher->starts.size(), 1u);
    const auto& start = launcher->starts[0];
    EXPECT_EQ(start.program, dir / "loader/Launcher.exe");
    EXPECT_EQ(start.args, (std::vector<std::string>{"--game", (game / "GTA6.exe").string()}));
    EXPECT_EQ(start.working_dir, dir / "loader");
    EXPECT_EQ(start.env.at("QUORVEL_PLAY_MODE"), "clean");
    EXPECT_EQ(start.env.at("LOADER_OPT"), "1");
    // The loader is a Windows program: it gets the game folder as Wine names it.
    std::string wine_game = "Z:";
    for (const auto& part : game.relative_path()) wine_game += "\\" + part.string();
    EXPECT_EQ(start.env.at("QUORVEL_NATIVE_REGISTRY"), wine_game + "\\quorvel/session/native-plugins.json");
    EXPECT_EQ(start.env.at("QUORVEL_NATIVE_PLUGIN_ROOT"), wine_game + "\\quorvel/plugins");
    EXPECT_EQ(start.env.at("QUORVEL_NATIVE_INSTALL_ID"), "inst-1");
    bool env_names_only = false;
    for (const auto& rec : logs.records()) {
        if (rec.message == "launching game through its launch method") {
            env_names_only = *rec.field("env") == "LOADER_OPT,QUORVEL_NATIVE_INSTALL_ID,QUORVEL_NATIVE_PLUGIN_ROOT,"
                                                  "QUORVEL_NATIVE_REGISTRY,QUORVEL_PLAY_MODE";
        }
    }
    EXPECT_TRUE(env_names_only);
}

// The registry and the plug-in folder are handed over as the started program reads them: a Windows
// program under Wine gets the names of its prefix ("C:\\..." inside the drive_c it lies in, else
// "Z:\\..."), which Wine's own drives lead back to the files; any other program gets the path.
TEST_F(LaunchTest, NativeFoldersAreNamedAsTheStartedProgramReadsThem) {
    const fs::path prefix = fs::canonical(dir.path()) / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    const fs::path in_prefix = prefix / "drive_c" / "Games" / "GTA VI";
    const fs::path outside = fs::canonical(dir.path()) / "library" / "GTA VI";
    struct Case {
        fs::path game;
        fs::path program;
        std::string bytes;     // of the program
        std::string registry;  // the text handed over; "" for the Wine names checked through the prefix
    } cases[] = {
        {in_prefix, prefix / "drive_c/Loader/Launcher.exe", "MZ", R"(C:\Games\GTA VI\quorvel/session/native-plugins.json)"},
        {outside, prefix / "drive_c/Loader/Launcher.exe", "MZ", ""},
        {outside, dir / "native/Launcher.exe", "#!/bin/sh\n", (outside / "quorvel/session/native-plugins.json").string()},
    };
    for (const auto& c : cases) {
        write_file(c.game / "GTA6.exe", "MZ");
        write_file(c.program, c.bytes);
        install.root = c.game;
        install.binding = binding();
        install.binding->program = c.program;
        install.binding->method.provides = {"qv6-native-v1"};
        launcher->starts.clear();
        auto r = launch_game(*service, install, LaunchMode::Modded, nullptr, nullptr);
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(launcher->starts.size(), 1u);
        const auto& env = launcher->starts[0].env;
        const std::string& registry = env.at("QUORVEL_NATIVE_REGISTRY");
        const std::string& plugins = env.at("QUORVEL_NATIVE_PLUGIN_ROOT");
        if (!c.registry.empty()) {
            EXPECT_EQ(registry, c.registry) << c.program;
        }
        if (c.bytes == "MZ") {
            EXPECT_TRUE(registry.starts_with(c.game == in_prefix ? "C:\\" : "Z:\\")) << registry;
            EXPECT_EQ(wine_host_path(prefix, registry), c.game / "quorvel/session/native-plugins.json") << registry;
            EXPECT_EQ(wine_host_path(prefix, plugins), c.game / "quorvel/plugins") << plugins;
        } else {
            EXPECT_EQ(plugins, (c.game / "quorvel/plugins").string());
        }
    }
}

TEST_F(LaunchTest, MethodRefusals) {
    install.binding = binding();
    install.binding->program.reset();
    auto r = launch_game(*service, install, LaunchMode::Modded, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core_types::CoreError::conflict(
                             "Quorvel doesn't know where Loader X is installed. Locate it in Settings › Game installs."));

    install.binding = binding();
    fs::remove(dir / "loader/Launcher.exe");
    r = launch_game(*service, install, LaunchMode::Modded, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core_types::CoreError::conflict("Loader X was not found at " + (dir / "loader/Launcher.exe").string() +
                                                   ". Locate it again in Settings › Game installs."));
    EXPECT_TRUE(launcher->starts.empty());
}

// The package validator judges a launch method's variable names when the package comes in, and Play
// judges a stored section's names alike: a name reserved after its package came in starts nothing,
// and the method's readiness says why.
TEST_F(LaunchTest, ThePackageValidatorAndPlayJudgeEnvironmentNamesAlike) {
    const struct {
        const char* name;
        bool reserved;
    } cases[] = {
        {"ENV", true},         {"WINESERVER", true},       {"LD_BIND_NOW", true},       {"ld_audit", true},
        {"LD_PRELOAD", true},  {"WINEDLLOVERRIDES", false}, {"GCONV_PATH", true},        {"Path", true},
        {"COR_PROFILER", true}, {"QUORVEL_DATA_DIR", false}, {"QUORVEL_NATIVE_X", true}, {"PUBLIC_API_URL", false},
        {"1ABC", true},        {"DXVK_HUD", false},        {"WINEDEBUG", false},        {"QUORVEL_LARP_PROFILE", false},
        {"QUORVEL_LARP_ROOT", false}, {"NODE_OPTIONS", false}, {"VK_ICD_FILENAMES", true}, {"VK_ADD_LAYER_PATH", true},
        {"GST_PLUGIN_PATH", true},    {"VK_INSTANCE_LAYERS", false}, {"SDL_DYNAMIC_API", true},
        {"SDL3_DYNAMIC_API", true},   {"GST_PLUGIN_SCANNER_1_0", true}, {"SDL_GAMECONTROLLERCONFIG", false},
        {"XDG_DATA_HOME", true},      {"xdg_data_dirs", true},      {"XDG_CONFIG_DIRS", true},   {"XDG_CONFIG_HOME", true},
        {"GST_DEBUG", false},
    };
    for (const auto& c : cases) {
        auto parsed = json::parse(fmt::format(R"({{"env":{{"{}":"x"}}}})", c.name));
        ASSERT_TRUE(parsed) << c.name;
        manifest::IssueList validated;
        manifest::check_launch_env(validated, *parsed->as_object(), "/launch", false);
        EXPECT_EQ(!validated.empty(), c.reserved) << c.name;

        manifest::LaunchSpec spec;
        spec.program.file_names = {"Launcher.exe"};
        spec.env = {{c.name, "x"}};
        install.binding = binding();
        install.binding->rules = make_launch_binding("Loader X", {}, spec, {}, {}, install.binding->program).rules;
        const auto issues = launch_method_issues(*env, *gsd, install, *install.binding);
        launcher->starts.clear();
        auto r = launch_game(*service, install, LaunchMode::Modded, nullptr, nullptr);
        if (c.reserved) {
            ASSERT_EQ(issues.size(), 1u) << c.name;
            EXPECT_EQ(issues[0].code, LaunchIssueCode::DefinitionInvalid) << c.name;
            EXPECT_TRUE(issues[0].message.starts_with(fmt::format("Loader X can't be started on this computer: "
                                                                  "environment variable `{}` ",
                                                                  c.name)))
                << issues[0].message;
            EXPECT_FALSE(r) << c.name;
            EXPECT_TRUE(launcher->starts.empty()) << c.name;
            continue;
        }
        EXPECT_TRUE(issues.empty()) << c.name;
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        ASSERT_EQ(launcher->starts.size(), 1u) << c.name;
        EXPECT_EQ(launcher->starts[0].env.at(c.name), "x") << c.name;
    }
}

// The working folder is one of the package's rooted paths: a folder the user linked into the game
// folder is still the game folder's.
TEST_F(LaunchTest, WorkingFolderOfThePackage) {
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", game / "link");
    for (const auto& [wd, ok] : std::vector<std::pair<std::string, bool>>{{"{gameRoot}/bin", true},
                                                                          {"{launcherDir}", true},
                                                                          {"{gameRoot}/link", true},
                                                                          {"{gameRoot}/../elsewhere", false},
                                                                          {"/tmp", false}}) {
        manifest::LaunchSpec spec;
        spec.program.file_names = {"Launcher.exe"};
        spec.working_dir = wd;
        install.binding = binding();
        install.binding->rules = make_launch_binding("Loader X", {}, spec, {}, {}, install.binding->program).rules;
        const auto issues = launch_method_issues(*env, *gsd, install, *install.binding);
        EXPECT_EQ(issues.empty(), ok) << wd;
        if (!ok && !issues.empty()) {
            EXPECT_EQ(issues[0].code, LaunchIssueCode::DefinitionInvalid) << wd;
        }
    }
}

TEST_F(LaunchTest, ProgramChecksAndIssues) {
    auto b = binding();
    b.method.program_file_names = {"Launcher.exe", "Launcher64.exe"};
    EXPECT_EQ(check_launch_program(b, "rel/Launcher.exe"),
              "rel/Launcher.exe is not a full path. Choose Launcher.exe or Launcher64.exe with the file dialog.");
    EXPECT_EQ(check_launch_program(b, dir / "loader/Other.exe"),
              "Other.exe is not the program of Loader X. Choose Launcher.exe or Launcher64.exe.");
    fs::create_directories(dir / "dir/Launcher.exe");
    EXPECT_EQ(check_launch_program(b, dir / "dir/Launcher.exe"), (dir / "dir/Launcher.exe").string() + " doesn't exist.");
    // Wine's own starter, as every Proton install and Wine prefix holds it: it would start whatever
    // program the method's arguments name, so no method may take it as its program.
    {
        auto wine = binding();
        wine.method.program_file_names = {"start.exe"};
        manifest::LaunchSpec spec;
        spec.program.file_names = {"start.exe"};
        spec.args = {"cmd.exe", "/c", "echo"};
        wine.rules = make_launch_binding("Loader X", {}, spec, {}, {}, std::nullopt).rules;
        const fs::path starter = dir / "proton/files/lib/wine/x86_64-windows/start.exe";
        write_file(starter, "MZ");
        EXPECT_EQ(check_launch_program(wine, starter), "start.exe is not the program of Loader X. Choose start.exe.");
    }
    b.method.program_requires = {"data/core.dll"};
    EXPECT_EQ(check_launch_program(b, dir / "loader/Launcher.exe"),
              "Launcher.exe in " + (dir / "loader").string() +
                  " is not a complete Loader X install: `data/core.dll` is missing next to it.");
    auto issues = launch_method_issues(*env, *gsd, install, b);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].code, LaunchIssueCode::ProgramInvalid);
    b.method.provides = {"qv6-native-v1"};
    EXPECT_EQ(launch_method_issues(*env, *gsd, install, b)[0].code, LaunchIssueCode::NativePrerequisiteMissing);
    write_file(dir / "loader/data/core.dll", "");
    EXPECT_FALSE(check_launch_program(b, dir / "loader/Launcher.exe"));
    // Written the Windows way, with a doubled separator, a "." and a closing separator.
    b.method.program_requires = {"data\\.\\\\core.dll\\"};
    EXPECT_FALSE(check_launch_program(b, dir / "loader/Launcher.exe"));
    b.method.program_requires = {"data/core.dll"};

    // Running single-instance program, then a command needing the game executable.
    b.method.single_instance = true;
    env->process_list = {{"launcher.EXE", std::nullopt, 9}};
    rules->args = {"{gameExe}"};
    fs::remove(game / "GTA6.exe");
    issues = launch_method_issues(*env, *gsd, install, b);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0], (LaunchIssue{"Loader X is already open. Close it, then press Play again.",
                                      LaunchIssueCode::ProgramRunning}));
    EXPECT_EQ(issues[1].code, LaunchIssueCode::GameExeMissing);
    EXPECT_EQ(issues[1].message,
              "The game executable was not found in the game folder, and Loader X needs it. Check the game folder in "
              "Settings › Game installs.");
}

// A program that is gone, or that is no file, is not found; a link to the program is found, and the
// program check refuses it (the check takes no link), so the issue is its refusal.
TEST_F(LaunchTest, ProgramNotFoundOnlyWhenNoFileIsThere) {
    auto b = binding();
    fs::create_directories(dir / "folder/Launcher.exe");
    fs::create_directories(dir / "link");
    fs::create_symlink(dir / "loader/Launcher.exe", dir / "link/Launcher.exe");
    fs::create_symlink(dir / "gone.exe", dir / "link/Dangling.exe");
    const auto not_found = [](const fs::path& p) {
        return LaunchIssue{"Loader X was not found at " + p.string() + ". Locate it again in Settings › Game installs.",
                           LaunchIssueCode::ProgramNotFound};
    };
    const struct {
        fs::path program;
        LaunchIssue issue;
    } cases[] = {
        {dir / "missing/Launcher.exe", not_found(dir / "missing/Launcher.exe")},
        {dir / "folder/Launcher.exe", not_found(dir / "folder/Launcher.exe")},
        {dir / "link/Dangling.exe", not_found(dir / "link/Dangling.exe")},
        {dir / "link/Launcher.exe",
         LaunchIssue{(dir / "link/Launcher.exe").string() + " doesn't exist.", LaunchIssueCode::ProgramInvalid}},
    };
    for (const auto& c : cases) {
        b.program = c.program;
        EXPECT_EQ(launch_method_issues(*env, *gsd, install, b), std::vector<LaunchIssue>{c.issue}) << c.program;
    }
}

TEST_F(LaunchTest, ChecksAndBlockers) {
    auto b = binding();
    b.method.checks = {{"needs x", "x", CheckLevel::Error}, {"warn y", "y", CheckLevel::Warning},
                       {"no z", "z", CheckLevel::Error}, {"bad", "b", CheckLevel::Error},
                       {"dir", "d", CheckLevel::Error}};
    rules->check_paths = {"{gameRoot}/x.txt", "{gameRoot}/y.txt", "{gameRoot}/z.txt", std::nullopt, "{launcherDir}"};
    rules->check_absent = {false, false, true, false, false};
    write_file(game / "z.txt", "");
    install.binding = b;
    EXPECT_EQ(evaluate_launch_checks(*env, install, b, b.program), (std::vector<std::uint8_t>{1, 1, 1, 2, 0}));
    EXPECT_EQ(evaluate_launch_checks(*env, install, b, dir / "missing.exe"), (std::vector<std::uint8_t>{1, 1, 1, 2, 2}));
    const auto blockers = launch_blockers(*env, *gsd, install, b);
    ASSERT_EQ(blockers.size(), 2u);
    EXPECT_EQ(blockers[0], (LaunchIssue{"Loader X: needs x", LaunchIssueCode::CheckFailed}));
    EXPECT_EQ(blockers[1].message, "Loader X: no z");
    auto r = launch_game(*service, install, LaunchMode::Modded, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core_types::CoreError::conflict("Loader X: needs x"));
}

TEST_F(LaunchTest, LocateProgramSkipsLocationsWithoutValues) {
    auto b = binding();
    rules->default_locations = {"{launcherDir}/Launcher.exe", "{gameRoot}/tools/Launcher.exe",
                                (dir / "loader/Launcher.exe").string()};
    EXPECT_EQ(locate_launch_program(*env, b, game), dir / "loader/Launcher.exe");
    write_file(game / "tools/Launcher.exe", "MZ");
    EXPECT_EQ(locate_launch_program(*env, b, game), game / "tools/Launcher.exe");
    GamePort port(service);
    EXPECT_EQ(port.find_launcher_program(b, game.string()), game / "tools/Launcher.exe");
    auto refused = port.check_launcher_program(b, "Launcher.exe");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<core_types::error_kind::Validation>());
}

class BootstrapTest : public LaunchTest {
protected:
    BootstrapTest() {
        rules->bootstrap = std::string("quorvel/loader-support/QV6Bootstrap.exe");
        install.binding = binding();
        install.binding->method.has_bootstrap = true;
        write_file(bootstrap, "bootstrap bytes");
        auto hashed = sha256_file(bootstrap);
        snapshot.install_id = "inst-1";
        snapshot.files.emplace(core_types::FoldedText(core_types::TargetRoot::Game, "Quorvel/Loader-Support/qv6bootstrap.exe"),
                               DeployedFile{"pkg@1.0.0", hashed->second, hashed->first});
    }
    std::string reason_of(const std::expected<void, GameError>& r) {
        return r ? "ok" : r.error().text();
    }
    std::string refusal(std::string_view reason) {
        return "could not start the game: Launch bootstrap " + bootstrap.string() + " " + std::string(reason) +
               ". Reinstall its support dependency, then press Play again.";
    }
    fs::path bootstrap = game / "quorvel/loader-support/QV6Bootstrap.exe";
    DeploymentSnapshot snapshot;
};

TEST_F(BootstrapTest, VerifiedBootstrapStartsInsteadOfTheProgram) {
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, &snapshot)), "ok");
    auto r = launch_game(*service, install, LaunchMode::Modded, &snapshot, nullptr);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(launcher->starts.back().program, bootstrap);
    // Clean mode ignores the bootstrap and needs no snapshot.
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Clean, nullptr)), "ok");
    r = launch_game(*service, install, LaunchMode::Clean, nullptr, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(launcher->starts.back().program, dir / "loader/Launcher.exe");
}

TEST_F(BootstrapTest, Refusals) {
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, nullptr)),
              refusal("requires this install's deployment journal"));
    auto other = snapshot;
    other.install_id = "inst-2";
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, &other)),
              refusal("requires this install's deployment journal"));
    auto unowned = snapshot;
    unowned.files.begin()->second.package_version.reset();
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, &unowned)),
              refusal("is not owned by a deployed package"));
    auto unhashed = snapshot;
    unhashed.files.begin()->second.sha256.reset();
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, &unhashed)),
              refusal("has no verified package hash"));

    install.binding->program = bootstrap;
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, &snapshot)),
              refusal("must be separate from the selected upstream program"));
    install.binding->program = dir / "loader/Launcher.exe";

    write_file(bootstrap, "bootstrap byteS");
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, &snapshot)),
              refusal("has changed since deployment"));
    auto r = launch_game(*service, install, LaunchMode::Modded, &snapshot, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core_types::CoreError::conflict(refusal("has changed since deployment")));
    write_file(bootstrap, "bootstrap bytes!");
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, &snapshot)),
              refusal("has changed since deployment"));

    // The support folder is a link to a folder outside the game folder.
    fs::rename(game / "quorvel/loader-support", dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", game / "quorvel/loader-support");
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, &snapshot)),
              refusal("is not a file inside the installed support folder"));

    rules->bootstrap = std::unexpected(std::string("bootstrap executable must name a file"));
    EXPECT_EQ(reason_of(check_launch_bootstrap(install, LaunchMode::Modded, &snapshot)),
              "could not start the game: invalid launch bootstrap: bootstrap executable must name a file");
    EXPECT_TRUE(launcher->starts.empty());
}

// A VAD-IROR launch method whose support package brings a launch bootstrap: a modded start runs
// the bootstrap, and the distribution root is still judged against the launcher the user chose.
// Each recorded start is then prepared as the process launcher prepares it.
TEST_F(BootstrapTest, ALarpRootIsJudgedAgainstTheChosenLauncherAlsoBehindABootstrap) {
    const fs::path larp = fs::canonical(dir.path()) / "larp";
    write_file(larp / "BUILD.txt", "1");
    write_file(larp / "larp.exe", "#!/bin/sh\n");
    const fs::path other = fs::canonical(dir.path()) / "other";
    write_file(other / "BUILD.txt", "1");
    install.binding->method.name = "VAD-IROR";
    install.binding->method.program_file_names = {"larp.exe"};
    rules->file_names = {"larp.exe"};
    install.binding->program = larp / "larp.exe";
    rules->args = {"run"};
    PosixLauncherConfig config;
    config.windows_runner.clear();
    const PosixProcessLauncher real(config);
    const std::string refused = "The LARP distribution root of the launch method is not the one of the selected LARP program.";

    struct Case {
        std::string name;
        LaunchMode mode;
        fs::path root;
        fs::path started;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"modded, through the bootstrap", LaunchMode::Modded, larp, bootstrap},
        {"clean, the launcher itself", LaunchMode::Clean, larp, larp / "larp.exe"},
        {"modded, another distribution", LaunchMode::Modded, other, {}},
        {"clean, another distribution", LaunchMode::Clean, other, {}},
    };
    for (const Case& c : cases) {
        launcher->starts.clear();
        rules->env = {{"QUORVEL_LARP_PROFILE", "1"}, {"QUORVEL_LARP_ROOT", c.root.string()}};
        auto r = launch_game(*service, install, c.mode, &snapshot, nullptr);
        if (c.started.empty()) {
            ASSERT_FALSE(r) << c.name;
            const fs::path shown = c.mode == LaunchMode::Modded ? bootstrap : larp / "larp.exe";
            EXPECT_EQ(r.error().message(), "Internal error: could not start the game: " + shown.string() + ": " + refused)
                << c.name;
            EXPECT_TRUE(launcher->starts.empty()) << c.name;
            EXPECT_FALSE(fs::exists(other / "logs")) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        ASSERT_EQ(launcher->starts.size(), 1u) << c.name;
        const auto& start = launcher->starts[0];
        EXPECT_EQ(start.program, c.started) << c.name;
        auto command = real.build_game_command(start.program, start.args, start.working_dir, start.env);
        ASSERT_TRUE(command) << c.name << ": " << command.error().text();
        EXPECT_EQ(command->larp_root, larp) << c.name;
        EXPECT_EQ(command->working_dir, larp) << c.name;
        EXPECT_EQ(command->env.at("LARP_CACHE_DIR"), (larp / "cache").string()) << c.name;
        EXPECT_EQ(command->argv, (std::vector<std::string>{c.started.string(), "run"})) << c.name;
    }
}

}  // namespace
}  // namespace qv::game
