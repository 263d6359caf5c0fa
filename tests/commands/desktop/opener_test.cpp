#include "qv/commands/desktop/opener.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "qv/net/sign_in/browser_opener.hpp"

namespace qv::commands {
namespace {

namespace fs = std::filesystem;

struct OpenerFixture : ::testing::Test {
  fs::path dir;
  std::vector<std::string> launched;
  UriLauncher launch = [this](const std::string& uri) -> std::expected<void, std::string> {
    launched.push_back(uri);
    return {};
  };
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-opener-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Mods 100%");
    std::ofstream(dir / "run.sh") << "#!/bin/sh\n";
    fs::create_directory_symlink(dir / "Mods 100%", dir / "link");
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(OpenerFixture, OnlyExistingFoldersThatAreNoLinksOpen) {
  ASSERT_TRUE(open_folder_in_shell(dir / "Mods 100%", launch));
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0], "file://" + dir.string() + "/Mods%20100%25");

  // The folder itself refused: the desktop is not asked.
  for (const fs::path& refused : {dir / "run.sh", dir / "link", dir / "missing", fs::path("-x"), fs::path("Mods")}) {
    auto result = open_folder_in_shell(refused, launch);
    ASSERT_FALSE(result) << refused;
    auto error = opener_error("Couldn't open the folder", result.error());
    EXPECT_EQ(error.code, core_types::ErrorCode::Internal);
    EXPECT_TRUE(error.message.starts_with("Couldn't open the folder: ")) << error.message;
    EXPECT_FALSE(error.details) << refused;
  }
  EXPECT_EQ(launched.size(), 1u);
}

// The desktop finds the folder again by its path, after the check: where another user can write a
// folder on the way, they could swap a file or a program in between, so the folder is not handed
// over; behind a sticky folder (as /tmp) the user's own folder still opens.
TEST_F(OpenerFixture, AFolderAnotherUserCanSwapIsNotHandedOver) {
  fs::create_directories(dir / "shared" / "game");
  fs::create_directories(dir / "sticky" / "game");
  fs::permissions(dir / "shared", fs::perms::all);
  fs::permissions(dir / "sticky", fs::perms::all | fs::perms::sticky_bit);
  auto result = open_folder_in_shell(dir / "shared" / "game", launch);
  ASSERT_FALSE(result);
  EXPECT_EQ(opener_error("Couldn't open the folder", result.error()).message,
            "Couldn't open the folder: another user can change the folder or one above it");
  EXPECT_TRUE(launched.empty());
  fs::permissions(dir / "shared", fs::perms::owner_all);
  EXPECT_TRUE(open_folder_in_shell(dir / "shared" / "game", launch));
  EXPECT_TRUE(open_folder_in_shell(dir / "sticky" / "game", launch));
  EXPECT_EQ(launched.size(), 2u);
}

// The desktop asked and nothing opened the folder: the refusal keeps the desktop's words, and no
// details.
TEST_F(OpenerFixture, AFolderTheDesktopDidNotOpenKeepsItsWords) {
  UriLauncher nobody = [](const std::string&) -> std::expected<void, std::string> { return std::unexpected(std::string("xdg-open failed with code 3")); };
  auto result = open_folder_in_shell(dir / "Mods 100%", nobody);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (OpenFailure{"xdg-open failed with code 3"}));
  auto error = opener_error("Couldn't open the folder", result.error());
  EXPECT_EQ(error.message, "Couldn't open the folder: xdg-open failed with code 3");
  EXPECT_FALSE(error.details);
}

TEST(SystemUriLauncher, RefusesATargetThatReadsAsAnOption) {
  auto result = system_uri_launcher()("-x");
  EXPECT_FALSE(result);
}

// Every opener of the program (the folder opener of logs_open, mod_open_folder and the launcher
// folder; the sign-in's browser) starts "xdg-open" from an absolute PATH entry only, and a failed
// one is reported.
class DesktopOpeners : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-openers-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    dir_ = fs::canonical(dir_);
    before_ = fs::current_path();
    fs::current_path(dir_);
    if (const char* path = std::getenv("PATH")) path_ = path;
  }
  void TearDown() override {
    if (path_) ::setenv("PATH", path_->c_str(), 1);
    fs::current_path(before_);
    fs::remove_all(dir_);
  }
  // A stand-in "xdg-open" at `at` below the folder that notes its start and ends with `status`.
  void fake_opener(const fs::path& at, int status) {
    const fs::path file = dir_ / at / "xdg-open";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\necho \"" << at.string() << " $1\" >> '" << (dir_ / "ran").string() << "'\nexit " << status
                        << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  std::string ran() const {
    std::ifstream in(dir_ / "ran");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;

 private:
  fs::path before_;
  std::optional<std::string> path_;
};

TEST_F(DesktopOpeners, NeverStartAnOpenerFromARelativePathEntry) {
  fake_opener(".", 0);
  fake_opener("rel", 0);
  const UriLauncher folders = system_uri_launcher();
  net::ShellBrowserOpener browser;
  for (const char* path : {":", "rel", ".", "./rel:", "rel::."}) {
    ::setenv("PATH", path, 1);
    auto folder = open_folder_in_shell(dir_ / "folder", folders);
    ASSERT_FALSE(folder) << path;
    EXPECT_EQ(folder.error(), (OpenFailure{"xdg-open was not found"}));
    auto page = browser.open("https://auth.example.com/user_management/authorize");
    ASSERT_FALSE(page) << path;
    EXPECT_EQ(page.error(), "xdg-open was not found");
  }
  EXPECT_EQ(ran(), "");
}

// The opener, as xdg-open does, finds its helpers (the mime look-up, the browser) through the PATH
// it is given: helpers planted in the current folder or below it never run, on any road.
TEST_F(DesktopOpeners, HandTheOpenerNoRelativePathEntryForItsHelpers) {
  const fs::path opener = dir_ / "abs" / "xdg-open";
  fs::create_directories(opener.parent_path());
  std::ofstream(opener) << "#!/bin/sh\necho \"$PATH\" >> '" << (dir_ / "paths").string()
                        << "'\nqv-mime-lookup \"$1\"\nqv-web-browser \"$1\"\nexit 0\n";
  fs::permissions(opener, fs::perms::owner_all);
  fs::create_directories(dir_ / "bin");
  for (const fs::path at : {"qv-mime-lookup", "bin/qv-mime-lookup", "bin/qv-web-browser"}) {
    std::ofstream(dir_ / at) << "#!/bin/sh\necho \"" << at.string() << " $1\" >> '" << (dir_ / "ran").string() << "'\n";
    fs::permissions(dir_ / at, fs::perms::owner_all);
  }
  ::setenv("PATH", ("bin::" + opener.parent_path().string() + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_TRUE(open_folder_in_shell(dir_ / "folder", system_uri_launcher()));
  EXPECT_TRUE(net::ShellBrowserOpener().open("https://auth.example.com/user_management/authorize?state=s"));
  EXPECT_EQ(ran(), "");
  std::ifstream in(dir_ / "paths");
  const std::string seen{std::istreambuf_iterator<char>(in), {}};
  const std::string absolute = opener.parent_path().string() + ":/usr/bin:/bin\n";
  EXPECT_EQ(seen, absolute + absolute);
}

TEST_F(DesktopOpeners, ReportAnOpenerThatFails) {
  fake_opener("good", 0);
  fake_opener("broken", 4);
  ::setenv("PATH", (":" + (dir_ / "good").string()).c_str(), 1);
  EXPECT_TRUE(open_folder_in_shell(dir_ / "folder", system_uri_launcher()));
  EXPECT_TRUE(net::ShellBrowserOpener().open("http://127.0.0.1:4711/callback"));
  EXPECT_EQ(ran(), "good file://" + (dir_ / "folder").string() + "\ngood http://127.0.0.1:4711/callback\n");

  ::setenv("PATH", (dir_ / "broken").string().c_str(), 1);
  auto folder = open_folder_in_shell(dir_ / "folder", system_uri_launcher());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), (OpenFailure{"xdg-open failed with code 4"}));
  auto page = net::ShellBrowserOpener().open("https://auth.example.com/");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "xdg-open failed with code 4");
}

}  // namespace
}  // namespace qv::commands
