#include "qv/platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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
  // A target that is a folder cannot be replaced: the temporary file goes away again.
  fs::create_directories(dir_ / "sub.json");
  fs::create_directories(dir_ / "sub.json" / "child");
  auto result = write_file_atomic(dir_ / "sub.json", "x", "json.tmp");
  ASSERT_FALSE(result);
  EXPECT_FALSE(fs::exists(dir_ / "sub.json.tmp"));
  EXPECT_FALSE(read_file(dir_ / "missing"));
}

}  // namespace
}  // namespace qv::platform
