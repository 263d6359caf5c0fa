// The studio's checks before a request, its request bodies, the edited-image file and the image
// header sizes.
#include "qv/backend/studio/studio_checks.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include <fmt/format.h>

#include "qv/backend/studio/studio_media_files.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/unicode.hpp"
#include "studio_test_support.hpp"

namespace qv::backend {
namespace {

using testing::TempFolder;

std::string refusal_of(const std::expected<std::string, AppError>& result) { return result ? "" : result.error().message; }

TEST(StudioChecks, HandlesAreTrimmedStrippedOfAtSignsAndLowerCased) {
  struct Case {
    std::string input;
    std::string handle;  // empty: refused, quoting the trimmed input
  };
  const std::vector<Case> cases = {
      {"  @@Foo ", "foo"},
      {"ab", "ab"},
      {std::string(39, 'a'), std::string(39, 'a')},
      {std::string(40, 'a'), ""},
      {"a", ""},
      {"-ab", ""},
      {"a_b", ""},
      {"a@b", ""},
      {"\xE2\x84\xAA" "elvin", "kelvin"},  // the Kelvin sign lower-cases to an ASCII k
      {" @ ", ""},
  };
  for (const auto& c : cases) {
    auto handle = normalize_handle(c.input);
    if (c.handle.empty()) {
      ASSERT_FALSE(handle) << c.input;
      EXPECT_EQ(handle.error().code, ErrorCode::Validation);
      EXPECT_EQ(handle.error().message, fmt::format("\"{}\" isn't a Quorvel handle.", platform::trim(c.input)));
    } else {
      EXPECT_EQ(handle.value_or("<refused>"), c.handle) << c.input;
    }
  }
}

TEST(StudioChecks, RangesBodiesAndTheDemosFieldRules) {
  using namespace std::chrono;
  const auto day = sys_days(year(2025) / March / 8) + hours(23);
  EXPECT_EQ(analytics_range_ending(7, day), (std::pair<std::string, std::string>{"2025-03-02", "2025-03-08"}));
  EXPECT_EQ(analytics_range_ending(1, day), (std::pair<std::string, std::string>{"2025-03-08", "2025-03-08"}));
  EXPECT_EQ(analytics_range_ending(0, day), analytics_range_ending(1, day));
  EXPECT_EQ(analytics_range_ending(365, sys_days(year(2024) / March / 1)).first, "2023-03-03");
  EXPECT_TRUE(check_analytics_days(1) && check_analytics_days(365));
  EXPECT_FALSE(check_analytics_days(0) || check_analytics_days(366));

  auto stripped = strip_null_fields(*json::parse(R"({"a":null,"b":{"c":null,"d":1},"e":[null,{"f":null}],"g":{"h":null}})"));
  EXPECT_EQ(json::to_compact(stripped), R"({"b":{"d":1},"e":[null,{"f":null}],"g":{}})");
  EXPECT_EQ(json::to_compact(strip_null_fields(json::JsonValue(nullptr))), "null");

  StudioProjectPatch patch;
  EXPECT_EQ(json::to_compact(project_patch_body(patch)), "{}");
  patch.links = StudioLinks{};
  patch.license_text = "";
  patch.visibility = ListingStatus::archived;
  EXPECT_EQ(json::to_compact(project_patch_body(patch)), R"({"licenseText":"","links":{},"visibility":"archived"})");
  StudioProjectDraft draft{"road-pack", " Road ", "s", ModKind::AssetPack, {}, {"t"}, "MIT", false};
  EXPECT_EQ(json::to_compact(project_draft_body(draft)),
            R"({"categories":[],"kind":"asset-pack","license":"MIT","name":" Road ","nsfw":false,"slug":"road-pack","summary":"s","tags":["t"]})");

  EXPECT_EQ(validate_license_id("  CC-BY-4.0 ").value_or(""), "CC-BY-4.0");
  EXPECT_TRUE(validate_license_id("(MIT OR Apache-2.0+) AND GPL-3.0.1"));
  for (const std::string& bad : std::vector<std::string>{"", "   ", std::string(65, 'a'), "MIT_X", "Lizénz"}) {
    EXPECT_EQ(refusal_of(validate_license_id(bad)), "Pick a license (an SPDX id such as CC-BY-4.0).") << bad;
  }
  EXPECT_EQ(validate_summary(" " + std::string(140, 's') + " ").value_or(""), std::string(140, 's'));
  EXPECT_EQ(refusal_of(validate_summary("   ")), "The summary is 1 to 140 characters.");
  EXPECT_EQ(refusal_of(validate_summary(std::string(141, 's'))), "The summary is 1 to 140 characters.");

  const std::string categories = "Pick 1 to 3 categories.";
  const std::string tags = "Use at most 10 tags (lowercase letters, digits and dashes, up to 24 characters).";
  struct Case {
    std::vector<std::string> categories;
    std::vector<std::string> tags;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {{"maps"}, {}, ""},
      {{"a1", "b-2", "cc"}, std::vector<std::string>(10, "tag"), ""},
      {{}, {}, categories},
      {{"aa", "bb", "cc", "dd"}, {}, categories},
      {{"-aa"}, {}, categories},
      {{"a"}, {}, categories},
      {{"Maps"}, {}, categories},
      {{"maps"}, std::vector<std::string>(11, "tag"), tags},
      {{"maps"}, {std::string(25, 't')}, tags},
      {{"-"}, {std::string(25, 't')}, categories},
  };
  for (const auto& c : cases) {
    auto checked = validate_categories_and_tags(c.categories, c.tags);
    EXPECT_EQ(checked ? "" : checked.error().message, c.refusal);
  }
}

std::string png_bytes(std::uint32_t w, std::uint32_t h) {
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  for (std::uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xFF));
  }
  return b;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> size_of(std::string_view bytes) {
  return image_dimensions(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(StudioMediaFiles, ImageSizesComeFromTheHeaders) {
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const std::string webp = std::string("RIFF\0\0\0\0WEBPVP8", 15);
  const std::vector<std::pair<std::string, Size>> cases = {
      {png_bytes(640, 480), std::pair{640U, 480U}},
      {png_bytes(640, 480).substr(0, 23), std::nullopt},
      {std::string("GIF89a\x10\x00\x20\x00", 10), std::pair{16U, 32U}},
      {webp + "X" + std::string(8, '\0') + std::string("\x0f\x00\x00\x1f\x00\x00", 6), std::pair{16U, 32U}},
      {webp + "L" + std::string(5, '\0') + std::string("\x0f\xc0\x07\x00", 4), std::pair{16U, 32U}},
      {webp + " " + std::string(10, '\0') + std::string("\x10\x00\x20\x00", 4), std::pair{16U, 32U}},
      {webp + "Y" + std::string(20, '\0'), std::nullopt},
      // JPEG: a fill byte, an APP0 segment, then the frame header (SOF2).
      {std::string("\xff\xd8\xff\xff\xe0\x00\x04\xab\xcd\xff\xc2\x00\x11\x08\x00\x20\x00\x10\x03", 19), std::pair{16U, 32U}},
      {std::string("\xff\xd8\xff\xc4\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x00\x02\x00\x01", 17), std::pair{1U, 2U}},
      {std::string("\xff\xd8\xff\xe0\x00\x40\x00\x00\x00\x00", 10), std::nullopt},
      {std::string("\x00\x00\x00\x18" "ftypavif", 12), std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(size_of(cases[i].first), cases[i].second) << i;
}

TEST(StudioMediaFiles, EditedImagesAreWrittenPrivatelyAndNeverLeftBehind) {
  // The program writes them to the system's temporary folder.
  std::error_code ec;
  EXPECT_EQ(edited_image_folder(), std::filesystem::temp_directory_path(ec));
  TempFolder root;
  const auto folder = root.path();
  const std::string png = png_bytes(1, 1);
  std::filesystem::path kept;
  {
    auto file = save_data_url_image("data:image/webp;base64, " + platform::base64_encode(png) + "\n", folder);
    ASSERT_TRUE(file) << file.error().message;
    kept = file->path();
    EXPECT_EQ(kept.parent_path(), folder);
    EXPECT_TRUE(std::regex_match(kept.filename().string(), std::regex(fmt::format("quorvel-media-{}-[0-9]+-[0-9]+\\.png", ::getpid()))))
        << kept.filename();
    EXPECT_EQ(kept.extension(), ".png");  // the bytes' type, not the one the URL names
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    auto second = save_data_url_image(platform::base64_encode(png), folder);  // no ";base64," at all
    ASSERT_TRUE(second);
    EXPECT_NE(second->path(), kept);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  // Exactly the largest Base64 text passes the length check (and fails later as no image).
  EXPECT_EQ(save_data_url_image(std::string(kMaxImageBase64Chars, 'A'), folder).error().message, "Use a PNG, JPEG, GIF or WebP image.");
  EXPECT_EQ(save_data_url_image(std::string(kMaxImageBase64Chars + 1, 'A'), folder).error().message, "Images can be at most 20 MB.");
  EXPECT_EQ(save_data_url_image("data:,iVBORw0KGgo=", folder).error().message, "The edited image couldn't be read. Try again.");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A temporary folder another user can write without the sticky bit (mode 0777): they could put a
// link to another picture of the player's in place of the edited image before the upload reads it.
// The edited image goes to /tmp instead, where only its owner can rename or remove it.
TEST(StudioMediaFiles, AnEditedImageIsNotWrittenWhereAnotherUserCanReplaceIt) {
  TempFolder root;
  const auto shared = root.path() / "shared-tmp";
  std::filesystem::create_directories(shared);
  std::filesystem::permissions(shared, std::filesystem::perms::all);
  std::optional<std::string> kept;
  if (const char* before = std::getenv("TMPDIR")) kept = before;
  ::setenv("TMPDIR", shared.c_str(), 1);
  const auto folder = edited_image_folder();
  if (kept) ::setenv("TMPDIR", kept->c_str(), 1);
  else ::unsetenv("TMPDIR");
  EXPECT_EQ(folder, std::filesystem::path("/tmp"));
}

TEST(StudioMediaFiles, AWriteThatFailsPartWayLeavesNoFile) {
  TempFolder root;
  const auto folder = root.path();
  std::string png = png_bytes(1, 1) + std::string(64 * 1024, 'x');
  // The process may write files of at most 4 KiB for a moment: the write fails with EFBIG.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto file = save_data_url_image(platform::base64_encode(png), folder);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, ErrorCode::Internal);
  EXPECT_NE(file.error().message.find("os error"), std::string::npos) << file.error().message;
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace qv::backend
