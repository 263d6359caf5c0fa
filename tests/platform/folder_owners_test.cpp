// A folder and the folders above it are trusted as OpenSSH trusts those of an authorized_keys file:
// each of this user or root, none writable by another user but for a sticky folder above an entry
// of the user's; links are followed and their folders checked too. Cases that need another owner
// (uid and gid 65534) run only as root.
#include "qv/platform/system/folder_owners.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Whether the user's primary group is a group of the user alone, named after the user.
bool primary_group_is_private() {
  const passwd* pw = ::getpwuid(::geteuid());
  if (pw == nullptr) return false;
  const group* gr = ::getgrgid(pw->pw_gid);
  if (gr == nullptr || std::strcmp(gr->gr_name, pw->pw_name) != 0) return false;
  for (char** m = gr->gr_mem; m != nullptr && *m != nullptr; ++m)
    if (std::strcmp(*m, pw->pw_name) != 0) return false;
  return true;
}

class FolderOwnersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-folder-owners-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    dir = fs::canonical(dir);  // the folders named are compared with those the links lead to
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(FolderOwnersTest, EachFolderUpToTheTopIsTheUsersOrRootsAndWritableByNoOneElse) {
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string name;
    bool needs_root;
    // Arranges the folders below `base`; gives the folder the check is bounded by.
    std::function<fs::path(const fs::path& base)> arrange;
    std::string path;  // below `base`
    std::optional<UnsafeFolder::Why> why;
    std::string folder;  // below `base`: the folder named
    uid_t owner = 0;
  };
  auto mode = [](const fs::path& p, mode_t m) { ASSERT_EQ(::chmod(p.c_str(), m), 0) << p; };
  auto owner = [](const fs::path& p, uid_t u, gid_t g) { ASSERT_EQ(::lchown(p.c_str(), u, g), 0) << p; };
  // base/up/games/QuorvelData/id: "games" stands for the game folder's parent.
  auto folders = [](const fs::path& b) {
    fs::create_directories(b / "up/games/QuorvelData/id");
    return b / "up/games";
  };
  const std::vector<Case> cases = {
      {"folders of the user", false, folders, "up/games/QuorvelData/id", std::nullopt, ""},
      {"missing parts", false, [](const fs::path& b) { fs::create_directories(b / "up/games"); return b / "up/games"; },
       "up/games/QuorvelData/id", std::nullopt, ""},
      {"a folder everyone may write", false,
       [&](const fs::path& b) { auto top = folders(b); mode(b / "up/games/QuorvelData", 0777); return top; },
       "up/games/QuorvelData/id", UnsafeFolder::Why::WritableByOthers, "up/games/QuorvelData"},
      {"the top everyone may write", false, [&](const fs::path& b) { auto top = folders(b); mode(top, 0777); return top; },
       "up/games/QuorvelData/id", UnsafeFolder::Why::WritableByOthers, "up/games"},
      {"a sticky top above the user's folder", false,
       [&](const fs::path& b) { auto top = folders(b); mode(top, 01777); return top; }, "up/games/QuorvelData/id",
       std::nullopt, ""},
      {"missing parts in a sticky top", false,
       [&](const fs::path& b) { fs::create_directories(b / "up/games"); mode(b / "up/games", 01777); return b / "up/games"; },
       "up/games/QuorvelData/id", std::nullopt, ""},
      {"the folder itself sticky and open to all", false,
       [&](const fs::path& b) { auto top = folders(b); mode(b / "up/games/QuorvelData/id", 01777); return top; },
       "up/games/QuorvelData/id", UnsafeFolder::Why::WritableByOthers, "up/games/QuorvelData/id"},
      {"above the top, not looked at", false,
       [&](const fs::path& b) { auto top = folders(b); mode(b / "up", 0777); return top; }, "up/games/QuorvelData/id",
       std::nullopt, ""},
      {"not below the top: up to the root", false,
       [&](const fs::path& b) { folders(b); mode(b / "up", 0777); fs::create_directories(b / "elsewhere"); return b / "elsewhere"; },
       "up/games/QuorvelData/id", UnsafeFolder::Why::WritableByOthers, "up"},
      {"a link to a folder everyone may write", false,
       [&](const fs::path& b) {
         fs::create_directories(b / "up/games");
         fs::create_directories(b / "shared/id");
         mode(b / "shared", 0777);
         fs::create_directory_symlink(b / "shared", b / "up/games/QuorvelData");
         return b / "up/games";
       },
       "up/games/QuorvelData/id", UnsafeFolder::Why::WritableByOthers, "shared"},
      {"another user's folder", true,
       [&](const fs::path& b) { auto top = folders(b); owner(b / "up/games/QuorvelData", kNobody, kNobody); return top; },
       "up/games/QuorvelData/id", UnsafeFolder::Why::OtherOwner, "up/games/QuorvelData", kNobody},
      {"another user's folder in a sticky top", true,
       [&](const fs::path& b) {
         auto top = folders(b);
         mode(top, 01777);
         owner(b / "up/games/QuorvelData", kNobody, kNobody);
         return top;
       },
       "up/games/QuorvelData/id", UnsafeFolder::Why::OtherOwner, "up/games/QuorvelData", kNobody},
      {"another user's link", true,
       [&](const fs::path& b) {
         fs::create_directories(b / "up/games");
         fs::create_directories(b / "mine/id");
         fs::create_directory_symlink(b / "mine", b / "up/games/QuorvelData");
         owner(b / "up/games/QuorvelData", kNobody, kNobody);
         return b / "up/games";
       },
       "up/games/QuorvelData/id", UnsafeFolder::Why::OtherOwner, "up/games/QuorvelData", kNobody},
      {"writable by a group of others", true,
       [&](const fs::path& b) {
         auto top = folders(b);
         owner(b / "up/games/QuorvelData", 0, kNobody);
         mode(b / "up/games/QuorvelData", 0775);
         return top;
       },
       "up/games/QuorvelData/id", UnsafeFolder::Why::WritableByOthers, "up/games/QuorvelData"},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    const fs::path base = dir / std::to_string(n++);
    fs::create_directories(base);
    const fs::path top = c.arrange(base);
    if (::testing::Test::HasFatalFailure()) return;
    auto checked = check_folder_chain(base / c.path, top);
    if (!c.why) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().folder;
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().why, *c.why) << c.name;
    EXPECT_EQ(checked.error().folder, base / c.folder) << c.name;
    EXPECT_EQ(checked.error().owner, c.owner) << c.name;
  }
  if (!root) GTEST_SKIP() << "the cases with another user's folders run as root";
}

// Under umask 002 a user's own folders are group-writable for the user's private group: no one else
// can write them.
TEST_F(FolderOwnersTest, TheUsersPrivateGroupIsNoOtherUser) {
  if (!primary_group_is_private()) GTEST_SKIP() << "this user's primary group is shared";
  fs::create_directories(dir / "games/QuorvelData");
  ::chown((dir / "games/QuorvelData").c_str(), ::geteuid(), ::getpwuid(::geteuid())->pw_gid);
  ::chmod((dir / "games/QuorvelData").c_str(), 0775);
  EXPECT_TRUE(check_folder_chain(dir / "games/QuorvelData/id", dir / "games"));
}

}  // namespace
}  // namespace qv::platform
