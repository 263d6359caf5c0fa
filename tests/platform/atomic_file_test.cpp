#include "qv/platform/system/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-atomic-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(AtomicFile, TempPathReplacesTheExtension) {
  EXPECT_EQ(temp_path_beside("/a/settings.json", "json.tmp"), fs::path("/a/settings.json.tmp"));
  EXPECT_EQ(temp_path_beside("/a/data", "tmp"), fs::path("/a/data.tmp"));
}

TEST_F(AtomicFile, WritesAndReplacesWithoutLeavingTheTemporaryFile) {
  auto target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "first", "json.tmp"));
  EXPECT_EQ(read_file(target).value(), "first");
  ASSERT_TRUE(write_file_atomic(target, std::string(100000, 'x'), "json.tmp"));
  EXPECT_EQ(read_file(target).value().size(), 100000u);
  EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));
}

TEST_F(AtomicFile, FailureLeavesTheTargetUntouched) {
  auto target = dir_ / "keep.json";
  ASSERT_TRUE(write_file_atomic(target, "old", "json.tmp"));
  if (::geteuid() != 0) {
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    auto result = write_file_atomic(target, "new", "json.tmp");
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("keep.json.tmp"), std::string::npos);
    EXPECT_EQ(read_file(target).value(), "old");
  }
  // A target that is a folder cannot be replaced: the temporary file with the whole new content
  // stays beside it, and the next write of the same file replaces it.
  fs::create_directories(dir_ / "sub.json");
  fs::create_directories(dir_ / "sub.json" / "child");
  auto result = write_file_atomic(dir_ / "sub.json", "x", "json.tmp");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("could not rename over"), std::string::npos) << result.error().message;
  EXPECT_EQ(read_file(dir_ / "sub.json.tmp").value(), "x");
  ASSERT_FALSE(write_file_atomic(dir_ / "sub.json", "yz", "json.tmp"));
  EXPECT_EQ(read_file(dir_ / "sub.json.tmp").value(), "yz");
  EXPECT_FALSE(read_file(dir_ / "missing"));
}

// A file the user exports may go to a folder other users can write, where one of them may have
// put something under the temporary name beforehand: a second name of a file of the player's (a
// hard link) is not written into, it gives way to a new file; a link is refused, not followed.
TEST_F(AtomicFile, WhatStandsAtTheTemporaryNameIsNeverWrittenInto) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& player_file, const fs::path& temp);
    bool written;
  };
  const Case cases[] = {
      {"a hard link to the player's file", [](const fs::path& f, const fs::path& t) { fs::create_hard_link(f, t); }, true},
      {"a link to the player's file", [](const fs::path& f, const fs::path& t) { fs::create_symlink(f, t); }, false},
  };
  for (const auto& c : cases) {
    const auto player_file = dir_ / "player.txt";
    const auto target = dir_ / "export.qvprofile";
    fs::remove(target);
    fs::remove(dir_ / "export.qvprofile.tmp");
    { std::ofstream(player_file, std::ios::trunc) << "the player's own"; }
    c.plant(player_file, dir_ / "export.qvprofile.tmp");
    auto result = write_file_atomic(target, "{}", "qvprofile.tmp", FileAccess::as_umask_allows);
    EXPECT_EQ(result.has_value(), c.written) << c.name;
    EXPECT_EQ(read_file(player_file).value(), "the player's own") << c.name;
    if (c.written) {
      EXPECT_EQ(read_file(target).value(), "{}") << c.name;
    }
  }
}

// Runs `body` in a child process that holds no capability (so that root, too, meets the file
// permissions) and gives its exit status.
int in_child_without_capabilities(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder is flushed after the rename; when it can't be (here it can't be opened for reading),
// the new content is in place all the same and the write succeeds.
TEST_F(AtomicFile, AFolderThatCantBeFlushedAfterTheRenameIsNoFailure) {
  auto target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "old", "json.tmp"));
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, fs::perm_options::remove);
  const int status = in_child_without_capabilities([&] {
    if (auto opened = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); opened >= 0) {
      ::close(opened);
      return 3;  // the folder could not be made unreadable here
    }
    auto result = write_file_atomic(target, "new", "json.tmp");
    if (!result) return 1;
    return read_file(target).value_or("") == "new" ? 0 : 2;
  });
  fs::permissions(dir_, fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(target).value(), "new");
}

}  // namespace
}  // namespace qv::platform
