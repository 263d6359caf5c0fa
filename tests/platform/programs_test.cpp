// Finding the desktop's helper programs: only absolute PATH entries count, so that an "xdg-open"
// in the current folder (or a folder below it) is never started in the real one's place.
#include "qv/platform/system/programs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// A temporary folder that is the current folder while the test runs, with PATH saved and restored.
class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-programs-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dir_ = fs::canonical(dir_);
    before_ = fs::current_path();
    fs::current_path(dir_);
    if (const char* path = std::getenv("PATH")) path_ = path;
  }
  void TearDown() override {
    if (path_) ::setenv("PATH", path_->c_str(), 1);
    else ::unsetenv("PATH");
    fs::current_path(before_);
    fs::remove_all(dir_);
  }
  // A shell script at `at` (below the folder) that records its arguments in "ran" there and
  // ends with `status`.
  fs::path script(const fs::path& at, int status = 0) {
    const fs::path file = dir_ / at;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\necho \"" << at.string() << " $*\" >> '" << (dir_ / "ran").string() << "'\nexit "
                        << status << "\n";
    fs::permissions(file, fs::perms::owner_all);
    return file;
  }
  bool anything_ran() const { return fs::exists(dir_ / "ran"); }
  std::string ran() const {
    std::ifstream in(dir_ / "ran");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  fs::path before_;
  std::optional<std::string> path_;
};

TEST_F(ProgramsTest, OnlyAbsolutePathEntriesAreSearched) {
  script("xdg-open");
  script("rel/xdg-open");
  script("bin/xdg-open");
  const fs::path abs = dir() / "abs";
  const fs::path found = script("abs/xdg-open");
  fs::create_directories(dir() / "abs/folder");
  std::ofstream(dir() / "abs/plain") << "not executable";

  struct Case {
    std::string search;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {":", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"rel", std::nullopt},
      {"./rel", std::nullopt},
      {"bin:rel:.:", std::nullopt},
      {":/usr/bin/qv-nothing-here", std::nullopt},
      {":" + abs.string(), found},
      {"rel:.:" + abs.string() + ":", found},
      {abs.string() + "/", found},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_program_in("xdg-open", c.search), c.expected) << '"' << c.search << '"';
  }
  // A name with a folder: absolute and executable only; folders and plain files are no programs.
  EXPECT_EQ(find_program_in("./xdg-open", abs.string()), std::nullopt);
  EXPECT_EQ(find_program_in("rel/xdg-open", abs.string()), std::nullopt);
  EXPECT_EQ(find_program_in(found.string(), ""), found);
  EXPECT_EQ(find_program_in("plain", abs.string()), std::nullopt);
  EXPECT_EQ(find_program_in("folder", abs.string()), std::nullopt);
  EXPECT_EQ(find_program_in("", abs.string()), std::nullopt);
  EXPECT_FALSE(anything_ran());
}

TEST_F(ProgramsTest, AnOpenerInARelativeEntryIsNeverRunAndAFailedOneIsReported) {
  script("qv-opener");
  script("rel/qv-opener");
  for (const char* path : {":/usr/bin:/bin", "rel:/usr/bin:/bin", ".:/usr/bin:/bin", "/usr/bin:/bin:", "./rel:"}) {
    ::setenv("PATH", path, 1);
    auto opened = run_opener("qv-opener", "https://example.com/", std::chrono::seconds(5));
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error(), "qv-opener was not found") << path;
    EXPECT_FALSE(anything_ran()) << path << ": " << ran();
  }

  // From an absolute entry the opener runs with the one argument, and its exit status counts.
  script("abs/qv-opener");
  script("abs/broken-opener", 3);
  ::setenv("PATH", (":rel:" + (dir() / "abs").string()).c_str(), 1);
  ASSERT_TRUE(run_opener("qv-opener", "https://example.com/a b", std::chrono::seconds(5)));
  EXPECT_EQ(ran(), "abs/qv-opener https://example.com/a b\n");
  auto failed = run_opener("broken-opener", "file:///tmp", std::chrono::seconds(5));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "broken-opener failed with code 3");
}

// The opener is a script that finds its own helpers through PATH (as xdg-open finds xdg-mime, gio
// and the browser): it gets the absolute entries only, so helpers planted in the current folder or
// a folder below it never run.
TEST_F(ProgramsTest, TheOpenerLooksItsHelpersUpInAbsoluteFoldersOnly) {
  const fs::path abs = dir() / "abs";
  fs::create_directories(abs);
  std::ofstream(abs / "qv-opener") << "#!/bin/sh\necho \"$PATH\" > '" << (dir() / "opener-path").string()
                                   << "'\nqv-find-handler \"$1\"\nqv-browser \"$1\"\nexit 0\n";
  fs::permissions(abs / "qv-opener", fs::perms::owner_all);
  script("qv-find-handler");
  script("bin/qv-find-handler");
  script("bin/qv-browser");
  script("rel/qv-browser");

  struct Case {
    std::string path;
    std::string child_path;
  };
  const Case cases[] = {
      {"bin:" + abs.string() + ":/usr/bin:/bin", abs.string() + ":/usr/bin:/bin"},
      {":" + abs.string() + "::./rel:.:/bin:", abs.string() + ":/bin"},
      {"rel:" + abs.string(), abs.string()},
  };
  for (const auto& c : cases) {
    ::setenv("PATH", c.path.c_str(), 1);
    ASSERT_TRUE(run_opener("qv-opener", "https://example.com/", std::chrono::seconds(5))) << c.path;
    std::ifstream seen(dir() / "opener-path");
    std::string child_path;
    std::getline(seen, child_path);
    EXPECT_EQ(child_path, c.child_path) << c.path;
    EXPECT_FALSE(anything_ran()) << c.path << ": " << ran();
  }
}

TEST(ChildEnvironment, PathKeepsItsAbsoluteEntriesOnly) {
  struct Case {
    const char* path;
    std::string kept;
  };
  const Case cases[] = {
      {"/usr/bin:/bin", "/usr/bin:/bin"},
      {"bin:/usr/bin::.:/bin:", "/usr/bin:/bin"},
      {"", std::string(kDefaultProgramPath)},
      {".:rel:./x", std::string(kDefaultProgramPath)},
      {"/opt/x/:/usr/bin/../bin", "/opt/x/:/usr/bin/../bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(absolute_search_path(c.path), c.kept) << '"' << c.path << '"';

  const char* before = std::getenv("PATH");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("PATH", "bin:/usr/bin::/bin", 1);
  ::setenv("QV_CHILD_ENV_TEST", "kept", 1);
  const auto env = child_environment();
  EXPECT_EQ(std::count(env.begin(), env.end(), "PATH=/usr/bin:/bin"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "QV_CHILD_ENV_TEST=kept"), 1);
  EXPECT_EQ(std::getenv("PATH"), std::string("bin:/usr/bin::/bin"));  // this process keeps its own

  EXPECT_EQ(keep_absolute_path_entries(), (std::vector<std::string>{"bin", ""}));
  EXPECT_EQ(std::getenv("PATH"), std::string("/usr/bin:/bin"));
  EXPECT_TRUE(keep_absolute_path_entries().empty());
  EXPECT_EQ(std::getenv("PATH"), std::string("/usr/bin:/bin"));

  ::unsetenv("PATH");
  const auto without = child_environment();
  EXPECT_EQ(std::count(without.begin(), without.end(), "PATH=" + std::string(kDefaultProgramPath)), 1);
  EXPECT_TRUE(keep_absolute_path_entries().empty());
  EXPECT_EQ(std::getenv("PATH"), nullptr);
  ::unsetenv("QV_CHILD_ENV_TEST");
  if (saved) ::setenv("PATH", saved->c_str(), 1);
}

}  // namespace
}  // namespace qv::platform
