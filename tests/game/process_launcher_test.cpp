#include "qv/game/process_launcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "qv/game/exit_watcher.hpp"
#include "test_support.hpp"

namespace qv::game {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

fs::path write_script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

PosixLauncherConfig test_config() {
    PosixLauncherConfig c;
    c.windows_runner.clear();
    return c;
}

// Starts an observed run and waits for its report.
RunReport run_observed(const PosixProcessLauncher& launcher, const fs::path& program, const fs::path& game_dir,
                       const Environment& env = {}, const std::vector<std::string>& args = {},
                       const fs::path& working_dir = {}) {
    std::promise<RunReport> done;
    auto future = done.get_future();
    auto pid = launcher.spawn_observed(program, args, working_dir.empty() ? game_dir : working_dir, env, game_dir,
                                       [&done](RunReport r) { done.set_value(std::move(r)); });
    EXPECT_TRUE(pid.has_value()) << (pid ? "" : pid.error().text());
    if (!pid) return {};
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
}

std::string output(const RunReport& r, std::string_view name) {
    for (const auto& o : r.outputs) {
        if (o.name == name) return o.text;
    }
    return "<none>";
}

TEST(ExitCodes, CrashStatusAndSignals) {
    EXPECT_TRUE(is_crash_status(3221225477u));
    EXPECT_FALSE(is_crash_status(0xC000013Au));
    EXPECT_FALSE(is_crash_status(0xBFFFFFFFu));
    EXPECT_FALSE(is_crash_status(1));
    EXPECT_EQ(exit_code_from_wait_status(3 << 8), 3u);
    EXPECT_EQ(exit_code_from_wait_status(SIGSEGV), 0xC0000005u);
    EXPECT_EQ(exit_code_from_wait_status(SIGINT), 0xC000013Au);
    EXPECT_EQ(exit_code_from_wait_status(SIGKILL), 137u);
}

TEST(ObservedStart, ShellScriptStandsInForTheGame) {
    TempDir dir;
    fs::create_directories(dir / "game");
    const auto script = write_script(dir / "game/game.sh",
                                     "echo \"hello from $FOO in $(pwd)\"\n"
                                     "echo oops >&2\n"
                                     "if read line; then echo stdin-had-data; else echo stdin-empty; fi\n"
                                     "exit 3\n");
    PosixProcessLauncher launcher(test_config());
    const auto report = run_observed(launcher, script, dir / "game", {{"FOO", "bar"}});
    EXPECT_EQ(report.exit_code, 3u);
    EXPECT_EQ(output(report, "stdout"), "hello from bar in " + fs::canonical(dir / "game").string() + "\nstdin-empty\n");
    EXPECT_EQ(output(report, "stderr"), "oops\n");
    EXPECT_GT(report.elapsed.count(), 0);
    EXPECT_EQ(report.outputs.size(), 2u);  // no diagnostics logs
}

TEST(ObservedStart, SignalsBecomeWindowsStatuses) {
    TempDir dir;
    PosixProcessLauncher launcher(test_config());
    auto report = run_observed(launcher, write_script(dir / "segv.sh", "kill -SEGV $$\n"), dir.path());
    EXPECT_EQ(report.exit_code, 0xC0000005u);
    EXPECT_TRUE(is_crash_status(report.exit_code));
    EXPECT_TRUE(report.outputs.empty());
    report = run_observed(launcher, write_script(dir / "int.sh", "kill -INT $$\n"), dir.path());
    EXPECT_EQ(report.exit_code, 0xC000013Au);
    EXPECT_FALSE(is_crash_status(report.exit_code));
}

TEST(ObservedStart, BootstrapRunReportsRuntimeCrashAndOnlyThisRunsLogs) {
    TempDir dir;
    const fs::path game = dir / "game";
    const fs::path diag = game / "quorvel/diagnostics";
    write_file(diag / "qv6-bootstrap.log", "1 [bootstrap 1] old run line that must not be reported\n");
    write_file(diag / "qv6-adapter.log", "old adapter\n");
    fs::create_directories(dir / "outside");
    write_file(dir / "outside/runtime.log", "secret\n");
    fs::create_symlink(dir / "outside/runtime.log", diag / "qv6-runtime.log");
    const auto bootstrap = write_script(
        game / "quorvel/loader-support/qv6bootstrap.EXE",
        "log=\"$(dirname \"$0\")/../diagnostics/qv6-bootstrap.log\"\n"
        "echo \"100 [bootstrap $$] Resumed original executable: PID 4242\" >> \"$log\"\n"
        "echo \"101 [bootstrap $$] Runtime tree process exited: PID 4242; status 3221225477\" >> \"$log\"\n"
        "echo \"new adapter\" >> \"$(dirname \"$0\")/../diagnostics/qv6-adapter.log\"\n"
        "echo more >> \"" + (dir / "outside/runtime.log").string() + "\"\n"
        "exit 0\n");
    PosixProcessLauncher launcher(test_config());
    const auto report = run_observed(launcher, bootstrap, game);
    EXPECT_EQ(report.exit_code, 0xC0000005u);
    const std::string text = output(report, "bootstrap");
    EXPECT_EQ(text.find("old run"), std::string::npos);
    EXPECT_NE(text.find("Resumed original executable: PID 4242"), std::string::npos);
    EXPECT_EQ(output(report, "adapter"), "new adapter\n");
    EXPECT_EQ(output(report, "runtime"), "<none>");  // a link leading out of the game folder
}

TEST(ObservedStart, MissingGameFolderStillStarts) {
    TempDir dir;
    PosixProcessLauncher launcher(test_config());
    const auto report = run_observed(launcher, write_script(dir / "ok.sh", "echo hi\n"), dir / "no-such-folder",
                                     {}, {}, dir.path());
    EXPECT_EQ(report.exit_code, 0u);
    EXPECT_EQ(output(report, "stdout"), "hi\n");
}

TEST(ObservedStart, FailedStartDropsTheCallback) {
    TempDir dir;
    PosixProcessLauncher launcher(test_config());
    bool called = false;
    auto pid = launcher.spawn_observed(dir / "missing.sh", {}, dir.path(), {}, dir.path(),
                                       [&called](RunReport) { called = true; });
    EXPECT_FALSE(pid.has_value());
    EXPECT_FALSE(called);
}

TEST(PlainStart, ArgumentsWorkingFolderAndEnvironment) {
    TempDir dir;
    fs::create_directories(dir / "work");
    const auto script = write_script(dir / "p.sh", "printf '%s|' \"$@\" > out.txt; echo \"$QV_X\" >> out.txt\n");
    PosixProcessLauncher launcher(test_config());
    auto pid = launcher.spawn_with_env(script, {"-a", "b c"}, dir / "work", {{"QV_X", "y"}});
    ASSERT_TRUE(pid.has_value()) << pid.error().text();
    for (int i = 0; i < 200 && testing::read_file(dir / "work/out.txt").find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testing::read_file(dir / "work/out.txt"), "-a|b c|y\n");
    EXPECT_FALSE(launcher.spawn(dir / "missing", {}, dir.path()).has_value());
}

// The game, Wine and the opener of store links find the programs they start in turn through PATH:
// they get its absolute entries only, never the current folder or one below it.
TEST(ChildPath, EveryStartGetsOnlyTheAbsolutePathEntries) {
    TempDir dir;
    const char* before = std::getenv("PATH");
    const std::string saved = before ? before : "/usr/bin:/bin";
    ::setenv("PATH", "bin::./tools:/usr/bin:/bin", 1);
    const std::string expected = "/usr/bin:/bin";

    PosixProcessLauncher plain(test_config());
    const auto game = write_script(dir / "game.sh", "echo \"$PATH\" > '" + (dir / "plain.txt").string() + "'\n");
    ASSERT_TRUE(plain.spawn_with_env(game, {}, dir.path(), {}).has_value());
    const auto observed = run_observed(plain, write_script(dir / "observed.sh", "echo \"$PATH\"\n"), dir.path());

    write_file(dir / "GTA6.exe", "MZ not really");
    auto config = test_config();
    config.windows_runner = {write_script(dir / "fake-wine", "echo \"$PATH\"\n").string()};
    const auto through_wine = run_observed(PosixProcessLauncher(config), dir / "GTA6.exe", dir.path());

    config.opener = write_script(dir / "opener", "echo \"$PATH\" > '" + (dir / "opener.txt").string() + "'\n").string();
    const bool opened = PosixProcessLauncher(config).open("steam://run/1").has_value();
    ::setenv("PATH", saved.c_str(), 1);

    for (int i = 0; i < 200 && testing::read_file(dir / "plain.txt").find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testing::read_file(dir / "plain.txt"), expected + "\n");
    EXPECT_EQ(output(observed, "stdout"), expected + "\n");
    EXPECT_EQ(output(through_wine, "stdout"), expected + "\n");
    EXPECT_TRUE(opened);
    EXPECT_EQ(testing::read_file(dir / "opener.txt"), expected + "\n");
}

TEST(WindowsPrograms, RunThroughTheRunnerWithThePrefix) {
    TempDir dir;
    write_file(dir / "GTA6.exe", "MZ not really");
    PosixProcessLauncher without(test_config());
    auto none = without.build_game_command(dir / "GTA6.exe", {}, dir.path(), {});
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().is_no_windows_runner()) << none.error().text();

    auto config = test_config();
    config.windows_runner = {write_script(dir / "fake-wine", "echo \"$WINEPREFIX $*\"\n").string()};
    config.wine_prefix = dir / "pfx";
    PosixProcessLauncher with(config);
    const auto report = run_observed(with, dir / "GTA6.exe", dir.path(), {}, {"-x"});
    EXPECT_EQ(output(report, "stdout"), (dir / "pfx").string() + " " + (dir / "GTA6.exe").string() + " -x\n");
}

// The launcher, a Windows program, reads its preferences below the local application data folder
// of the Wine prefix it runs in; the process environment has no LOCALAPPDATA on Linux.
TEST(WindowsPrograms, LauncherPreferencesLieInThePrefixsLocalAppData) {
    TempDir dir;
    const fs::path prefix = fs::canonical(dir.path()) / "pfx";
    fs::create_directories(prefix / "drive_c/users/steamuser");
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto old_prefix = saved("WINEPREFIX");
    const auto old_user = saved("USER");
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    ::setenv("USER", "no-such-user-in-the-prefix", 1);
    ::unsetenv("LOCALAPPDATA");
    const auto config = PosixLauncherConfig::from_environment();
    for (const auto& [name, value] : {std::pair{"WINEPREFIX", old_prefix}, std::pair{"USER", old_user}}) {
        if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
    }
    EXPECT_EQ(config.wine_prefix, prefix);
    EXPECT_EQ(config.local_app_data, prefix / "drive_c/users/steamuser/AppData/Local");
}

TEST(OpenLinks, OpenerExitCodes) {
    TempDir dir;
    auto config = test_config();
    config.opener = write_script(dir / "opener", "[ \"$1\" = steam://run/1 ] && exit 0; exit 31\n").string();
    PosixProcessLauncher launcher(config);
    EXPECT_TRUE(launcher.open("steam://run/1").has_value());
    auto failed = launcher.open("steam://other");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text(), config.opener + " failed with code 31");
    EXPECT_FALSE(launcher.open("--help").has_value());
    config.opener = (dir / "no-opener").string();
    EXPECT_FALSE(PosixProcessLauncher(config).open("steam://run/1").has_value());
}

TEST(DiagnosticsLogs, OnlyPlainFilesInsideTheFolder) {
    TempDir dir;
    const fs::path diag = dir / "quorvel/diagnostics";
    write_file(diag / "a.log", "a");
    fs::create_directories(diag / "folder.log");
    TempDir other;
    write_file(other / "out.log", "x");
    fs::create_symlink(other / "out.log", diag / "out.log");
    write_file(dir / "inside.log", "in");
    fs::create_symlink(dir / "inside.log", diag / "in.log");
    EXPECT_TRUE(open_diagnostics_log(dir.path(), "a.log"));
    EXPECT_TRUE(open_diagnostics_log(dir.path(), "in.log"));
    EXPECT_FALSE(open_diagnostics_log(dir.path(), "folder.log"));
    EXPECT_FALSE(open_diagnostics_log(dir.path(), "out.log"));
    EXPECT_FALSE(open_diagnostics_log(dir.path(), "missing.log"));
}

// The game folder may be one other users can write (a games folder shared between users): a log
// under one of the loader's names that another user wrote is not read as the player's log, so it
// neither decides a crash nor goes into a report.
TEST(DiagnosticsLogs, NoLogOfAnotherUser) {
    struct Case {
        const char* name;
        bool needs_root;  // only root can give a file to another user
        void (*plant)(const fs::path& log, const fs::path& elsewhere);
    };
    const Case cases[] = {
        {"a log another user wrote", true,
         [](const fs::path& log, const fs::path&) {
             write_file(log, "[bootstrap 1] Runtime tree process exited: PID 2; status 3221225477\n");
             ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
         }},
    };
    for (const auto& c : cases) {
        if (c.needs_root && ::geteuid() != 0) continue;
        TempDir game;
        TempDir elsewhere;
        const fs::path log = game / "quorvel/diagnostics/qv6-runtime.log";
        fs::create_directories(log.parent_path());
        c.plant(log, elsewhere.path());
        EXPECT_FALSE(open_diagnostics_log(game.path(), "qv6-runtime.log")) << c.name;
    }
    // The player's own log with its one name is read.
    TempDir game;
    write_file(game / "quorvel/diagnostics/qv6-runtime.log", "own");
    EXPECT_TRUE(open_diagnostics_log(game.path(), "qv6-runtime.log"));
}

TEST(BootstrapProgram, NameIgnoresAsciiCase) {
    EXPECT_TRUE(is_bootstrap_program("/g/quorvel/loader-support/qv6bootstrap.EXE"));
    EXPECT_TRUE(is_bootstrap_program("QV6Bootstrap.exe"));
    EXPECT_FALSE(is_bootstrap_program("/g/QV6Bootstrap.exe.sh"));
}

TEST(BootstrapScan, TrackedCrashesOnly) {
    const std::string resumed = "5 [bootstrap 77] Resumed original executable: PID 4242\r\n";
    auto exited = [](const char* pid, const char* status) {
        return std::string("6 [bootstrap 77] Runtime tree process exited: PID ") + pid + "; status " + status + "\n";
    };
    struct Case {
        std::string text;
        std::optional<std::uint32_t> crash;
    };
    const Case cases[] = {
        {resumed + exited("4242", "3221225477"), 3221225477u},
        {resumed + exited("4242", "3221225786"), std::nullopt},  // Ctrl+C end
        {exited("4242", "3221225477"), std::nullopt},            // never resumed
        {resumed + exited("4243", "3221225477"), std::nullopt},
        {"[bootstrap 77] Resumed original executable: PID 4242\n" + exited("4242", "3221225477"), std::nullopt},
        {"x5 [bootstrap 77] Resumed original executable: PID 4242\n" + exited("4242", "3221225477"), std::nullopt},
        {"5 [bootstrap 78] Resumed original executable: PID 4242\n" + exited("4242", "3221225477"), std::nullopt},
        {resumed + exited("4242", "1") + exited("4242", "3221225477"), std::nullopt},  // no longer tracked
        {" +5 [bootstrap 77] Resumed original executable: PID +4242 \n" + exited("4242", " 3221225477 "), 3221225477u},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_bootstrap_log(c.text, 77), c.crash) << c.text;
    EXPECT_EQ(first_bootstrap_pid("noise\n12 [bootstrap 31] x\n13 [bootstrap 32] y\n"), 31u);
}

}  // namespace
}  // namespace qv::game
