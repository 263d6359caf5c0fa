#include "qv/backend/studio/studio_package_build.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qv/archive/hash.hpp"
#include "qv/archive/limits.hpp"
#include "qv/archive/package.hpp"
#include "qv/manifest/validation/package_validation.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "studio_test_support.hpp"

namespace qv::backend {
namespace {

using testing::kManifestRest;
using testing::manifest_of;
using testing::reopen_and_validate;

using testing::TempFolder;

std::vector<std::string> names_below(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    out.push_back(std::filesystem::relative(e.path(), folder).string());
  }
  std::ranges::sort(out);
  return out;
}

class StudioPackageBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    project_.write("tex/a.dds", "texture bytes");
    project_.write("tex/sub/b.dds", std::string(70000, 'b'));
    project_.write("readme.txt", "read me");
    project_.write("bin/helper.asi", "native code");
  }
  std::filesystem::path builds() const { return studio_build_folder(data_.path()); }

  TempFolder project_;
  TempFolder data_;
  // Native code in an asset pack: a warning.
  const json::JsonValue manifest_ = manifest_of(
      fmt::format(R"({{"id":"me/bigger-boats","name":"Bigger boats","version":"1.2.0","kind":"asset-pack","summary":"Boats",{}}})", kManifestRest));
  const std::vector<RootMapping> mappings_{{"tex", "mods:/textures/"}, {"readme.txt", "documents:/"}, {"bin/helper.asi", "scripts:/"}};
};

TEST_F(StudioPackageBuild, BuildsAPackageTheArchiveReaderAccepts) {
  auto built = build_studio_package(project_.path().string() + "  ", mappings_, manifest_, builds());
  ASSERT_TRUE(built) << built.error().message << (built ? "" : json::to_compact(built.error().details.value_or(json::JsonValue())));
  EXPECT_EQ(built->path, (builds() / "bigger-boats-1.2.0.qorv").string());
  EXPECT_EQ(built->files_count, 5U);
  EXPECT_EQ(built->version, std::optional<std::string>("1.2.0"));
  ASSERT_EQ(built->issues.size(), 1U);
  EXPECT_EQ(built->issues[0].severity, core_types::IssueSeverity::Warning);
  EXPECT_EQ(built->issues[0].code, std::optional<std::string>("package.code.unexpected"));
  auto hashes = archive::hash_file_with_progress(built->path, nullptr);
  ASSERT_TRUE(hashes);
  EXPECT_EQ(hashes->sha256, built->sha256);
  EXPECT_EQ(hashes->size_bytes, built->size_bytes);
  EXPECT_EQ(reopen_and_validate(built->path),
            (std::vector<std::string>{"content/documents/readme.txt", "content/mods/textures/a.dds", "content/mods/textures/sub/b.dds",
                                      "content/scripts/helper.asi", "quorvel.json"}));

  // Building again with the same slug and version replaces the file.
  project_.write("readme.txt", "read me again");
  auto again = build_studio_package(project_.path().string(), mappings_, manifest_, builds());
  ASSERT_TRUE(again);
  EXPECT_NE(again->sha256, built->sha256);
  EXPECT_EQ(names_below(builds()), std::vector<std::string>{"bigger-boats-1.2.0.qorv"});
}

TEST_F(StudioPackageBuild, LaunchMethodsHoldTheManifestAlone) {
  const auto launcher = manifest_of(fmt::format(R"({{"id":"me/run-it","name":"Run it","version":"0.1.0","kind":"launcher","summary":"s",)"
                                                R"("provides":["launcher:run-it"],)"
                                                R"("launch":{{"program":{{"fileNames":["Run.exe"]}},"args":["{{gameExe}}"]}},{}}})",
                                                kManifestRest));
  auto built = build_studio_package("", {}, launcher, builds());
  ASSERT_TRUE(built) << built.error().message << (built ? "" : json::to_compact(built.error().details.value_or(json::JsonValue())));
  EXPECT_EQ(built->files_count, 1U);
  EXPECT_EQ(reopen_and_validate(built->path), std::vector<std::string>{"quorvel.json"});
}

TEST_F(StudioPackageBuild, PlansWithErrorsWriteNothing) {
  struct Case {
    std::string manifest;
    std::vector<RootMapping> mappings;
  };
  const std::vector<Case> cases{
      {R"({"id":"me/boats","name":"B","version":"1.0.0/../../x","kind":"config","summary":"s"})", mappings_},
      {R"({"id":"me/../../../x","name":"B","version":"1.0.0","kind":"config","summary":"s"})", mappings_},
      {R"({"id":"me/a/b","name":"B","version":"1.0.0","kind":"config","summary":"s"})", mappings_},
      {R"(["not", "an object"])", mappings_},
      {R"({"id":"me/boats","name":"B","version":"1.0.0","kind":"config"})", {{"missing.txt", "mods:/"}}},
  };
  for (const auto& c : cases) {
    const auto manifest = manifest_of(c.manifest);
    auto refused = build_studio_package(project_.path().string(), c.mappings, manifest, builds());
    ASSERT_FALSE(refused) << c.manifest;
    EXPECT_EQ(refused.error().code, ErrorCode::Validation);
    EXPECT_EQ(refused.error().message, "Fix the errors before building the package.");
    // Every issue of the plan, warnings included, in the details.
    const auto plan = plan_package_files(*scan_package_folder(project_.path()), c.mappings, manifest, std::nullopt);
    ASSERT_TRUE(refused.error().details);
    ASSERT_TRUE(refused.error().details->is_array());
    EXPECT_EQ(refused.error().details->as_array()->size(), plan.issues.size()) << c.manifest;
  }
  EXPECT_FALSE(std::filesystem::exists(data_ / "studio"));
  EXPECT_EQ(names_below(data_.path()), std::vector<std::string>{});
  EXPECT_EQ(names_below(project_.path()), (std::vector<std::string>{"bin", "bin/helper.asi", "readme.txt", "tex", "tex/a.dds", "tex/sub", "tex/sub/b.dds"}));
}

// The build reads its sources below the picked folder without following links: a file swapped
// for a link to a file outside between the check and the build fails with the writer's I/O error,
// and so does a linked sub-folder.
TEST_F(StudioPackageBuild, LinksNeverLeadOutOfThePickedFolder) {
  TempFolder outside;
  outside.write("secret.txt", "secret");
  outside.write("dir/secret.txt", "secret");

  // Listed links are left out: the link is neither planned nor packaged.
  std::filesystem::create_symlink(outside / "secret.txt", project_ / "tex/linked.dds");
  std::filesystem::create_symlink(outside / "dir", project_ / "tex/linked-dir");
  auto built = build_studio_package(project_.path().string(), mappings_, manifest_, builds());
  ASSERT_TRUE(built) << built.error().message << (built ? "" : json::to_compact(built.error().details.value_or(json::JsonValue())));
  EXPECT_EQ(reopen_and_validate(built->path).size(), 5U);

  // Swapped after the listing: the plan names tex/a.dds, the disk now holds a link there.
  const auto plan = plan_package_files(*scan_package_folder(project_.path()), mappings_, manifest_, std::nullopt);
  std::filesystem::remove(project_ / "tex/a.dds");
  std::filesystem::create_symlink(outside / "secret.txt", project_ / "tex/a.dds");
  auto swapped = build_package_file(project_.path().string(), plan, builds());
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().code, ErrorCode::ArchiveInvalid);
  EXPECT_EQ(swapped.error().message, fmt::format("I/O error on {}: Too many levels of symbolic links",
                                                 (project_ / "tex/a.dds").string()))
      << swapped.error().message;

  // A planned sub-folder replaced by a link to a folder outside.
  std::filesystem::remove(project_ / "tex/a.dds");
  project_.write("tex/a.dds", "texture bytes");
  std::filesystem::remove_all(project_ / "tex/sub");
  std::filesystem::create_symlink(outside / "dir", project_ / "tex/sub");
  auto linked_dir = build_package_file(project_.path().string(), plan, builds());
  ASSERT_FALSE(linked_dir);
  EXPECT_EQ(linked_dir.error().code, ErrorCode::ArchiveInvalid);
  EXPECT_NE(linked_dir.error().message.find((project_ / "tex/sub/b.dds").string()), std::string::npos) << linked_dir.error().message;

  // Failed builds leave the earlier package and no temporary file.
  EXPECT_EQ(names_below(builds()), std::vector<std::string>{"bigger-boats-1.2.0.qorv"});
  EXPECT_EQ(archive::hash_file_with_progress(built->path, nullptr)->sha256, built->sha256);
}

TEST_F(StudioPackageBuild, ConcurrentBuildsOfOneNameEachGiveAWholePackage) {
  std::vector<std::expected<PackageBuild, AppError>> results(3, std::unexpected(AppError{}));
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      auto manifest = manifest_;
      manifest.as_object()->insert_or_assign("summary", json::JsonValue(fmt::format("build {}", i)));
      results[i] = build_studio_package(project_.path().string(), mappings_, manifest, builds());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> digests;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    digests.insert(r->sha256);
  }
  EXPECT_EQ(digests.size(), 3U);
  EXPECT_TRUE(digests.contains(archive::hash_file_with_progress(builds() / "bigger-boats-1.2.0.qorv", nullptr)->sha256));
  EXPECT_EQ(names_below(builds()), std::vector<std::string>{"bigger-boats-1.2.0.qorv"});
}

}  // namespace
}  // namespace qv::backend
