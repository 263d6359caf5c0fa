#include "qv/game/larp_launch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "qv/game/linux_env.hpp"
#include "qv/game/wine_folder_names.hpp"
#include "test_support.hpp"

namespace qv::game {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

std::string launch_error_of(const auto& r) { return r ? "ok" : r.error().text(); }

class LarpLaunchTest : public ::testing::Test {
protected:
    LarpLaunchTest() {
        root = fs::canonical(dir.path()) / "larp";
        write_file(root / "BUILD.txt", "1");
        program = root / "larp.exe";
        write_file(program, "#!/bin/sh\necho \"cwd=$(pwd)\"\nenv | grep -i '^larp_' | sort\necho oops >&2\n");
        fs::permissions(program, fs::perms::owner_all);
        env = {{"QUORVEL_LARP_PROFILE", "1"}, {"QUORVEL_LARP_ROOT", root.string()}};
    }
    // A Wine prefix in the test folder with its drives C: (its drive_c) and Z: (the whole file
    // system), and the launcher's Windows program in "C:\Games\LARP".
    fs::path make_wine_prefix() {
        const fs::path prefix = fs::canonical(dir.path()) / "prefix";
        write_file(prefix / "drive_c/Games/LARP/larp.exe", "MZ");
        fs::create_directories(prefix / "dosdevices");
        fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
        fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
        return prefix;
    }

    TempDir dir;
    fs::path root;
    fs::path program;
    Environment env;
};

TEST_F(LarpLaunchTest, NotARunUnlessMarked) {
    std::vector<std::string> args{"run"};
    Environment other{{"QUORVEL_LARP_PROFILE", "yes"}, {"QUORVEL_LARP_ROOT", root.string()}};
    auto r = prepare_larp_run(program, args, other, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(other.size(), 2u);
    EXPECT_FALSE(fs::exists(root / "logs"));
}

TEST_F(LarpLaunchTest, OptionsCompleteTheCommand) {
    write_file(root / "options.ini", "frame_rate = 40\nstream_budget = 512\n");
    std::vector<std::string> args{"run", "--", "more"};
    env["LARP_DATA_DIR"] = "/from/package";
    auto r = prepare_larp_run(program, args, env, std::nullopt);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, root);
    EXPECT_EQ(args, (std::vector<std::string>{"run", "--stream-budget", "512", "--", "more"}));
    EXPECT_EQ(env.at("LARP_FRAME_RATE"), "40");
    EXPECT_EQ(env.at("LARP_DATA_DIR"), (root / "data").string());
    EXPECT_EQ(env.at("LARP_CACHE_DIR"), (root / "cache").string());
    for (const char* folder : {"data", "cache", "logs"}) EXPECT_TRUE(fs::is_directory(root / folder)) << folder;

    args = {"run"};
    env["LARP_FRAME_RATE"] = "30";
    ASSERT_TRUE(prepare_larp_run(program, args, env, std::nullopt));
    EXPECT_EQ(args, (std::vector<std::string>{"run", "--stream-budget", "512"}));
    EXPECT_EQ(env.at("LARP_FRAME_RATE"), "30");  // the launch definition's value wins

    args = {"play"};
    EXPECT_EQ(launch_error_of(prepare_larp_run(program, args, env, std::nullopt)),
              "The LARP launch profile requires its run command.");
    write_file(root / "options.ini", "frame_rate = 45\n");
    EXPECT_EQ(launch_error_of(prepare_larp_run(program, args, env, std::nullopt)), "Unsupported value for frame_rate");
}

TEST_F(LarpLaunchTest, RootFromThePackageMustBeTheChosenProgramsOwn) {
    const fs::path other = fs::canonical(dir.path()) / "other";
    fs::create_directories(other);
    write_file(other / "QV6Bootstrap.exe", "#!/bin/sh\n");
    const std::string refused = "The LARP distribution root of the launch method is not the one of the selected LARP program.";
    struct Case {
        std::string name;
        fs::path chosen;
        Environment env;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"the chosen launcher's own root", program, env, "ok"},
        {"its root written with a detour", program,
         {{"QUORVEL_LARP_PROFILE", "1"}, {"QUORVEL_LARP_ROOT", (root / "logs" / "..").string()}}, "ok"},
        {"another folder", program, {{"QUORVEL_LARP_PROFILE", "1"}, {"QUORVEL_LARP_ROOT", other.string()}}, refused},
        {"a chosen program that is no launcher", other / "QV6Bootstrap.exe", env, refused},
        {"no run", other / "QV6Bootstrap.exe", {{"QUORVEL_LARP_ROOT", other.string()}}, "ok"},
        // Left to the preparation, which names what is wrong.
        {"no root", program, {{"QUORVEL_LARP_PROFILE", "1"}}, "ok"},
        {"a root that does not exist", program,
         {{"QUORVEL_LARP_PROFILE", "1"}, {"QUORVEL_LARP_ROOT", (other / "missing").string()}}, "ok"},
    };
    fs::create_directories(root / "logs");
    for (const Case& c : cases) {
        EXPECT_EQ(launch_error_of(check_larp_run_root(c.chosen, c.env)), c.outcome) << c.name;
    }
    fs::remove(root / "logs");

    std::vector<std::string> args{"run"};
    env.erase("QUORVEL_LARP_ROOT");
    EXPECT_EQ(launch_error_of(prepare_larp_run(program, args, env, std::nullopt)), "LARP distribution root is missing");
    EXPECT_FALSE(fs::exists(root / "logs"));
}

TEST_F(LarpLaunchTest, FoldersToOpen) {
    EXPECT_EQ(*resolve_larp_folder(program, "root", std::nullopt), root);
    EXPECT_FALSE(fs::exists(root / "logs"));
    EXPECT_EQ(*resolve_larp_folder(program, "logs", std::nullopt), root / "logs");
    EXPECT_TRUE(fs::is_directory(root / "logs"));
    EXPECT_EQ(launch_error_of(resolve_larp_folder(program, "bin", std::nullopt)), "Unknown LARP folder");
}

// The Windows form of a canonical folder, with "\\" between the names.
std::string wine_text(std::string_view drive, const fs::path& relative) {
    std::string text(drive);
    for (const auto& part : relative) {
        if (part == "/" || part.empty()) continue;
        text += '\\';
        text += part.string();
    }
    return text;
}

TEST_F(LarpLaunchTest, GameDirectorySync) {
    const fs::path game = fs::canonical(dir.path()) / "game";
    write_file(game / "game_scarlett_master.exe", "MZ");
    auto view = load_larp_options(program, std::nullopt);
    ASSERT_TRUE(view);
    auto synced = sync_larp_game_directory(program, game, view->game_directory_revision, std::nullopt);
    ASSERT_TRUE(synced) << synced.error().text();
    // The launcher here is no Windows program: it reads the folder's path.
    EXPECT_EQ(read_file(root / "game-dir.txt"), game.string() + "\n");
    EXPECT_EQ(synced->game_directory, game.string());

    write_file(root / "game-dir.txt", "/elsewhere\n");  // another program changed it
    EXPECT_EQ(launch_error_of(sync_larp_game_directory(program, game, synced->game_directory_revision, std::nullopt)),
              "game-dir.txt changed. Reload before synchronizing.");
    EXPECT_EQ(read_file(root / "game-dir.txt"), "/elsewhere\n");
}

// A folder name the launcher cannot read back from its one line: a line break for every launcher,
// a backslash for one under Wine, where it would be a separator. Nothing is written then.
TEST_F(LarpLaunchTest, GameDirectoryTheLauncherCannotReadIsRefused) {
    const fs::path prefix = make_wine_prefix();
    const fs::path windows_root = prefix / "drive_c" / "Games" / "LARP";
    write_file(windows_root / "BUILD.txt", "1");
    const fs::path base = fs::canonical(dir.path());
    const struct {
        fs::path program;
        fs::path distribution;
        std::string folder_name;
        bool accepted;
    } cases[] = {
        {program, root, "odd\\name", true},
        {program, root, "two\nlines", false},
        {windows_root / "larp.exe", windows_root, "odd\\name", false},
        {windows_root / "larp.exe", windows_root, "two\nlines", false},
    };
    for (const auto& c : cases) {
        const fs::path game = base / c.folder_name;
        write_file(game / "game_scarlett_master.exe", "MZ");
        write_file(c.distribution / "game-dir.txt", "/before\n");
        auto view = load_larp_options(c.program, std::nullopt);
        ASSERT_TRUE(view);
        auto synced = sync_larp_game_directory(c.program, game, view->game_directory_revision, std::nullopt);
        const std::string where = c.program.string() + " " + c.folder_name;
        EXPECT_EQ(launch_error_of(synced), c.accepted ? "ok" : "Invalid game directory") << where;
        EXPECT_EQ(read_file(c.distribution / "game-dir.txt"), c.accepted ? game.string() + "\n" : "/before\n") << where;
    }
}

// The launcher starts "game_scarlett_master.exe" from the folder it is given, whatever else the
// folder holds: only that program, a regular file (through a link too), makes a game folder.
TEST_F(LarpLaunchTest, GameDirectoryMustHoldTheLaunchersGameProgram) {
    const fs::path base = fs::canonical(dir.path());
    write_file(base / "target/game_scarlett_master.exe", "MZ");
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool accepted;
    } cases[] = {
        {"empty", [](const fs::path& f) { fs::create_directories(f); }, false},
        {"another program", [](const fs::path& f) { write_file(f / "GTA6.exe", "MZ"); }, false},
        {"a folder of that name", [](const fs::path& f) { fs::create_directories(f / "game_scarlett_master.exe"); }, false},
        {"a broken link", [&](const fs::path& f) {
             fs::create_directories(f);
             fs::create_symlink(base / "missing.exe", f / "game_scarlett_master.exe");
         }, false},
        {"the program", [](const fs::path& f) { write_file(f / "game_scarlett_master.exe", "MZ"); }, true},
        {"a link to it", [&](const fs::path& f) {
             fs::create_directories(f);
             fs::create_symlink(base / "target/game_scarlett_master.exe", f / "game_scarlett_master.exe");
         }, true},
    };
    for (const auto& c : cases) {
        const fs::path game = base / "games" / c.name;
        c.make(game);
        auto view = load_larp_options(program, std::nullopt);
        ASSERT_TRUE(view);
        auto synced = sync_larp_game_directory(program, game, view->game_directory_revision, std::nullopt);
        EXPECT_EQ(launch_error_of(synced), c.accepted ? "ok" : "The selected game executable is missing.") << c.name;
        if (c.accepted) {
            EXPECT_EQ(read_file(root / "game-dir.txt"), *synced->game_directory + "\n") << c.name;
        }
    }
}

// The launcher inside a Wine prefix reads a game folder of that prefix's drive_c as "C:\\...", any
// other as "Z:\\..."; the game layer's own reading of Windows path texts finds the folder again.
TEST_F(LarpLaunchTest, GameDirectoryNamedAsTheLaunchersWinePrefixNamesIt) {
    const fs::path prefix = make_wine_prefix();
    const fs::path larp = prefix / "drive_c" / "Games" / "LARP";
    write_file(larp / "BUILD.txt", "1");
    const fs::path in_prefix = prefix / "drive_c" / "Program Files" / "GTA VI";
    const fs::path outside = fs::canonical(dir.path()) / "library" / "GTA VI";
    for (const auto& game : {in_prefix, outside}) write_file(game / "game_scarlett_master.exe", "MZ");

    LinuxEnvConfig config;
    config.home = dir.path();
    config.wine_prefix = prefix;
    const LinuxSystemEnv wine(config);
    struct Case {
        fs::path game;
        std::string text;
    } cases[] = {
        {in_prefix, R"(C:\Program Files\GTA VI)"},
        {outside, wine_text("Z:", outside.relative_path())},
    };
    for (const auto& c : cases) {
        auto view = load_larp_options(larp / "larp.exe", std::nullopt);
        ASSERT_TRUE(view);
        auto synced = sync_larp_game_directory(larp / "larp.exe", c.game, view->game_directory_revision, std::nullopt);
        ASSERT_TRUE(synced) << synced.error().text();
        EXPECT_EQ(read_file(larp / "game-dir.txt"), c.text + "\n");
        ASSERT_EQ(synced->game_directory, c.text);
        EXPECT_EQ(wine.host_path(*synced->game_directory), c.game) << c.text;
    }
    EXPECT_EQ(wine_folder_text(prefix / "drive_c", larp), "C:\\");
    EXPECT_EQ(wine_folder_text("/", larp), "Z:\\");
    EXPECT_EQ(wine_folder_text("relative/folder", larp), std::nullopt);
}

// A launcher that runs under Wine gets its folders as it names them there: Windows paths of the
// prefix it lies in, the data folder its preferences name (also written as a Windows path) and
// the cache folder of its distribution.
TEST_F(LarpLaunchTest, AWineLaunchersFoldersReachItAsWindowsPaths) {
    const fs::path prefix = make_wine_prefix();
    const fs::path larp = prefix / "drive_c" / "Games" / "LARP";
    write_file(larp / "larp-nerr.exe", "MZ");
    const fs::path local = prefix / "drive_c/users/steamuser/AppData/Local";
    fs::create_directories(local / "larp-nerr/Data");
    write_file(local / "larp-nerr/launcher.ini", "data_dir=C:\\\\users\\\\steamuser\\\\AppData\\\\Local\\\\larp-nerr\\\\data\n");

    // The runner in front of the program: here a shell that lists the variables it was given.
    PosixLauncherConfig config;
    config.windows_runner = {"/bin/sh", "-c", "env | grep '^LARP_' | sort", "wine"};
    config.local_app_data = local;
    PosixProcessLauncher launcher(config);
    const Environment run{{"QUORVEL_LARP_PROFILE", "1"}, {"QUORVEL_LARP_ROOT", larp.string()}};
    auto pid = launcher.spawn_with_env(larp / "larp.exe", {"run"}, dir.path(), run);
    ASSERT_TRUE(pid) << pid.error().text();
    for (int i = 0; i < 300 && read_file(larp / "logs/play.log").find("LARP_DATA_DIR") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read_file(larp / "logs/play.log"),
              "LARP_CACHE_DIR=C:\\Games\\LARP\\cache\n"
              "LARP_DATA_DIR=C:\\users\\steamuser\\AppData\\Local\\larp-nerr\\Data\n");
    EXPECT_TRUE(fs::is_directory(larp / "cache"));
}

TEST_F(LarpLaunchTest, RealRunsWriteTheirLogsAndDropInheritedLarpVariables) {
    ::setenv("LARP_CACHE_DIR", "/inherited", 1);
    ::setenv("larp_other", "inherited", 1);
    PosixLauncherConfig config;
    config.windows_runner.clear();
    PosixProcessLauncher launcher(config);
    auto pid = launcher.spawn_with_env(program, {"run"}, dir.path(), env);
    ASSERT_TRUE(pid) << pid.error().text();
    for (int i = 0; i < 300 && read_file(root / "logs/play.log").find("LARP_FRAME") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string log = read_file(root / "logs/play.log");
    EXPECT_NE(log.find("cwd=" + root.string()), std::string::npos);
    EXPECT_NE(log.find("LARP_CACHE_DIR=" + (root / "cache").string()), std::string::npos);
    EXPECT_EQ(log.find("inherited"), std::string::npos);

    std::promise<RunReport> done;
    auto report = done.get_future();
    pid = launcher.spawn_observed(program, {"run"}, dir.path(), env, dir.path(),
                                  [&done](RunReport r) { done.set_value(std::move(r)); });
    ASSERT_TRUE(pid);
    ASSERT_EQ(report.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto r = report.get();
    ASSERT_GE(r.outputs.size(), 2u);
    EXPECT_EQ(r.outputs[1].text, "oops\n");
    EXPECT_EQ(read_file(root / "logs/play.log.err"), "oops\n");

    // Without the marker the inherited variables stay.
    pid = launcher.spawn_with_env(program, {}, dir.path(), {});
    ASSERT_TRUE(pid);
    ::unsetenv("LARP_CACHE_DIR");
    ::unsetenv("larp_other");
}

}  // namespace
}  // namespace qv::game
