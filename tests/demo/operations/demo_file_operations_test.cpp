// The demo's file work on real files in a temporary folder: the package listing and its manifest
// under the fixed limits, the test-install file count, the folder check of a launcher package,
// the picture reader's limits and the build-cache clearing that never follows a planted link.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "demo_event_log.hpp"
#include "demo_temp_folder.hpp"
#include "demo_test_backend.hpp"
#include "qv/demo/demo_blocking.hpp"
#include "qv/demo/demo_file_operations.hpp"
#include "qv/platform/log.hpp"

namespace qv::demo {
namespace {

namespace fs = std::filesystem;
using backend::ErrorCode;
using testing::DemoTempFolder;
using testing::write_demo_file;
using testing::write_png_of_size;

TEST(DemoFileOperations, ListingReadsTheRootManifestOnly) {
  DemoTempFolder dir;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> manifest;
  };
  const std::vector<Case> cases{
      {"root", {{"quorvel.json", "{\"id\":\"a/b\"}"}, {"mods/a.rpf", "x"}}, "{\"id\":\"a/b\"}"},
      {"subfolder", {{"pack/quorvel.json", "{}"}, {"pack/a.rpf", "x"}}, std::nullopt},
      {"folder-entry", {{"quorvel.json/", ""}, {"quorvel.json/a.txt", "x"}}, std::nullopt},
      {"other-case", {{"Quorvel.json", "{}"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path zip = dir / (std::string(c.name) + ".zip");
    ASSERT_TRUE(testing::write_demo_zip(zip, c.files));
    auto listing = demo_read_package_listing(zip);
    ASSERT_TRUE(listing) << c.name << ": " << listing.error().message;
    EXPECT_EQ(listing->manifest, c.manifest) << c.name;
    EXPECT_EQ(listing->tree.has_manifest, c.manifest.has_value()) << c.name;
  }
}

TEST(DemoFileOperations, AManifestOverTheLimitFailsAlthoughTheTreeLists) {
  DemoTempFolder dir;
  const fs::path zip = dir / "big.zip";
  ASSERT_TRUE(testing::write_demo_zip(zip, {{"quorvel.json", std::string(1'048'577, ' ')}, {"a.txt", "x"}}));
  auto listing = demo_read_package_listing(zip);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().code, ErrorCode::ArchiveInvalid);
  EXPECT_EQ(listing.error().message, "`quorvel.json` is larger than 1048576 bytes");
  EXPECT_EQ(demo_read_package_manifest(zip).error().message, "`quorvel.json` is larger than 1048576 bytes");
}

TEST(DemoFileOperations, AtMostTwoHundredThousandEntriesOpen) {
  DemoTempFolder dir;
  std::vector<std::pair<std::string, std::string>> files;
  files.reserve(200'001);
  for (int i = 0; i < 200'000; ++i) files.emplace_back("f/" + std::to_string(i), "");
  const fs::path fits = dir / "fits.zip";
  ASSERT_TRUE(testing::write_demo_zip(fits, files));
  EXPECT_TRUE(demo_read_package_listing(fits));
  files.emplace_back("f/200000", "");
  const fs::path over = dir / "over.zip";
  ASSERT_TRUE(testing::write_demo_zip(over, files));
  auto listing = demo_read_package_listing(over);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().code, ErrorCode::ArchiveInvalid);
  EXPECT_EQ(listing.error().message, "archive has 200001 entries; the limit is 200000");
}

TEST(DemoFileOperations, TestPackagesCountTheirFilesAndNeedARootManifest) {
  DemoTempFolder dir;
  for (bool folder_entries : {false, true}) {
    std::vector<std::pair<std::string, std::string>> files{{"quorvel.json", "{}"}, {"a/one", "1"}, {"a/two", "2"}, {"b/three", "3"}};
    if (folder_entries) files.insert(files.begin() + 1, {{"a/", ""}, {"b/", ""}});
    const fs::path zip = dir / (folder_entries ? "with.qorv" : "without.qorv");
    ASSERT_TRUE(testing::write_demo_zip(zip, files));
    auto read = demo_read_test_package(zip);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->files, 4u);
    EXPECT_EQ(read->manifest, "{}");
  }
  const fs::path bare = dir / "bare.qorv";
  ASSERT_TRUE(testing::write_demo_zip(bare, {{"x/quorvel.json", "{}"}}));
  EXPECT_EQ(demo_read_test_package(bare).error().message, "`quorvel.json` not found at the archive root");
}

TEST(DemoFileOperations, OnlyALauncherPackageSkipsTheFolder) {
  DemoTempFolder dir;
  const fs::path missing = dir / "nowhere";
  auto launcher = demo_check_package_folder(missing, {}, json::JsonValue(json::Object{{"kind", json::JsonValue("launcher")}}), std::nullopt);
  EXPECT_TRUE(launcher) << launcher.error().message;
  for (const json::JsonValue& kind : {json::JsonValue("Launcher"), json::JsonValue(std::uint64_t{3})}) {
    auto scanned = demo_check_package_folder(missing, {}, json::JsonValue(json::Object{{"kind", kind}}), std::nullopt);
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().code, ErrorCode::NotFound);
    EXPECT_EQ(scanned.error().message, "Folder not found: " + missing.string());
  }
}

TEST(DemoFileOperations, PicturesAreAtMostFiveMebibytesOfAKnownType) {
  DemoTempFolder dir;
  write_png_of_size(dir / "exact.png", 5'242'880);
  write_png_of_size(dir / "over.png", 5'242'881);
  write_png_of_size(dir / "named.jpg", 64);
  write_demo_file(dir / "tiny.png", "ab");
  fs::create_directories(dir / "folder.png");
  struct Case {
    const char* name;
    std::optional<std::string> mime;
    ErrorCode code = ErrorCode::Validation;
    std::string message;
  };
  const std::vector<Case> cases{
      {"exact.png", "image/png", ErrorCode::Validation, ""},
      {"named.jpg", "image/png", ErrorCode::Validation, ""},
      {"over.png", std::nullopt, ErrorCode::Validation, "Images can be at most 5 MB."},
      {"tiny.png", std::nullopt, ErrorCode::Validation, "Use a PNG, JPEG, GIF or WebP image."},
      {"folder.png", std::nullopt, ErrorCode::Validation, "Pick an image file."},
      {"missing.png", std::nullopt, ErrorCode::NotFound, "Image not found: " + (dir / "missing.png").string()},
  };
  for (const auto& c : cases) {
    auto image = demo_read_media_image(dir / c.name);
    if (c.mime) {
      ASSERT_TRUE(image) << c.name << ": " << image.error().message;
      EXPECT_EQ(image->mime, *c.mime) << c.name;
      EXPECT_EQ(image->bytes.size(), fs::file_size(dir / c.name)) << c.name;
    } else {
      ASSERT_FALSE(image) << c.name;
      EXPECT_EQ(image.error().code, c.code) << c.name;
      EXPECT_EQ(image.error().message, c.message) << c.name;
    }
  }
}

TEST(DemoFileOperations, ClearingTheBuildCacheCountsItsFilesAndRemovesIt) {
  DemoTempFolder data;
  EXPECT_EQ(demo_clear_build_cache(demo_build_cache_folder(data.path())), 0u);
  write_demo_file(data / "studio/builds/a-1.0.0.qorv", std::string(600, 'a'));
  write_demo_file(data / "studio/builds/old/b-1.0.0.qorv", std::string(400, 'b'));
  write_demo_file(data / "studio/keep.txt", "kept");
  EXPECT_EQ(demo_clear_build_cache(demo_build_cache_folder(data.path())), 1000u);
  EXPECT_FALSE(fs::exists(data / "studio/builds"));
  EXPECT_TRUE(fs::exists(data / "studio/keep.txt"));
}

// The build cache is cleared as the maintenance's folder clearing clears any folder: a link in
// place of "builds" goes by itself (its target stays, counted as the listing shows it); a link in
// place of "studio" is a way to the folder "builds", which goes.
TEST(DemoFileOperations, ClearingTheBuildCacheThroughALinkClearsAsAnyFolderIsCleared) {
  struct Case {
    const char* planted;
    std::uint64_t freed;
    bool linked_builds_left;
    bool planted_left;
  };
  for (const Case c : {Case{"studio/builds", 14, true, false}, Case{"studio", 7, false, true}}) {
    DemoTempFolder data;
    DemoTempFolder outside;
    write_demo_file(outside / "builds/inside.txt", "1234567");
    write_demo_file(outside / "beside.txt", "1234567");
    fs::create_directories((data / c.planted).parent_path());
    fs::create_directory_symlink(outside.path(), data / c.planted);
    EXPECT_EQ(demo_clear_build_cache(demo_build_cache_folder(data.path())), c.freed) << c.planted;
    EXPECT_EQ(fs::exists(fs::symlink_status(data / c.planted)), c.planted_left) << c.planted;
    EXPECT_EQ(fs::exists(outside / "builds/inside.txt"), c.linked_builds_left) << c.planted;
    EXPECT_TRUE(fs::exists(outside / "beside.txt")) << c.planted;
  }
}

// The file work runs off the awaiting task's thread when the demo has a pool, and on the task's own
// executor without one; a work that throws ends its operation with INTERNAL, the runtime's text
// for its task that panicked, no details, and the awaiting operation goes on.
TEST(DemoFileWork, AnswersOrFailsWithAndWithoutAPool) {
  platform::Runtime runtime{2, 1};
  auto log = std::make_shared<testing::DemoEventLog>();
  for (const bool pooled : {true, false}) {
    DemoBackend demo = testing::make_test_demo(runtime, log);
    if (!pooled) demo.shared()->blocking_executor = {};
    auto answered = testing::run_op(runtime, [](DemoBackend d) -> asio::awaitable<std::expected<int, AppError>> {
      const auto task = std::this_thread::get_id();
      auto work = run_demo_file_work<int>(d, [task]() -> std::expected<int, AppError> {
        return std::this_thread::get_id() == task ? 1 : 2;
      });
      co_return co_await std::move(work);
    }(demo));
    ASSERT_TRUE(answered) << pooled;
    if (pooled) {
      EXPECT_EQ(*answered, 2);
    }

    platform::LogCapture capture;
    auto failed = testing::run_op(runtime, [](DemoBackend d) -> asio::awaitable<std::expected<int, AppError>> {
      auto work = run_demo_file_work<int>(d, []() -> std::expected<int, AppError> { throw std::runtime_error("disk gone"); });
      co_return co_await std::move(work);
    }(demo));
    ASSERT_FALSE(failed) << pooled;
    EXPECT_EQ(failed.error().code, ErrorCode::Internal) << pooled;
    EXPECT_TRUE(std::regex_match(failed.error().message, std::regex(R"(task [1-9][0-9]* panicked with message "disk gone")")))
        << pooled << ": " << failed.error().message;
    EXPECT_FALSE(failed.error().details) << pooled;
    EXPECT_TRUE(capture.has_message("panic: the demo's file work failed: disk gone")) << pooled;
  }
}

}  // namespace
}  // namespace qv::demo
