// The data folder at start, after the start-up configuration: made the user's alone, held to the
// folder rule again now that it is there, and, when refused, left untouched for a private folder
// of the run's own.
#include "qv/shell_core/data_folder_start.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qv/shell_core/data_folder_check.hpp"
#include "../support/rerun_with_mounts.hpp"
#include "temp_dir.hpp"

namespace qv::shell_core {
namespace {

namespace fs = std::filesystem;
using store::test::TempDir;

void put_data_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  store::test::write_file(path, bytes);
}

mode_t mode_in_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

StartupConfig data_config_at(const fs::path& data) {
  StartupConfig config;
  config.data_dir = data;
  config.logs_dir = data / "logs";
  return config;
}

TEST(DataFolderStart, AMissingDataFolderIsMadeTheUsersAlone) {
  TempDir tmp;
  auto config = data_config_at(tmp.path() / "share" / "Quorvel");
  auto opened = open_data_folder(config);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(config.data_dir, tmp.path() / "share" / "Quorvel");
  EXPECT_EQ(config.data_dir_refusal, std::nullopt);
  EXPECT_EQ(mode_in_folder(config.data_dir), 0700u);
  EXPECT_TRUE(opened->made_private.empty());
  EXPECT_TRUE(opened->not_made_private.empty());
}

// What an earlier version left open to others becomes the user's alone: the folders, and the files
// of the data folder and of its logs as private copies; what a link points at stays as it is.
TEST(DataFolderStart, WhatAnEarlierVersionLeftOpenIsTakenBack) {
  TempDir tmp;
  const fs::path data = tmp.path() / "Quorvel";
  for (const char* file : {"library.db", "library.db-wal", "install-id", "config.json", "logs/quorvel.log", "gsd/cache.json"}) {
    put_data_file(data / file, "x");
    ::chmod((data / file).c_str(), 0644);
  }
  put_data_file(tmp.path() / "elsewhere", "not the program's");
  ::chmod((tmp.path() / "elsewhere").c_str(), 0644);
  fs::create_symlink(tmp.path() / "elsewhere", data / "library.db.link");
  for (const char* folder : {"", "logs", "gsd"}) ::chmod((data / folder).c_str(), 0755);
  auto config = data_config_at(data);
  auto opened = open_data_folder(config);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->made_private, (std::vector<std::string>{"the folder", "logs", "config.json", "gsd", "install-id",
                                                            "library.db", "library.db-wal", "logs/quorvel.log"}));
  for (const char* entry : {"", "logs", "gsd"}) EXPECT_EQ(mode_in_folder(data / entry), 0700u) << entry;
  for (const char* entry : {"library.db", "library.db-wal", "install-id", "config.json", "logs/quorvel.log"}) {
    EXPECT_EQ(mode_in_folder(data / entry), 0600u) << entry;
  }
  EXPECT_EQ(mode_in_folder(tmp.path() / "elsewhere"), 0644u);
  EXPECT_EQ(store::test::read_file(data / "install-id"), "x");
}

// A refused data folder is left as it was found: nothing made, read or changed in it. The run
// keeps what it writes in a new private folder of its own, outside it.
TEST(DataFolderStart, ARefusedDataFolderIsLeftForAPrivateFolderOfTheRun) {
  TempDir tmp;
  const fs::path shared = tmp.path() / "shared";
  put_data_file(shared / "Quorvel" / "library.db", "theirs");
  ::chmod((shared / "Quorvel" / "library.db").c_str(), 0666);
  fs::permissions(shared / "Quorvel", fs::perms::all);
  auto config = data_config_at(shared / "Quorvel");
  config.data_dir_refusal = unsafe_data_folder(config.data_dir, DataFolderUse::start);
  ASSERT_TRUE(config.data_dir_refusal);
  config.demo = true;
  auto opened = open_data_folder(config);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->made_private.empty());
  EXPECT_NE(config.data_dir, shared / "Quorvel");
  EXPECT_EQ(config.logs_dir, config.data_dir / "logs");
  EXPECT_FALSE(config.demo);
  EXPECT_TRUE(config.data_dir.filename().string().starts_with("quorvel-run-")) << config.data_dir;
  EXPECT_EQ(mode_in_folder(config.data_dir), 0700u);
  EXPECT_TRUE(fs::is_empty(config.data_dir));
  EXPECT_FALSE(unsafe_data_folder(config.data_dir, DataFolderUse::start));
  // The refused folder as it was.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(shared / "Quorvel")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"library.db"});
  EXPECT_EQ(mode_in_folder(shared / "Quorvel" / "library.db"), 0666u);
  EXPECT_EQ(mode_in_folder(shared / "Quorvel"), 0777u);
  fs::remove_all(config.data_dir);
}

// A data folder missing at the first look passes it (the program makes it); one another user made
// in the meantime, in a folder such as /tmp where everyone may make one, fails the second look.
TEST(DataFolderStart, AFolderAnotherUserMadeFirstFailsTheSecondLook) {
  if (::geteuid() != 0) GTEST_SKIP() << "the folder of another user takes root";
  TempDir tmp;
  const fs::path place = tmp.path() / "tmp";
  fs::create_directories(place);
  fs::permissions(place, fs::perms::all | fs::perms::sticky_bit);
  const fs::path data = place / "quorvel-0" / "Quorvel";
  ASSERT_EQ(unsafe_data_folder(data, DataFolderUse::start), std::nullopt);
  fs::create_directories(data);
  for (const auto& p : {data.parent_path(), data}) {
    fs::permissions(p, fs::perms::all);
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  }
  auto config = data_config_at(data);
  auto opened = open_data_folder(config);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(config.data_dir_refusal);
  EXPECT_NE(config.data_dir_refusal->find(data.string() + " belongs to another user"), std::string::npos)
      << *config.data_dir_refusal;
  EXPECT_NE(config.data_dir, data);
  EXPECT_TRUE(fs::is_empty(data));
  fs::remove_all(config.data_dir);
}

// On a disk mounted with fixed modes (ntfs-3g or vfat with uid=, gid=, umask=022, as games disks
// shared with another system are) every folder stays 0755 whatever chmod does: a data folder
// there, found or made, is refused as one that fails the folder rule, and the run keeps what it
// writes in a private folder of its own. The disk is a bindfs mount that ignores chmod and shows
// every folder 0755 and every file 0644, in a mount namespace of the test's own (root only).
TEST(DataFolderStart, ADataFolderWhoseModeDoesNotChangeIsRefused) {
  if (auto folder = qv::testing::mounts_folder()) {
    const fs::path disk = *folder / "disk";
    put_data_file(disk / "found" / "Quorvel" / "library.db", "x");
    for (const fs::path& data : {disk / "found" / "Quorvel", disk / "made" / "Quorvel"}) {
      SCOPED_TRACE(data.string());
      auto config = data_config_at(data);
      auto opened = open_data_folder(config);
      ASSERT_TRUE(opened) << opened.error();
      ASSERT_TRUE(config.data_dir_refusal);
      EXPECT_EQ(*config.data_dir_refusal,
                "The data folder " + data.string() + " can't be used safely: other users can read " + data.string() +
                    ", and its file system keeps it so: its mode stays 0755 after a chmod to 0700. Quorvel has read "
                    "nothing in it. Mount that file system with modes that keep other users out (umask=077 for ntfs-3g "
                    "or vfat), or start Quorvel with QUORVEL_DATA_DIR set to a folder of your own.");
      EXPECT_TRUE(opened->made_private.empty());
      EXPECT_TRUE(config.data_dir.filename().string().starts_with("quorvel-run-")) << config.data_dir;
      EXPECT_EQ(mode_in_folder(config.data_dir), 0700u);
      fs::remove_all(config.data_dir);
    }
    EXPECT_EQ(store::test::read_file(disk / "found" / "Quorvel" / "library.db"), "x");
    return;
  }
  TempDir tmp;
  fs::create_directories(tmp.path() / "backing");
  fs::create_directories(tmp.path() / "disk");
  auto rerun = qv::testing::rerun_with_mounts(tmp.path(),
                                              "bindfs --chmod-ignore --perms=u=rwD:go=rD " + (tmp.path() / "backing").string() +
                                                  " " + (tmp.path() / "disk").string(),
                                              "umount " + (tmp.path() / "disk").string());
  if (!rerun) GTEST_SKIP() << rerun.error();
  EXPECT_EQ(*rerun, 0) << "the checks on the disk of fixed modes failed (above)";
}

// The user's own group counts as one of other users when a second entry of its number (groupadd
// -o) has another member: a data folder writable by the group is refused at start and as the
// target of a move, and the refusal names the entry. The group database is bound over /etc/group
// in a mount namespace of the test's own (root only).
TEST(DataFolderStart, ADataFolderOfTheUsersGroupSharedUnderASecondNameIsRefused) {
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string shared = "nobody is in the group " + std::string(pw->pw_name) + "mates (gid " +
                             std::to_string(pw->pw_gid) + ")";
  if (auto folder = qv::testing::mounts_folder()) {
    const fs::path data = *folder / "Quorvel";
    auto config = data_config_at(data);
    auto opened = open_data_folder(config);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(config.data_dir_refusal);
    EXPECT_EQ(*config.data_dir_refusal,
              "The data folder " + data.string() + " can't be used safely: other users can write to " + data.string() +
                  " (" + shared + "), and so change what Quorvel reads and writes there. Quorvel has read nothing in "
                  "it. Take their write access to " + data.string() + " away (chmod go-w), or start Quorvel with "
                  "QUORVEL_DATA_DIR set to a folder of your own.");
    EXPECT_EQ(unsafe_data_folder(data, DataFolderUse::move_target),
              "The data folder " + data.string() + " can't be used safely: other users can write to " + data.string() +
                  " (" + shared + "), and so change what Quorvel reads and writes there. Pick a folder of your own, "
                  "or take their write access to " + data.string() + " away (chmod go-w).");
    fs::remove_all(config.data_dir);
    return;
  }
  TempDir tmp;
  const fs::path data = tmp.path() / "Quorvel";
  fs::create_directories(data);
  ASSERT_EQ(::chown(data.c_str(), ::geteuid(), pw->pw_gid), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0775), 0);
  if (unsafe_data_folder(data, DataFolderUse::start)) GTEST_SKIP() << "this user's primary group is shared";
  const fs::path group = tmp.path() / "group";
  fs::copy_file("/etc/group", group);
  std::ofstream(group, std::ios::app) << pw->pw_name << "mates:x:" << pw->pw_gid << ":nobody\n";
  ::chmod(group.c_str(), 0644);
  auto rerun = qv::testing::rerun_with_mounts(tmp.path(), "mount --bind " + group.string() + " /etc/group");
  if (!rerun) GTEST_SKIP() << rerun.error();
  EXPECT_EQ(*rerun, 0) << "the checks with the second group entry failed (above)";
}

}  // namespace
}  // namespace qv::shell_core
