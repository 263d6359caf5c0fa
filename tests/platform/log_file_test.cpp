#include "qv/platform/log_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <vector>

#include "qv/platform/log.hpp"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("qv-logfile-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, std::size_t bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << std::string(bytes, 'x');
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string content(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // 2025-01-31 13:45:07 UTC
  static std::chrono::system_clock::time_point at() { return std::chrono::system_clock::from_time_t(1738331107); }

  fs::path dir_;
};

TEST_F(LogFolder, RotatesAFullFileBeforeTheFirstRecord) {
  write("quorvel.log", RotatingLogFile::kMaxBytes);
  auto log = RotatingLogFile::open(dir_ / ".", "quorvel", at).value();
  log->write("first\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"quorvel.log", "quorvel_2025-01-31_13-45-07.log"}));
  EXPECT_EQ(content("quorvel.log"), "first\n");
}

TEST_F(LogFolder, RotatesWhenTheNextLineWouldPassTheLimit) {
  write("quorvel.log", RotatingLogFile::kMaxBytes - 1);
  auto log = RotatingLogFile::open(dir_, "quorvel", at).value();
  EXPECT_EQ(names(), (std::vector<std::string>{"quorvel.log"}));
  log->write("123456789\n");
  EXPECT_EQ(content("quorvel.log"), "123456789\n");
  EXPECT_EQ(fs::file_size(dir_ / "quorvel_2025-01-31_13-45-07.log"), RotatingLogFile::kMaxBytes - 1);

  // A second rotation within the same second takes the next free number.
  log->write(std::string(RotatingLogFile::kMaxBytes - 10, 'y'));
  log->write("z\n");
  EXPECT_TRUE(fs::exists(dir_ / "quorvel_2025-01-31_13-45-07_1.log"));
  EXPECT_EQ(content("quorvel.log"), "z\n");

  // A single line longer than the limit still goes whole into an empty file.
  std::string huge(RotatingLogFile::kMaxBytes + 5, 'h');
  auto fresh = RotatingLogFile::open(dir_ / "other", "quorvel", at).value();
  fresh->write(huge);
  EXPECT_EQ(fs::file_size(dir_ / "other" / "quorvel.log"), huge.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "other"), fs::directory_iterator{}), 1);
}

TEST_F(LogFolder, KeepsFiveOldFilesAndLeavesOtherNamesAlone) {
  for (int day = 1; day <= 7; ++day) write("quorvel_2024-01-0" + std::to_string(day) + "_00-00-00.log", 10);
  write("quorvel_notes.txt", 3);
  write("quorvel_2023-12-31_00-00-00.log.bak", 3);
  write("other.log", 3);
  auto log = RotatingLogFile::open(dir_, "quorvel", at).value();
  EXPECT_EQ(names(), (std::vector<std::string>{"other.log", "quorvel.log", "quorvel_2024-01-03_00-00-00.log",
                                               "quorvel_2024-01-04_00-00-00.log", "quorvel_2024-01-05_00-00-00.log",
                                               "quorvel_2024-01-06_00-00-00.log", "quorvel_2024-01-07_00-00-00.log",
                                               "quorvel_notes.txt"}));
  // A rotation keeps four old files besides the one it makes.
  log->write(std::string(RotatingLogFile::kMaxBytes, 'x'));
  log->write("next\n");
  EXPECT_FALSE(fs::exists(dir_ / "quorvel_2024-01-03_00-00-00.log"));
  EXPECT_TRUE(fs::exists(dir_ / "quorvel_2025-01-31_13-45-07.log"));
  EXPECT_TRUE(fs::exists(dir_ / "quorvel_notes.txt"));
  EXPECT_EQ(names().size(), 8u);
}

TEST_F(LogFolder, FailsWhenTheFolderCannotBeMade) {
  write("blocker", 1);
  auto log = RotatingLogFile::open(dir_ / "blocker" / "logs");
  ASSERT_FALSE(log);
  EXPECT_NE(log.error().find("cannot create the log folder"), std::string::npos);
}

TEST(LogLine, FormatsTimeTargetLevelMessageAndFields) {
  LogRecord record{LogLevel::info, "qv_app::startup", "main window loaded", {{"ms", 412}, {"path", "a b"}}};
  auto when = std::chrono::system_clock::from_time_t(1738331107) + 900ms;
  EXPECT_EQ(format_log_line(record, when), "[2025-01-31][13:45:07][qv_app::startup][INFO] main window loaded ms=412 path=a b");
  LogRecord fields_only{LogLevel::warn, "t", "", {{"a", 1}, {"b", 2}}};
  EXPECT_EQ(format_log_line(fields_only, when), "[2025-01-31][13:45:07][t][WARN] a=1 b=2");
}

TEST(LogLine, LevelRulesCoverAModuleAndItsChildren) {
  set_log_level_rules(LogLevel::info, {{"qv_app", LogLevel::info}, {"windowing", LogLevel::warn}, {"a::b", LogLevel::error}});
  EXPECT_FALSE(log_enabled(LogLevel::debug, "qv_app::backend::real"));
  EXPECT_TRUE(log_enabled(LogLevel::info, "qv_app::backend::real"));
  EXPECT_FALSE(log_enabled(LogLevel::info, "windowing::gtk"));
  EXPECT_TRUE(log_enabled(LogLevel::warn, "windowing::gtk"));
  EXPECT_TRUE(log_enabled(LogLevel::info, "windowingx"));
  EXPECT_FALSE(log_enabled(LogLevel::warn, "a::b::c"));
  EXPECT_TRUE(log_enabled(LogLevel::warn, "a::bc"));
  set_log_level_rules(LogLevel::info, {});
}

}  // namespace
}  // namespace qv::platform
