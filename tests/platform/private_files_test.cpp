// The program's own folders and files are the user's alone, whatever the umask allows; folders
// that exist keep their mode until they are made private.
#include "qv/platform/system/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/rerun_with_mounts.hpp"
#include "qv/platform/system/atomic_file.hpp"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class PrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-private-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    umask_ = ::umask(002);  // as lenient as a desktop's umask gets
  }
  void TearDown() override {
    ::umask(umask_);
    fs::remove_all(dir);
  }
  fs::path dir;

 private:
  mode_t umask_ = 022;
};

TEST_F(PrivateFilesTest, FoldersAndFilesAreMadeForTheUserAlone) {
  fs::create_directories(dir / "chosen");
  ::chmod((dir / "chosen").c_str(), 0755);
  ASSERT_FALSE(create_private_folders(dir / "chosen" / "Quorvel" / "logs"));
  EXPECT_EQ(mode_of(dir / "chosen"), 0755u);  // existing: kept
  EXPECT_EQ(mode_of(dir / "chosen" / "Quorvel"), 0700u);
  EXPECT_EQ(mode_of(dir / "chosen" / "Quorvel" / "logs"), 0700u);
  EXPECT_FALSE(create_private_folders(dir / "chosen" / "Quorvel" / "logs/"));  // already there
  EXPECT_TRUE(open_to_others(dir / "chosen"));
  EXPECT_FALSE(open_to_others(dir / "chosen" / "Quorvel"));
  EXPECT_FALSE(open_to_others(dir / "missing"));

  std::ofstream(dir / "plain") << "x";
  EXPECT_EQ(create_private_folders(dir / "plain" / "below"), std::make_error_code(std::errc::not_a_directory));

  ASSERT_FALSE(create_private_file(dir / "library.db"));
  EXPECT_EQ(mode_of(dir / "library.db"), 0600u);
  ::chmod((dir / "library.db").c_str(), 0640);
  EXPECT_FALSE(create_private_file(dir / "library.db"));  // existing: left as it is
  EXPECT_EQ(mode_of(dir / "library.db"), 0640u);

  // A rewrite makes the file the user's alone, also over a file or a left temporary open to others;
  // a file the user exports follows the umask.
  std::ofstream(dir / "install-id") << "old";
  ::chmod((dir / "install-id").c_str(), 0664);
  std::ofstream(dir / "install-id.tmp") << "left";
  ::chmod((dir / "install-id.tmp").c_str(), 0666);
  ASSERT_TRUE(write_file_atomic(dir / "install-id", "new"));
  EXPECT_EQ(mode_of(dir / "install-id"), 0600u);
  ASSERT_TRUE(write_file_atomic(dir / "export.qvprofile", "{}", "tmp", FileAccess::as_umask_allows));
  EXPECT_EQ(mode_of(dir / "export.qvprofile"), 0664u);
}

// What an earlier version left open to others is taken back: the user's own folders and files,
// never what a link points at, nor another user's entries.
TEST_F(PrivateFilesTest, EntriesOpenToOthersAreMadePrivate) {
  fs::create_directories(dir / "open");
  std::ofstream(dir / "open" / "quorvel.log") << "old lines";
  std::ofstream(dir / "kept") << "x";
  std::ofstream(dir / "outside") << "not the program's";
  fs::create_symlink(dir / "outside", dir / "link");
  struct Case {
    const char* name;
    mode_t before;
    std::expected<bool, std::error_code> changed;
    mode_t after;
  };
  const Case cases[] = {
      {"open", 0755, true, 0700},
      {"open/quorvel.log", 0644, true, 0600},
      {"kept", 0600, false, 0600},
      {"outside", 0666, true, 0600},  // itself, not through the link below
  };
  for (const auto& c : cases) ::chmod((dir / c.name).c_str(), c.before);
  ::chmod((dir / "outside").c_str(), 0644);
  EXPECT_EQ(make_private(dir / "link"), false);
  EXPECT_EQ(mode_of(dir / "outside"), 0644u);
  ::chmod((dir / "outside").c_str(), 0666);
  for (const auto& c : cases) {
    EXPECT_EQ(make_private(dir / c.name), c.changed) << c.name;
    EXPECT_EQ(mode_of(dir / c.name), c.after) << c.name;
  }
  EXPECT_EQ(make_private(dir / "missing"), false);
  EXPECT_FALSE(open_to_others(dir / "open"));
  std::string text;
  std::getline(std::ifstream(dir / "open" / "quorvel.log"), text);
  EXPECT_EQ(text, "old lines");  // the same bytes in the private copy

  // Another user's file stays as it is (root can make one).
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
  std::ofstream(dir / "theirs") << "x";
  ::chmod((dir / "theirs").c_str(), 0644);
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(make_private(dir / "theirs"), false);
  EXPECT_EQ(mode_of(dir / "theirs"), 0644u);
}

// A reader that opened a log or the library before it was made private (an old `tail -f`) keeps
// the file it opened, and sees nothing written under the name from then on: the name holds a
// private copy, with the same bytes and times.
TEST_F(PrivateFilesTest, AReaderThatOpenedAFileBeforeSeesNothingWrittenAfter) {
  const fs::path log = dir / "quorvel.log";
  std::ofstream(log) << "before\n";
  ::chmod(log.c_str(), 0644);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(30);
  fs::last_write_time(log, old_time);
  const int reader = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  ASSERT_EQ(make_private(log), true);
  EXPECT_EQ(mode_of(log), 0600u);
  EXPECT_EQ(fs::last_write_time(log), old_time);
  std::ofstream(log, std::ios::app) << "after\n";

  char buffer[64] = {};
  const ssize_t n = ::pread(reader, buffer, sizeof buffer, 0);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "before\n");
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "before\nafter\n");
  // No copy is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);
}

// On a disk mounted with fixed modes (ntfs-3g or vfat with uid=, gid=, umask=022) chmod succeeds
// and changes nothing: make_private reads the mode again and says so, and a file is left as it
// was, with no copy beside it. The disk is a bindfs mount that ignores chmod and shows every
// folder 0755 and every file 0644, made in a mount namespace of the test's own (root only).
TEST_F(PrivateFilesTest, AModeTheFileSystemKeepsIsNoSuccess) {
  if (auto folder = qv::testing::mounts_folder()) {
    const fs::path disk = *folder / "disk";
    fs::create_directories(disk / "Quorvel");
    std::ofstream(disk / "Quorvel" / "install-id") << "id";
    EXPECT_EQ(mode_of(disk / "Quorvel"), 0755u);
    EXPECT_EQ(make_private(disk / "Quorvel"), std::unexpected(std::make_error_code(std::errc::operation_not_supported)));
    EXPECT_EQ(make_private(disk / "Quorvel" / "install-id"),
              std::unexpected(std::make_error_code(std::errc::operation_not_supported)));
    EXPECT_EQ(mode_of(disk / "Quorvel"), 0755u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(disk / "Quorvel")) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"install-id"});
    std::string text;
    std::getline(std::ifstream(disk / "Quorvel" / "install-id"), text);
    EXPECT_EQ(text, "id");
    return;
  }
  fs::create_directories(dir / "backing");
  fs::create_directories(dir / "disk");
  auto rerun = qv::testing::rerun_with_mounts(
      dir, "bindfs --chmod-ignore --perms=u=rwD:go=rD " + (dir / "backing").string() + " " + (dir / "disk").string(),
      "umount " + (dir / "disk").string());
  if (!rerun) GTEST_SKIP() << rerun.error();
  EXPECT_EQ(*rerun, 0) << "the checks on the disk of fixed modes failed (above)";
}

}  // namespace
}  // namespace qv::platform
