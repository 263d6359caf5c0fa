#include "qv/backend/studio/studio_list_steps.hpp"

#include <gtest/gtest.h>

namespace qv::backend {
namespace {

TEST(StudioListSteps, PackageFileListSkipsFoldersTheManifestAndBadPaths) {
  auto file = [](std::string path, bool dir = false) {
    archive::PackageEntry e;
    e.path = std::move(path);
    e.is_dir = dir;
    return e;
  };
  const std::vector<archive::PackageEntry> entries = {
      file("content", true), file("QUORVEL.JSON"), file("content/0/a.dds"), file("content/../x"), file("readme.md"),
  };
  EXPECT_EQ(package_file_list(entries), (std::vector<std::string>{"content/0/a.dds", "readme.md"}));
}

TEST(StudioListSteps, VersionBuildsThatAChangeWouldDrop) {
  const std::vector<std::string> current = {"1.0.2", "1.0", "not a build", "2.1"};
  EXPECT_EQ(scan_version_builds(current, std::vector<std::string>{"1", "2.1"}), (std::vector<std::string>{"1.0.2"}));
  EXPECT_TRUE(scan_version_builds(current, std::vector<std::string>{"1.0.2.0", "1.0.0", "2.1.0"}).empty());
}

TEST(StudioListSteps, PackageEntriesCheckedInOrder) {
  const std::vector<PlannedPackageEntry> good = {{"quorvel.json", "quorvel.json"}, {"content/0/a.dds", "tex/a.dds"}};
  auto out = collect_package_entries_checked("/proj", good);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->at(1).path, "content/0/a.dds");
  const auto& source = std::get<archive::FileSource>(out->at(1).source);
  EXPECT_EQ(source.path, std::filesystem::path("tex/a.dds"));
  EXPECT_EQ(source.confined_to, std::filesystem::path("/proj"));

  const std::vector<PlannedPackageEntry> bad = {{"content/ok", "ok"}, {"../evil", "evil"}, {"/abs", "abs"}};
  auto refused = collect_package_entries_checked("/proj", bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::ArchiveInvalid);
  EXPECT_NE(refused.error().message.find("../evil"), std::string::npos) << refused.error().message;

  for (const std::string source : {"../x", "a/../../x", "/etc/passwd", "a//b", "./a", ""}) {
    const std::vector<PlannedPackageEntry> escaping = {{"content/mods/x", source}};
    auto out_of_folder = collect_package_entries_checked("/proj", escaping);
    ASSERT_FALSE(out_of_folder) << source;
    EXPECT_EQ(out_of_folder.error().code, ErrorCode::ArchiveInvalid);
  }
}

}  // namespace
}  // namespace qv::backend
