// A folder and the folders above it are trusted as OpenSSH trusts those of an authorized_keys file:
// each of this user or root, none writable by another user but for a sticky folder above an entry
// of the user's; links are followed and their folders checked too. Cases that need another owner
// (uid and gid 65534) run only as root.
#include "qv/platform/system/folder_owners.hpp"

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Sets ACL entries on `path` as a user does, with setfacl.
void set_acl(const fs::path& path, const std::string& entries) {
  const std::string command = "setfacl -m '" + entries + "' '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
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

// With an ACL the group bits of the mode are its mask: an entry the mask leaves write to, for a
// user other than this one or root, a group of others or everyone, makes the folder writable by
// others; so does the default ACL of the folder the program makes its entries in.
TEST_F(FolderOwnersTest, AnAclEntryThatLetsAnotherUserWriteCounts) {
  const std::string self = "u:" + std::to_string(::geteuid()) + ":rwx";
  struct Case {
    std::string name;
    std::string folder;   // below `base`: where the entries go (empty: none)
    std::string entries;  // for setfacl -m
    std::string path;     // below `base`: the path checked, bounded by base/up/games
    std::string refused;  // below `base`: the folder named, empty when the check passes
    std::string acl_entry;
  };
  const std::vector<Case> cases = {
      {"another user may write", "up/games/QuorvelData", "u:nobody:rwx", "up/games/QuorvelData/id",
       "up/games/QuorvelData", "user:nobody:rwx"},
      {"another user may write the top", "up/games", "u:nobody:rwx", "up/games/QuorvelData/id", "up/games",
       "user:nobody:rwx"},
      {"the mask leaves no write", "up/games/QuorvelData", "u:nobody:rwx,m::r-x", "up/games/QuorvelData/id", "", ""},
      {"another user may only read", "up/games/QuorvelData", "u:nobody:r-x", "up/games/QuorvelData/id", "", ""},
      {"this user's own entry", "up/games/QuorvelData", self, "up/games/QuorvelData/id", "", ""},
      {"a group of others may write", "up/games/QuorvelData/id", "g:nogroup:rwx", "up/games/QuorvelData/id",
       "up/games/QuorvelData/id", "group:nogroup:rwx"},
      {"what is made in the folder inherits write for another user", "up/games/QuorvelData/id", "d:u:nobody:rwx",
       "up/games/QuorvelData/id", "up/games/QuorvelData/id", "default:user:nobody:rwx"},
      {"the folder the missing parts are made in", "up/games/QuorvelData/id", "d:u:nobody:rwx",
       "up/games/QuorvelData/id/more/deeper", "up/games/QuorvelData/id", "default:user:nobody:rwx"},
      {"a default entry the mask closes", "up/games/QuorvelData/id", "d:u:nobody:rwx,d:m::r-x",
       "up/games/QuorvelData/id", "", ""},
      {"a default ACL of a folder further up", "up/games", "d:u:nobody:rwx", "up/games/QuorvelData/id", "", ""},
      {"above the top, not looked at", "up", "u:nobody:rwx", "up/games/QuorvelData/id", "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path base = dir / ("acl" + std::to_string(n++));
    fs::create_directories(base / "up/games/QuorvelData/id");
    if (!c.folder.empty()) set_acl(base / c.folder, c.entries);
    if (::testing::Test::HasFatalFailure()) return;
    auto checked = check_folder_chain(base / c.path, base / "up/games");
    if (c.refused.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().folder << " " << checked.error().acl_entry;
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().why, UnsafeFolder::Why::WritableByOthers) << c.name;
    EXPECT_EQ(checked.error().folder, base / c.refused) << c.name;
    EXPECT_EQ(checked.error().acl_entry, c.acl_entry) << c.name;
  }
}

// As on a shared games disk: every folder of the game's parent, and what is made in them, open to
// another user through the ACL (setfacl -R -m u:nobody:rwx,d:u:nobody:rwx).
TEST_F(FolderOwnersTest, AGamesFolderSharedThroughItsAclIsRefused) {
  fs::create_directories(dir / "games/QuorvelData/id");
  const std::string command = "setfacl -R -m u:nobody:rwx,d:u:nobody:rwx '" + (dir / "games").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto checked = check_folder_chain(dir / "games/QuorvelData/id", dir / "games");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().why, UnsafeFolder::Why::WritableByOthers);
  EXPECT_EQ(checked.error().folder, dir / "games/QuorvelData/id");
  EXPECT_EQ(checked.error().acl_entry, "user:nobody:rwx");
}

// The user's private group is no private group once another account has it as its primary group:
// a process of that account writes the user's group-writable folders. The account is added in a
// user database of a child's own (a private mount over /etc/passwd), so only root runs it.
TEST_F(FolderOwnersTest, APrivateGroupAnotherAccountHasAsItsPrimaryGroupCounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "a user database of its own takes root";
  if (!primary_group_is_private()) GTEST_SKIP() << "this user's primary group is shared";
  const gid_t gid = ::getpwuid(::geteuid())->pw_gid;
  fs::create_directories(dir / "games/QuorvelData");
  ASSERT_EQ(::chown((dir / "games/QuorvelData").c_str(), ::geteuid(), gid), 0);
  ASSERT_EQ(::chmod((dir / "games/QuorvelData").c_str(), 0775), 0);
  ASSERT_TRUE(check_folder_chain(dir / "games/QuorvelData/id", dir / "games"));
  const fs::path passwd = dir / "passwd";
  fs::copy_file("/etc/passwd", passwd);
  std::ofstream(passwd, std::ios::app) << "intruder:x:4242:" << gid << "::/nonexistent:/usr/sbin/nologin\n";
  ::chmod(passwd.c_str(), 0644);
  // 0: refused as writable by others; 1: passed; 2 and up: the child could not set itself up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(2);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(3);
    if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) ::_exit(4);
    auto checked = check_folder_chain(dir / "games/QuorvelData/id", dir / "games");
    if (checked) ::_exit(1);
    ::_exit(checked.error().why == UnsafeFolder::Why::WritableByOthers && checked.error().folder == dir / "games/QuorvelData"
                ? 0
                : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) >= 2 && WEXITSTATUS(status) <= 4) GTEST_SKIP() << "no private mount here (" << WEXITSTATUS(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the folder passed";
}

}  // namespace
}  // namespace qv::platform

namespace qv::platform {
namespace {

// The kernel gives a process every group whose number it is in: a second entry of the user's own
// group number with another member in it (groupadd -o -g <gid>; usermod -aG) makes the user's
// group-writable folders writable by that member. Each group database is bound over /etc/group
// in a child's mount namespace of its own, so only root runs it.
TEST_F(FolderOwnersTest, EveryGroupEntryOfTheUsersGroupNumberCounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "a group database of its own takes root";
  if (!primary_group_is_private()) GTEST_SKIP() << "this user's primary group is shared";
  const passwd* pw = ::getpwuid(::geteuid());
  const std::string user = pw->pw_name;
  const gid_t gid = pw->pw_gid;
  const std::string number = std::to_string(gid);
  fs::create_directories(dir / "games/QuorvelData");
  ASSERT_EQ(::chown((dir / "games/QuorvelData").c_str(), ::geteuid(), gid), 0);
  ASSERT_EQ(::chmod((dir / "games/QuorvelData").c_str(), 0775), 0);
  ASSERT_TRUE(check_folder_chain(dir / "games/QuorvelData/id", dir / "games"));
  struct Case {
    std::string name;
    std::string entries;  // appended to a copy of /etc/group
    std::string outcome;  // "passed", or what lets others in
  };
  const std::vector<Case> cases = {
      {"a second entry with a member", user + "mates:x:" + number + ":nobody\n",
       "nobody is in the group " + user + "mates (gid " + number + ")"},
      {"a second entry without a member", user + "mates:x:" + number + ":\n", "passed"},
      {"the user listed twice in a second entry", user + "mates:x:" + number + ":" + user + "," + user + "\n", "passed"},
      {"a member listed twice", user + "mates:x:" + number + ":nobody,nobody\n",
       "nobody is in the group " + user + "mates (gid " + number + ")"},
      {"a second entry with the user's own name", user + ":x:" + number + ":daemon\n",
       "daemon is in the group " + user + " (gid " + number + ")"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path group = dir / ("group" + std::to_string(n++));
    fs::copy_file("/etc/group", group);
    std::ofstream(group, std::ios::app) << c.entries;
    ::chmod(group.c_str(), 0644);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      std::string said = "no private mount here";
      if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
          ::mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0) {
        auto checked = check_folder_chain(dir / "games/QuorvelData/id", dir / "games");
        if (checked) {
          said = "passed";
        } else if (checked.error().why != UnsafeFolder::Why::WritableByOthers ||
                   checked.error().folder != dir / "games/QuorvelData") {
          said = "refused another way: " + checked.error().folder.string();
        } else {
          said = checked.error().shared_through;
        }
      }
      (void)!::write(report[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (said == "no private mount here") GTEST_SKIP() << said;
    EXPECT_EQ(said, c.outcome) << c.name;
  }
}

}  // namespace
}  // namespace qv::platform
