#include "qv/commands/opener.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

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

  for (const fs::path& refused : {dir / "run.sh", dir / "link", dir / "missing", fs::path("-x"), fs::path("Mods")}) {
    auto result = open_folder_in_shell(refused, launch);
    ASSERT_FALSE(result) << refused;
    auto error = opener_error("Couldn't open the folder", result.error());
    EXPECT_EQ(error.code, core_types::ErrorCode::Internal);
    EXPECT_TRUE(error.message.starts_with("Couldn't open the folder: ")) << error.message;
  }
  EXPECT_EQ(launched.size(), 1u);
}

TEST(SystemUriLauncher, RefusesATargetThatReadsAsAnOption) {
  auto result = system_uri_launcher()("-x");
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace qv::commands
