// Folders compared as folders: one folder under a second name (a link, a bind mount) is the same
// folder, and a folder below that name lies inside it.
#include "qv/core_types/common/same_folder.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../support/private_bind_mount.hpp"

namespace qv::core_types {
namespace {

namespace fs = std::filesystem;

class SameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-same-folder-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "games" / "GTA VI" / "mods");
    dir = fs::canonical(dir);
    fs::create_directories(dir / "other");
    fs::create_directories(dir / "links");
    fs::create_directory_symlink(dir / "games" / "GTA VI", dir / "links" / "gta");
    fs::create_directory_symlink("../games", dir / "links" / "games");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SameFolderTest, LinksNameTheFolderTheyLeadTo) {
  const fs::path game = dir / "games" / "GTA VI";
  struct Case {
    fs::path a, b;
    bool same, nested;
  };
  const Case cases[] = {
      {game, game.string() + "/", true, true},
      {game, dir / "links" / "gta", true, true},
      {game, dir / "links" / "games" / "GTA VI", true, true},
      {game, dir / "links" / "gta" / "mods", false, true},
      {game, dir / "links" / "gta" / "Library" / "new", false, true},  // not there yet: its folders above count
      {dir / "links" / "gta" / "mods", dir / "games", false, true},
      {game, dir / "other", false, false},
      {game, dir / "links" / "gta-missing", false, false},
      {game, dir / "games" / "gta vi", false, false},  // another folder on a case-sensitive file system
      {"/nowhere/a", "/nowhere/a/", true, true},       // text alone where nothing exists
      {"/nowhere/a", "/nowhere/b", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_folder(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(same_folder(c.b, c.a), c.same) << c.b << " | " << c.a;
    EXPECT_EQ(folders_nested(c.a, c.b), c.nested) << c.a << " | " << c.b;
    EXPECT_EQ(folders_nested(c.b, c.a), c.nested) << c.b << " | " << c.a;
  }
}

TEST_F(SameFolderTest, ABindMountNamesTheSameFolder) {
  const fs::path game = dir / "games" / "GTA VI";
  qv::testing::PrivateBindMount bound(game, dir / "mnt" / "gta");
  if (!bound.mounted()) GTEST_SKIP() << bound.why_not();
  EXPECT_EQ(fs::canonical(dir / "mnt" / "gta"), dir / "mnt" / "gta");  // no link to resolve
  EXPECT_TRUE(same_folder(game, dir / "mnt" / "gta"));
  EXPECT_TRUE(folders_nested(dir / "mnt" / "gta" / "Library", game));
  EXPECT_TRUE(folders_nested(game / "mods", dir / "mnt" / "gta"));
  EXPECT_FALSE(same_folder(dir / "mnt" / "gta", dir / "other"));
  EXPECT_FALSE(folders_nested(dir / "mnt", game));  // the folder holding the second name is not around the first
}

}  // namespace
}  // namespace qv::core_types
