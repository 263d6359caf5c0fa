#include "qv/platform/system/known_folders.hpp"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using qv::platform::KnownFolder;

qv::platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

class KnownFoldersTest : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("qv-known-folders-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(KnownFoldersTest, XdgFoldersFollowTheEnvironmentAndUserDirs) {
  auto set = qv::platform::xdg_folders(env_of({{"HOME", "/home/ana"}}));
  EXPECT_EQ(set.get(KnownFolder::Documents), fs::path("/home/ana/Documents"));
  EXPECT_EQ(set.get(KnownFolder::LocalAppData), fs::path("/home/ana/.local/share"));
  EXPECT_EQ(set.get(KnownFolder::RoamingAppData), fs::path("/home/ana/.config"));
  EXPECT_FALSE(set.get(KnownFolder::ProgramFiles));

  fs::create_directories(root / "cfg");
  std::ofstream(root / "cfg" / "user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  set = qv::platform::xdg_folders(
      env_of({{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", (root / "cfg").string()}, {"XDG_DATA_HOME", "/data"}}));
  EXPECT_EQ(set.get(KnownFolder::Documents), fs::path("/home/ana/Dokumente"));
  EXPECT_EQ(set.get(KnownFolder::LocalAppData), fs::path("/data"));
  EXPECT_EQ(set.get(KnownFolder::RoamingAppData), root / "cfg");

  set = qv::platform::xdg_folders(env_of({{"XDG_DOCUMENTS_DIR", "relative"}}));
  EXPECT_FALSE(set.get(KnownFolder::Documents));
  EXPECT_FALSE(set.get(KnownFolder::LocalAppData));
}

TEST_F(KnownFoldersTest, InstallInsideAWinePrefixSeesThePrefixFolders) {
  fs::path prefix = root / "compatdata" / "1" / "pfx";
  fs::create_directories(prefix / "drive_c" / "users" / "steamuser" / "Documents");
  fs::create_directories(prefix / "drive_c" / "users" / "Public");
  fs::path game = prefix / "drive_c" / "Games" / "GTA6";
  fs::create_directories(game);

  EXPECT_EQ(qv::platform::find_wine_prefix(game), prefix);
  EXPECT_FALSE(qv::platform::find_wine_prefix(root / "compatdata"));
  EXPECT_FALSE(qv::platform::find_wine_prefix(prefix));  // the prefix itself is not inside drive_c

  qv::platform::SystemKnownFolders folders(env_of({{"HOME", "/home/ana"}, {"USER", "ana"}}));
  auto set = folders.for_install(game);
  fs::path user = prefix / "drive_c" / "users" / "steamuser";
  EXPECT_EQ(set.get(KnownFolder::Documents), user / "Documents");
  EXPECT_EQ(set.get(KnownFolder::LocalAppData), user / "AppData" / "Local");
  EXPECT_EQ(set.get(KnownFolder::RoamingAppData), user / "AppData" / "Roaming");
  EXPECT_EQ(set.get(KnownFolder::ProgramFiles), prefix / "drive_c" / "Program Files");

  // Outside a prefix the user's XDG folders apply.
  auto plain = folders.for_install(root / "native" / "GTA6");
  EXPECT_EQ(plain.get(KnownFolder::Documents), fs::path("/home/ana/Documents"));

  // The user named by USER wins when the prefix has that user.
  fs::create_directories(prefix / "drive_c" / "users" / "ana");
  EXPECT_EQ(folders.for_install(game).get(KnownFolder::Documents), prefix / "drive_c" / "users" / "ana" / "Documents");
}

}  // namespace
