#include "test_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <optional>

#include <fmt/format.h>

#include "qv/game/system_env.hpp"

#include <gtest/gtest.h>

#include "qv/game/game_port.hpp"
#include "qv/game/linux_env.hpp"
#include "qv/platform/log.hpp"

namespace qv::game {
namespace {

using testing::FakeEnv;
using testing::TempDir;
using testing::write_file;

TEST(RegistryKey, HivesAndSeparators) {
    auto k = parse_registry_key("hklm/SOFTWARE/Valve/Steam");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->hive, RegistryHive::LocalMachine);
    EXPECT_EQ(k->subkey, "SOFTWARE\\Valve\\Steam");
    k = parse_registry_key("HKEY_CURRENT_USER\\Software\\Valve\\Steam");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->hive, RegistryHive::CurrentUser);
    for (const char* bad : {"HKCR\\Software\\x", "HKEY_CLASSES_ROOT\\x", "HKLM", "\\Software\\x", ""}) {
        EXPECT_FALSE(parse_registry_key(bad)) << bad;
    }
}

// Letter case counts, as Linux tells folders apart; separators and trailing ones do not.
TEST(PathIdentity, InstallKeyAndWithin) {
    EXPECT_EQ(install_key("/games/GTA VI/"), "/games/GTA VI");
    EXPECT_EQ(install_key("C:\\Games\\ÄÖ\\\\"), "C:/Games/ÄÖ");
    const struct {
        const char* path;
        const char* folder;
        bool within;
    } cases[] = {
        {"/games/GTA VI/bin/GTA6.exe", "/games/GTA VI/", true},
        {"/games/GTA VI", "/games/GTA VI", true},
        {"/games/GTA VI2/x.exe", "/games/GTA VI", false},
        {"/games/gta vi/bin/GTA6.exe", "/games/GTA VI", false},
        {"/home/u/Games/GTA", "/home/u/games/gta/", false},
        {"C:\\Games\\GTA VI\\bin", "C:/Games/GTA VI", true},
    };
    for (const auto& c : cases) EXPECT_EQ(path_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}

TEST(IniPairs, CommentsSectionsAndLinesWithoutEquals) {
    IniLines lines("[section]\n; only a comment\n  key = value ; trailing\nno equals here\n");
    auto pair = next_ini_pair(lines);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, "key");
    EXPECT_EQ(pair->second, "value");
    EXPECT_FALSE(next_ini_pair(lines));

    IniLines more("a=1\r\nB = x=y # c\n");
    EXPECT_EQ(next_ini_pair(more), (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(next_ini_pair(more), (std::pair<std::string, std::string>{"B", "x=y"}));
}

TEST(HostPath, DrivesAndNativePaths) {
    FakeEnv env;
    env.drives['C'] = "/pfx/drive_c";
    EXPECT_EQ(env.host_path("C:\\Program Files\\Game\\"), std::filesystem::path("/pfx/drive_c/Program Files/Game"));
    EXPECT_EQ(env.host_path("c:/x//y"), std::filesystem::path("/pfx/drive_c/x/y"));
    EXPECT_EQ(env.host_path("/home/u/Games"), std::filesystem::path("/home/u/Games"));
    for (const char* none : {"D:\\x", "C:x", "relative\\x", "\\\\server\\share", ""}) {
        EXPECT_FALSE(env.host_path(none)) << none;
    }
}

TEST(GameProcesses, NameCaseAndImageFolder) {
    FakeEnv env;
    env.process_list = {
        {"gta6.EXE", std::nullopt, 10},  // name in other case, image inside the folder
        {"GTA6.exe", std::nullopt, 11},  // image elsewhere
        {"GTA6.exe", std::nullopt, 12},  // image unknown: counts
        {"other.exe", std::nullopt, 13},
        {"GTA6.exe", std::filesystem::path("/games/GTA VI/x/GTA6.exe"), 14},  // listed image path wins
        {"GTA6.exe", std::nullopt, 15},  // image in a folder whose name differs in case: another folder
    };
    env.images[10] = "/games/GTA VI/bin/gta6.exe";
    env.images[11] = "/games/GTA VI2/GTA6.exe";
    env.images[13] = "/games/GTA VI/other.exe";
    env.images[14] = "/elsewhere/GTA6.exe";
    env.images[15] = "/games/gta vi/bin/GTA6.exe";
    const auto found = game_processes_in_folder(env, {"GTA6.exe"}, "/games/GTA VI/");
    std::vector<std::uint32_t> pids;
    for (const auto& p : found) pids.push_back(p.pid);
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{10, 12, 14}));
}

class LinuxEnvTest : public ::testing::Test {
protected:
    LinuxEnvConfig config() {
        LinuxEnvConfig c;
        c.home = dir / "home";
        const std::string home = c.home.string();
        c.env = [home](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return home;
            if (name == "USER") return "nobody-here";
            return std::nullopt;
        };
        return c;
    }
    TempDir dir;
};

constexpr const char* kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n\n"
    "#arch=win64\n\n"
    "[Software\\\\Rockstar Games\\\\Grand Theft Auto VI] 1700000000\n"
    "#time=1da29a5b4a8cd12\n"
    "\"InstallFolder\"=\"C:\\\\Program Files\\\\Rockstar Games\\\\Grand Theft Auto VI\\\\\"\n"
    "\"Expand\"=str(2):\"%GAMES%\\\\x %UNKNOWN% 100%\"\n"
    "\"Number\"=dword:00000001\n"
    "\"Escaped\"=\"caf\\x00e9 \\\"q\\\"\"\n\n"
    "[Software\\\\Wow6432Node\\\\Valve\\\\Steam] 1700000000\n"
    "\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\Steam\"\n\n"
    "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment] 1700000000\n"
    "\"GAMES\"=\"D:\\\\Games\"\n";

TEST_F(LinuxEnvTest, RegistryFromPrefixFiles) {
    auto c = config();
    c.wine_prefix = dir / "pfx";
    write_file(*c.wine_prefix / "system.reg", kSystemReg);
    write_file(*c.wine_prefix / "user.reg",
               "WINE REGISTRY Version 2\n\n[Software\\\\Valve\\\\Steam] 1\n\"SteamPath\"=\"c:/program files (x86)/steam\"\n");
    LinuxSystemEnv env(c);
    EXPECT_EQ(env.read_registry("HKLM\\SOFTWARE\\Rockstar Games\\Grand Theft Auto VI", "InstallFolder"),
              "C:\\Program Files\\Rockstar Games\\Grand Theft Auto VI\\");
    EXPECT_EQ(env.read_registry("hklm/software/rockstar games/grand theft auto vi", "installfolder"),
              "C:\\Program Files\\Rockstar Games\\Grand Theft Auto VI\\");
    // The 32-bit view is asked when the 64-bit one has nothing.
    EXPECT_EQ(env.read_registry("HKLM\\SOFTWARE\\Valve\\Steam", "InstallPath"), "C:\\Program Files (x86)\\Steam");
    EXPECT_EQ(env.read_registry("HKCU\\Software\\Valve\\Steam", "SteamPath"), "c:/program files (x86)/steam");
    EXPECT_EQ(env.read_registry("HKLM\\SOFTWARE\\Rockstar Games\\Grand Theft Auto VI", "Expand"),
              "D:\\Games\\x %UNKNOWN% 100%");
    EXPECT_EQ(env.read_registry("HKLM\\SOFTWARE\\Rockstar Games\\Grand Theft Auto VI", "Escaped"), "café \"q\"");
    EXPECT_FALSE(env.read_registry("HKLM\\SOFTWARE\\Rockstar Games\\Grand Theft Auto VI", "Number"));
    EXPECT_FALSE(env.read_registry("HKLM\\SOFTWARE\\Rockstar Games\\Grand Theft Auto VI", "Missing"));
    EXPECT_FALSE(env.read_registry("HKCR\\SOFTWARE\\Rockstar Games", "InstallFolder"));

    LinuxSystemEnv no_prefix(config());
    EXPECT_FALSE(no_prefix.read_registry("HKLM\\SOFTWARE\\Rockstar Games\\Grand Theft Auto VI", "InstallFolder"));
}

TEST_F(LinuxEnvTest, KnownFoldersFromPrefixOrXdg) {
    auto c = config();
    LinuxSystemEnv xdg(c);
    EXPECT_EQ(xdg.known_folder(KnownFolder::Documents), c.home / "Documents");
    EXPECT_EQ(xdg.known_folder(KnownFolder::LocalAppData), c.home / ".local/share");
    EXPECT_EQ(xdg.known_folder(KnownFolder::AppData), c.home / ".config");
    EXPECT_FALSE(xdg.known_folder(KnownFolder::ProgramFiles));

    c.wine_prefix = dir / "pfx";
    const auto user = *c.wine_prefix / "drive_c/users/steamuser";
    for (const char* sub : {"Documents", "AppData/Local", "AppData/Roaming"}) std::filesystem::create_directories(user / sub);
    std::filesystem::create_directories(*c.wine_prefix / "drive_c/users/Public");
    std::filesystem::create_directories(*c.wine_prefix / "drive_c/Program Files");
    LinuxSystemEnv prefixed(c);
    EXPECT_EQ(prefixed.known_folder(KnownFolder::Documents), user / "Documents");
    EXPECT_EQ(prefixed.known_folder(KnownFolder::LocalAppData), user / "AppData/Local");
    EXPECT_EQ(prefixed.known_folder(KnownFolder::AppData), user / "AppData/Roaming");
    EXPECT_EQ(prefixed.known_folder(KnownFolder::ProgramFiles), *c.wine_prefix / "drive_c/Program Files");
    EXPECT_EQ(prefixed.known_folder(KnownFolder::ProgramFilesX86), *c.wine_prefix / "drive_c/Program Files (x86)");
    EXPECT_EQ(prefixed.drive_root('C'), *c.wine_prefix / "drive_c");
    EXPECT_EQ(prefixed.host_path("C:\\Program Files\\x"), *c.wine_prefix / "drive_c/Program Files/x");
}

// The status file's "Uid:" line of a process of user `uid` (real, effective, saved, file system).
std::string status_of(unsigned uid) {
    return fmt::format("Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t{0}\t{0}\t{0}\t{0}\nGid:\t0\t0\t0\t0\n", uid);
}

TEST_F(LinuxEnvTest, ProcessesFromProc) {
    auto c = config();
    c.proc_root = dir / "proc";
    write_file(c.proc_root / "100/cmdline", std::string("/usr/bin/a-very-long-program-name\0--flag\0", 41));
    write_file(c.proc_root / "200/cmdline", std::string("C:\\Games\\GTA VI\\GTA6.exe\0-x\0", 28));
    write_file(c.proc_root / "300/cmdline", "");  // kernel thread
    write_file(c.proc_root / "self/cmdline", "ignored");
    for (const char* pid : {"100", "200", "300", "self"}) write_file(c.proc_root / pid / "status", status_of(::getuid()));
    std::filesystem::create_symlink("/usr/bin/a-very-long-program-name", c.proc_root / "100/exe");
    std::filesystem::create_symlink("/opt/proton/files/bin/wine64-preloader", c.proc_root / "200/exe");
    LinuxSystemEnv env(c);
    auto list = env.processes();
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a-very-long-program-name");
    EXPECT_EQ(list[0].pid, 100u);
    EXPECT_FALSE(list[0].image_path);
    EXPECT_EQ(list[1].name, "GTA6.exe");
    EXPECT_EQ(env.process_image_path(100), std::filesystem::path("/usr/bin/a-very-long-program-name"));
    EXPECT_FALSE(env.process_image_path(200));  // the Wine loader says nothing of the game
    EXPECT_FALSE(env.process_image_path(300));
}

// A process list that cannot be read is empty after one warning, so the game counts as not running.
TEST_F(LinuxEnvTest, UnreadableProcessListIsEmptyAfterAWarning) {
    auto c = config();
    c.proc_root = dir / "no-proc";
    platform::LogCapture logs;
    LinuxSystemEnv env(c);
    EXPECT_TRUE(env.processes().empty());
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, platform::LogLevel::warn);
    EXPECT_EQ(records[0].target, "qv_game::env::linux");
    EXPECT_EQ(records[0].message, "listing /proc failed");
}

// Only the user's own processes are listed: another user's program named like the game, whose
// image we cannot read, would otherwise count as the player's game and hold back deploys and
// launches. A process whose owner cannot be read (gone, or no "Uid:" line) is left out too.
TEST_F(LinuxEnvTest, AnotherUsersProcessNamedLikeTheGameIsNotTheGame) {
    auto c = config();
    c.proc_root = dir / "proc";
    const unsigned self = ::getuid();
    const unsigned other = self + 1000;
    const struct {
        const char* pid;
        std::optional<std::string> status;
        bool listed;
    } cases[] = {
        {"410", status_of(self), true},
        {"420", status_of(other), false},
        {"430", std::nullopt, false},
        {"440", std::string("Name:\tGTA6.exe\nState:\tZ (zombie)\n"), false},
        {"450", fmt::format("Uid:\t{}\t{}\t{}\t{}\n", other, self, self, self), false},  // the real user counts
        {"460", fmt::format("Uid:\t{}\t{}\t{}\t{}\n", self, other, other, other), true},
    };
    for (const auto& k : cases) {
        write_file(c.proc_root / k.pid / "cmdline", std::string("C:\\Games\\GTA VI\\GTA6.exe\0", 25));
        if (k.status) write_file(c.proc_root / k.pid / "status", *k.status);
    }
    LinuxSystemEnv env(c);
    std::vector<std::uint32_t> expected;
    for (const auto& k : cases) {
        if (k.listed) expected.push_back(static_cast<std::uint32_t>(std::stoul(k.pid)));
    }
    std::vector<std::uint32_t> listed;
    for (const auto& p : env.processes()) {
        EXPECT_EQ(p.name, "GTA6.exe");
        listed.push_back(p.pid);
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    // What the deploy engine and Play ask: the player's own game counts, another user's does not.
    const std::filesystem::path game = "/games/GTA VI";
    ProcessNameProbe probe(std::make_shared<const LinuxSystemEnv>(c));
    deploy::InstallContext ctx;
    ctx.game_root = game;
    EXPECT_TRUE(probe.is_running(ctx));
    EXPECT_TRUE(probe.is_game_running(ctx));
    for (const auto& k : cases) {
        if (k.listed) std::filesystem::remove_all(c.proc_root / k.pid);
    }
    EXPECT_TRUE(game_processes_in_folder(env, {"GTA6.exe"}, game).empty());
    EXPECT_FALSE(probe.is_running(ctx));
    EXPECT_FALSE(probe.is_game_running(ctx));
}

TEST_F(LinuxEnvTest, RealProcListsThisProcess) {
    auto c = config();
    LinuxSystemEnv env(c);
    const auto self = static_cast<std::uint32_t>(::getpid());
    bool found = false;
    for (const auto& p : env.processes()) found = found || p.pid == self;
    EXPECT_TRUE(found);
    auto image = env.process_image_path(self);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->filename(), "qv_game_tests");
}

// The same on the real /proc: a copy of sleep named like the game, run once as this user and
// once as another (root can start one as nobody; elsewhere the test skips itself).
TEST_F(LinuxEnvTest, RealProcListsOnlyThisUsersGameNamedProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
    const std::filesystem::path program = dir / "GTA6.exe";
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    constexpr uid_t kNobody = 65534;
    auto start = [&](bool as_nobody) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (as_nobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(111);
            ::execl(program.c_str(), "GTA6.exe", "60", static_cast<char*>(nullptr));
            ::_exit(112);
        }
        return pid;
    };
    const pid_t own = start(false);
    const pid_t other = start(true);
    ASSERT_GT(own, 0);
    ASSERT_GT(other, 0);
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap_own{own}, reap_other{other};
    // Both have become the program once their command lines name it.
    auto started = [](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string argv0;
        std::getline(in, argv0, '\0');
        return argv0 == "GTA6.exe";
    };
    while (!started(own) || !started(other)) {
        int status = 0;
        ASSERT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the program as nobody ended with " << status;
        ASSERT_EQ(::waitpid(own, &status, WNOHANG), 0) << "the program ended with " << status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    LinuxSystemEnv env(config());
    bool own_listed = false;
    bool other_listed = false;
    for (const auto& p : env.processes()) {
        own_listed = own_listed || p.pid == static_cast<std::uint32_t>(own);
        other_listed = other_listed || p.pid == static_cast<std::uint32_t>(other);
    }
    EXPECT_TRUE(own_listed);
    EXPECT_FALSE(other_listed);
}

TEST_F(LinuxEnvTest, NativeSteamRootsFollowLinksOnce) {
    auto c = config();
    std::filesystem::create_directories(c.home / ".local/share/Steam/steamapps");
    std::filesystem::create_directories(c.home / ".steam");
    std::filesystem::create_directory_symlink(c.home / ".local/share/Steam", c.home / ".steam/steam");
    std::filesystem::create_directories(c.home / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
    LinuxSystemEnv env(c);
    const auto roots = env.native_steam_roots();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], std::filesystem::canonical(c.home / ".local/share/Steam"));
    EXPECT_EQ(roots[1], std::filesystem::canonical(c.home / ".var/app/com.valvesoftware.Steam/.local/share/Steam"));
}

}  // namespace
}  // namespace qv::game
