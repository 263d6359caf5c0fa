#include "qv/game/detect.hpp"

#include <gtest/gtest.h>

#include "qv/platform/log.hpp"
#include "test_support.hpp"

namespace qv::game {
namespace {

using testing::FakeEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The built-in definition's stores and executables.
Definition builtin_like() {
    Definition gsd;
    gsd.executables = {"GTA6.exe"};
    gsd.stores.steam = gsd::doc::SteamStore{};
    gsd.stores.steam->install_dir_names = {"Grand Theft Auto VI"};
    gsd.stores.epic = gsd::doc::EpicStore{};
    gsd.stores.rockstar = gsd::doc::RockstarStore{};
    gsd.stores.rockstar->registry_key = "HKLM\\SOFTWARE\\WOW6432Node\\Rockstar Games\\Grand Theft Auto VI";
    gsd.stores.rockstar->registry_value = "InstallFolder";
    gsd.stores.rockstar->default_paths = {"{programFiles}/Rockstar Games/Grand Theft Auto VI"};
    return gsd;
}

class DetectTest : public ::testing::Test {
protected:
    void make_game(const fs::path& folder, const char* exe = "GTA6.exe") { write_file(folder / exe, "MZ"); }

    TempDir dir;
    FakeEnv env;
    platform::LogCapture logs;
};

TEST_F(DetectTest, FixtureSteamTreeWithLibraryAndAppManifest) {
    const fs::path root = dir / "home/.local/share/Steam";
    const fs::path library = dir / "SteamLibrary";
    write_file(root / "steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n"
               "  \"0\" { \"path\" \"" + root.string() + "\" \"label\" \"\" }\n"
               "  \"1\" { \"path\" \"" + library.string() + "\" \"apps\" { \"3240220\" \"0\" } }\n"
               "}\n");
    write_file(library / "steamapps/appmanifest_3240220.acf",
               "\"AppState\"\n{\n \"appid\" \"3240220\"\n \"installdir\" \"GTA VI Steam\"\n}\n");
    make_game(library / "steamapps/common/GTA VI Steam");
    env.steam = {root};

    auto gsd = builtin_like();
    gsd.stores.steam->app_id = "3240220";
    const auto found = find_install_candidates(env, gsd);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].store, GameStore::Steam);
    EXPECT_EQ(found[0].root, library / "steamapps/common/GTA VI Steam");
    EXPECT_EQ(found[0].executable, library / "steamapps/common/GTA VI Steam/GTA6.exe");
}

// A Steam library on a disk the computer's users share is one another user may write: an app
// manifest there of any size (a sparse file costs them nothing) was read whole, so detection could
// be made to hold gigabytes. Such a file is read to 16 MiB and no further; the player's own files
// are read whole (LargeLauncherRecordsAreReadWhole).
TEST_F(DetectTest, AnAppManifestPastTheBoundIsNotRead) {
    const fs::path root = dir / "home/.local/share/Steam";
    const fs::path shared = dir / "shared/SteamLibrary";
    write_file(root / "steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n  \"1\" { \"path\" \"" + shared.string() + "\" }\n}\n");
    const std::string manifest = "\"AppState\"\n{\n \"appid\" \"3240220\"\n \"installdir\" \"GTA VI Steam\"\n}\n";
    write_file(shared / "steamapps/appmanifest_3240220.acf", manifest + std::string((16u << 20) + 1 - manifest.size(), ' '));
    fs::permissions(shared, fs::perms::all);
    make_game(shared / "steamapps/common/GTA VI Steam");
    make_game(root / "steamapps/common/Own Copy");
    write_file(root / "steamapps/appmanifest_3240220.acf", "\"AppState\" { \"installdir\" \"Own Copy\" }");
    env.steam = {root};

    auto gsd = builtin_like();
    gsd.stores.steam->app_id = "3240220";
    gsd.stores.steam->install_dir_names = {};
    EXPECT_EQ(steam_candidates(env, gsd), (std::vector<fs::path>{root / "steamapps/common/Own Copy"}));

    // At the bound the manifest is read.
    fs::resize_file(shared / "steamapps/appmanifest_3240220.acf", 16u << 20);
    EXPECT_EQ(steam_candidates(env, gsd), (std::vector<fs::path>{root / "steamapps/common/Own Copy",
                                                                 shared / "steamapps/common/GTA VI Steam"}));
}

// Linux tells "Lib" from "LIB": two libraries; a trailing "/" names the same one.
TEST_F(DetectTest, LibraryPathsDifferingInCaseAreTwoLibraries) {
    const fs::path root = dir / "Steam";
    fs::create_directories(root / "steamapps");
    write_file(root / "config/libraryfolders.vdf",
               "libraryfolders { \"1\" \"" + (dir / "Lib").string() + "\" \"2\" { \"Path\" \"" +
                   (dir / "LIB/").string() + "\" } label \"" + (dir / "x").string() + "\" \"3\" { other y } \"4\" \"" +
                   (dir / "Lib/").string() + "\" }");
    write_file(root / "steamapps/libraryfolders.vdf", "libraryfolders { 0 { path \"" + root.string() + "\" } }");
    const auto libraries = steam_library_folders(env, root);
    EXPECT_EQ(libraries, (std::vector<fs::path>{root, dir / "Lib", dir / "LIB/"}));
}

TEST_F(DetectTest, RegistryRootsDifferingInCaseAreOneRoot) {
    env.drives['C'] = dir / "drive_c";
    fs::create_directories(dir / "drive_c/Program Files (x86)/Steam/steamapps");
    env.set_registry("HKCU\\Software\\Valve\\Steam", "SteamPath", "c:/program files (x86)/steam");
    env.set_registry("HKLM\\SOFTWARE\\Valve\\Steam", "InstallPath", "C:\\Program Files (x86)\\Steam");
    env.set_registry("HKLM\\SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath", "   ");
    env.folders[KnownFolder::ProgramFilesX86] = dir / "drive_c/Program Files (x86)";
    EXPECT_EQ(steam_roots(env), (std::vector<fs::path>{dir / "drive_c/Program Files (x86)/Steam"}));
}

TEST_F(DetectTest, AppManifestInstallDirMustBeAPlainName) {
    const fs::path root = dir / "Steam";
    env.steam = {root};
    auto gsd = builtin_like();
    gsd.stores.steam->app_id = "1";
    gsd.stores.steam->install_dir_names = {"..", "a/b"};
    fs::create_directories(root / "steamapps/common");
    for (const char* bad : {"..\\\\Other", "C:\\\\Games", ".", ""}) {
        write_file(root / "steamapps/appmanifest_1.acf", std::string("AppState { installdir \"") + bad + "\" }");
        EXPECT_TRUE(steam_candidates(env, gsd).empty()) << bad;
    }
    write_file(root / "steamapps/appmanifest_1.acf", "AppState { installdir { nested x } }");
    EXPECT_TRUE(steam_candidates(env, gsd).empty());
    write_file(root / "steamapps/appmanifest_1.acf", "AppState { installdir");
    EXPECT_TRUE(steam_candidates(env, gsd).empty());
    EXPECT_TRUE(logs.has_message("unreadable app manifest"));
    write_file(root / "steamapps/libraryfolders.vdf", "libraryfolders {");
    EXPECT_EQ(steam_library_folders(env, root).size(), 1u);
    EXPECT_TRUE(logs.has_message("unreadable libraryfolders.vdf"));
}

TEST_F(DetectTest, SameFolderFromTwoSourcesKeepsTheFirstStore) {
    const fs::path root = dir / "Steam";
    const fs::path game = root / "steamapps/common/Grand Theft Auto VI";
    make_game(game);
    env.steam = {root};
    env.folders[KnownFolder::ProgramFiles] = dir / "pf";
    auto gsd = builtin_like();
    gsd.stores.rockstar->default_paths = {"{programFiles}/x", game.string()};
    make_game(dir / "pf/x", "gta6.exe");
    const auto found = find_install_candidates(env, gsd);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].store, GameStore::Steam);
    EXPECT_EQ(found[1].store, GameStore::Rockstar);
    EXPECT_EQ(found[1].executable, dir / "pf/x/gta6.exe");  // the letter case found on disk
}

// Folders whose names differ only in letter case are two installs; a Windows path of the prefix's
// drive is looked up as Wine looks it up, ignoring case, and finds the one folder on disk.
TEST_F(DetectTest, FoldersDifferingOnlyInCaseAreTwoInstalls) {
    env.drives['C'] = dir / "c";
    make_game(dir / "c/Games/GTA VI");
    make_game(dir / "games/GTA6");
    make_game(dir / "games/gta6");
    env.set_registry("HKLM\\SOFTWARE\\WOW6432Node\\Rockstar Games\\Grand Theft Auto VI", "InstallFolder",
                     "c:\\GAMES\\gta vi");
    auto gsd = builtin_like();
    gsd.stores.rockstar->default_paths = {(dir / "games/GTA6").string(), (dir / "games/gta6").string(),
                                          (dir / "c/Games/GTA VI").string()};
    std::vector<fs::path> roots;
    for (const auto& found : find_install_candidates(env, gsd)) roots.push_back(found.root);
    EXPECT_EQ(roots, (std::vector<fs::path>{dir / "c/Games/GTA VI", dir / "games/GTA6", dir / "games/gta6"}));
}

TEST_F(DetectTest, AcceptanceTestReasons) {
    const auto gsd = builtin_like();
    fs::create_directories(dir / "empty");
    write_file(dir / "file", "");
    const std::pair<fs::path, std::string> cases[] = {
        {"relative/x", "the path must be absolute"},
        {dir / "missing", "folder not accessible: No such file or directory"},
        {dir / "file", "not a folder"},
        {dir / "empty", "none of GTA6.exe found"},
    };
    for (const auto& [folder, reason] : cases) {
        auto r = check_install_folder(folder, gsd);
        ASSERT_FALSE(r.has_value()) << folder;
        EXPECT_EQ(r.error().message(), reason);
    }
    EXPECT_EQ(check_install_folder(dir / "empty", gsd).error().text(),
              (dir / "empty").string() + " is not a game folder: none of GTA6.exe found");
    Definition none = gsd;
    none.executables.clear();
    EXPECT_EQ(check_install_folder(dir / "empty", none).error().message(),
              "the game support definition lists no executables");
    none.executables = {"GTA6.exe", "GTAVI.exe"};
    EXPECT_EQ(check_install_folder(dir / "empty", none).error().message(), "none of GTA6.exe, GTAVI.exe found");

    env.folders[KnownFolder::ProgramFiles] = dir / "empty/..";
    auto rejected = builtin_like();
    rejected.stores.rockstar->default_paths = {dir / "empty"};
    EXPECT_TRUE(find_install_candidates(env, rejected).empty());
    bool logged = false;
    for (const auto& r : logs.records()) {
        if (r.message == "candidate rejected" && r.field("error") != nullptr &&
            *r.field("error") == (dir / "empty").string() + " is not a game folder: none of GTA6.exe found") {
            logged = *r.field("store") == "Rockstar";
        }
    }
    EXPECT_TRUE(logged);
}

TEST_F(DetectTest, RockstarRegistryValueAndTemplates) {
    env.drives['D'] = dir / "d";
    make_game(dir / "d/Games/GTA VI");
    env.set_registry("HKLM\\SOFTWARE\\WOW6432Node\\Rockstar Games\\Grand Theft Auto VI", "InstallFolder",
                     "D:\\Games\\GTA VI\\ ");
    auto gsd = builtin_like();
    gsd.stores.rockstar->default_paths = {"%ProgramFiles%/Rockstar Games", "{programFiles}/../x", "{gameRoot}/x"};
    EXPECT_EQ(rockstar_candidates(env, gsd), (std::vector<fs::path>{dir / "d/Games/GTA VI", "%ProgramFiles%/Rockstar Games"}));
    EXPECT_TRUE(logs.has_message("default path template not expandable"));
    const auto found = find_install_candidates(env, gsd);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].store, GameStore::Rockstar);
}

TEST_F(DetectTest, EpicManifests) {
    env.folders[KnownFolder::ProgramData] = dir / "ProgramData";
    env.drives['C'] = dir / "c";
    const fs::path manifests = dir / "ProgramData/Epic/EpicGamesLauncher/Data/Manifests";
    make_game(dir / "c/Epic/GTA");
    write_file(manifests / "B.item",
               "\xEF\xBB\xBF{\"InstallLocation\": \"C:\\\\Epic\\\\GTA\", \"LaunchExecutable\": \"Bin/GTA6.EXE\","
               " \"AppName\": \"Fig\", \"MainGameAppName\": \"FigMain\", \"Other\": [1, 2]}");
    write_file(manifests / "a.ITEM", "{\"InstallLocation\": \"C:\\\\Epic\\\\Other\", \"bIsIncompleteInstall\": true,"
                                     " \"LaunchExecutable\": \"GTA6.exe\", \"AppName\": \"Half\"}");
    write_file(manifests / "c.item", "{\"AppName\": \"x\",}");
    write_file(manifests / "d.item", "{\"AppName\": null}");
    write_file(manifests / "e.txt", "{}");
    write_file(manifests / ".item", "{}");

    const auto read = read_epic_manifests(env);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].first.filename(), "B.item");  // byte order: upper case first
    EXPECT_EQ(read[1].first.filename(), "a.ITEM");
    EXPECT_EQ(logs.records().size() >= 2, true);
    EXPECT_TRUE(logs.has_message("unreadable Epic manifest"));

    auto gsd = builtin_like();
    EXPECT_EQ(epic_candidates(env, gsd), (std::vector<fs::path>{dir / "c/Epic/GTA"}));  // incomplete one skipped
    EXPECT_EQ(epic_app_name_for_install(env, gsd, dir / "c/Epic/GTA"), "FigMain");
    EXPECT_EQ(epic_app_name_for_install(env, gsd, dir / "c/Epic/Other"), "Half");  // incomplete still names
    EXPECT_FALSE(epic_app_name_for_install(env, gsd, dir / "elsewhere"));

    gsd.stores.epic->app_name = "fig";
    EXPECT_EQ(epic_candidates(env, gsd).size(), 1u);
    gsd.stores.epic->app_name = "nothing";
    EXPECT_TRUE(epic_candidates(env, gsd).empty());
    gsd.stores.epic.reset();
    EXPECT_TRUE(epic_candidates(env, gsd).empty());
}

// A launcher's records are read whole, whatever their size: a library list, an app manifest or an
// Epic manifest padded past 16 MiB (a long comment, white space) still names the game's folder.
TEST_F(DetectTest, LargeLauncherRecordsAreReadWhole) {
    const std::string padding((16u << 20) + 1, ' ');
    const fs::path root = dir / "Steam";
    const fs::path library = dir / "Library";
    env.steam = {root};
    env.folders[KnownFolder::ProgramData] = dir / "ProgramData";
    auto gsd = builtin_like();
    gsd.stores.steam->app_id = "7";
    gsd.stores.steam->install_dir_names.clear();
    write_file(root / "steamapps/libraryfolders.vdf",
               "libraryfolders { 1 \"" + library.string() + "\" }\n//" + padding + "\n");
    write_file(library / "steamapps/appmanifest_7.acf", "AppState { installdir \"GTA\" }" + padding);
    make_game(library / "steamapps/common/GTA");
    make_game(dir / "epic/GTA");
    write_file(dir / "ProgramData/Epic/EpicGamesLauncher/Data/Manifests/a.item",
               "{\"InstallLocation\": \"" + (dir / "epic/GTA").string() + "\", \"LaunchExecutable\": \"GTA6.exe\"}" +
                   padding);

    std::vector<fs::path> roots;
    for (const auto& found : find_install_candidates(env, gsd)) roots.push_back(found.root);
    EXPECT_EQ(roots, (std::vector<fs::path>{library / "steamapps/common/GTA", dir / "epic/GTA"}));
}

// Any app id the definition gives names the app manifest; only an empty one is not used.
TEST_F(DetectTest, AnyNonEmptyAppIdNamesTheAppManifest) {
    const fs::path root = dir / "Steam";
    env.steam = {root};
    auto gsd = builtin_like();
    gsd.stores.steam->install_dir_names.clear();
    write_file(root / "steamapps/appmanifest_7:beta.acf", "AppState { installdir \"GTA\" }");
    write_file(root / "steamapps/appmanifest_.acf", "AppState { installdir \"Other\" }");
    const struct {
        const char* app_id;
        std::vector<fs::path> found;
    } cases[] = {
        {"7:beta", {root / "steamapps/common/GTA"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        gsd.stores.steam->app_id = c.app_id;
        EXPECT_EQ(steam_candidates(env, gsd), c.found) << c.app_id;
    }
}

TEST(EpicManifestText, FieldsAndErrors) {
    auto m = parse_epic_manifest(R"({"InstallLocation":"x","bIsIncompleteInstall":false,"Extra":{}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->install_location, "x");
    for (const char* bad : {R"({"AppName": null})", R"({"bIsIncompleteInstall": "no"})", "1", "{} x",
                            R"({"AppName":"a","AppName":"b"})"}) {
        EXPECT_FALSE(parse_epic_manifest(bad).has_value()) << bad;
    }
    EXPECT_EQ(parse_epic_manifest(R"({"AppName":"a","AppName":"b"})").error().find("duplicate field `AppName`"), 0u);
}

TEST(PercentEncode, UnreservedBytesStay) {
    EXPECT_EQ(percent_encode("-a \"b c\""), "-a%20%22b%20c%22");
    EXPECT_EQ(percent_encode("é~._"), "%C3%A9~._");
    EXPECT_EQ(percent_encode(""), "");
}

TEST(ExecutableSearch, DirectProbeThenListing) {
    TempDir dir;
    write_file(dir / "gtavi.EXE", "");
    write_file(dir / "GTA6.exe.bak", "");
    fs::create_directories(dir / "GTA6.exe");  // a folder is not an executable
    EXPECT_EQ(find_game_executable(dir.path(), {"GTA6.exe", "GTAVI.exe"}), dir / "gtavi.EXE");
    EXPECT_FALSE(find_game_executable(dir / "missing", {"GTA6.exe"}));
}

}  // namespace
}  // namespace qv::game
