// The ".qvprofile" file: its written text, the crash-safe write and the checks of its read.
#include "qv/commands/library/profile_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "qv/platform/time.hpp"
#include "temp_dir.hpp"

namespace qv::commands {
namespace {

using store::test::TempDir;



backend::Profile race_night() {
  backend::Profile p;
  p.id = "p1";
  p.name = "Race \"night\"";
  return p;
}

// A file built now: its export time is the current time in whole seconds, "Z" as the zone. The
// time is then pinned so that the rest of the text can be compared whole.
ProfileFile built_now(const backend::Profile& profile, std::string code, const backend::LoadOrder& order) {
  const auto before = std::chrono::floor<std::chrono::seconds>(platform::now());
  ProfileFile file = build_profile_file(profile, std::move(code), order);
  const auto after = platform::now();
  EXPECT_EQ(file.exported_at.size(), 20u) << file.exported_at;
  EXPECT_TRUE(file.exported_at.ends_with('Z')) << file.exported_at;
  const auto stamp = platform::parse_rfc3339(file.exported_at);
  EXPECT_TRUE(stamp && *stamp >= before && *stamp <= after) << file.exported_at;
  file.exported_at = "2026-12-18T01:02:03Z";
  return file;
}

TEST(ProfileFileText, PrettyFormInRecordOrder) {
  backend::LoadOrder empty;
  EXPECT_EQ(profile_file_to_text(built_now(race_night(), "qvp1.abc", empty)),
            "{\n"
            "  \"format\": \"quorvel-profile\",\n"
            "  \"formatVersion\": 1,\n"
            "  \"name\": \"Race \\\"night\\\"\",\n"
            "  \"description\": null,\n"
            "  \"exportedAt\": \"2026-12-18T01:02:03Z\",\n"
            "  \"code\": \"qvp1.abc\",\n"
            "  \"mods\": []\n"
            "}");

  backend::LoadOrder order;
  order.entries.push_back(backend::LoadOrderEntry{1, "alice/cars", "Cars", "1.0.0", "https://x/t.png", true, false, 3, 4});
  order.entries.push_back(backend::LoadOrderEntry{2, "bob/é", "Ümlaut", "2.0.0-rc.1", std::nullopt, false, true, 0, 0});
  backend::Profile described = race_night();
  described.description = "line\nbreak";
  const ProfileFile file = built_now(described, "qvp1.abc", order);
  const std::string text = profile_file_to_text(file);
  EXPECT_EQ(text,
            "{\n"
            "  \"format\": \"quorvel-profile\",\n"
            "  \"formatVersion\": 1,\n"
            "  \"name\": \"Race \\\"night\\\"\",\n"
            "  \"description\": \"line\\nbreak\",\n"
            "  \"exportedAt\": \"2026-12-18T01:02:03Z\",\n"
            "  \"code\": \"qvp1.abc\",\n"
            "  \"mods\": [\n"
            "    {\n"
            "      \"ref\": \"alice/cars\",\n"
            "      \"name\": \"Cars\",\n"
            "      \"version\": \"1.0.0\",\n"
            "      \"enabled\": true,\n"
            "      \"locked\": false,\n"
            "      \"position\": 1\n"
            "    },\n"
            "    {\n"
            "      \"ref\": \"bob/é\",\n"
            "      \"name\": \"Ümlaut\",\n"
            "      \"version\": \"2.0.0-rc.1\",\n"
            "      \"enabled\": false,\n"
            "      \"locked\": true,\n"
            "      \"position\": 2\n"
            "    }\n"
            "  ]\n"
            "}");

  // What is written reads back whole.
  TempDir dir;
  ASSERT_TRUE(write_profile_file(file, dir / "a.qvprofile"));
  EXPECT_EQ(read_profile_file(dir / "a.qvprofile").value(), file);
}

TEST(ProfileFileWrite, ReplacesTheTargetThroughATemporaryFileThatIsNoLink) {
  TempDir dir;
  const ProfileFile file = built_now(race_night(), "qvp1.new", {});
  const auto target = dir / "Race night.QVPROFILE";
  store::test::write_file(target, "old");
  ASSERT_TRUE(write_profile_file(file, target));
  EXPECT_EQ(store::test::read_file(target), profile_file_to_text(file));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary file left

  // A link planted under the temporary name is not followed: the export fails and both the file
  // the link points at and the user's file stay as they were.
  const auto elsewhere = dir / "elsewhere.txt";
  store::test::write_file(elsewhere, "keep me");
  std::filesystem::create_symlink(elsewhere, dir / "Race night.qvprofile.tmp");
  auto refused = write_profile_file(built_now(race_night(), "qvp1.other", {}), target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, backend::ErrorCode::Internal);
  EXPECT_EQ(store::test::read_file(elsewhere), "keep me");
  EXPECT_EQ(store::test::read_file(target), profile_file_to_text(file));

  // A folder that does not exist: the system's not-found error.
  auto missing = write_profile_file(file, dir / "gone" / "x.qvprofile");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, backend::ErrorCode::NotFound);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

constexpr std::string_view kTail = R"(, "exportedAt": "x", "code": "qvp1.c"})";

TEST(ProfileFileRead, ChecksShapeThenFormatAndVersion) {
  const std::string not_profile(profile_file_text::not_a_profile);
  const std::string newer(profile_file_text::newer_version);
  struct Case {
    std::string text;
    std::string error;  // empty: the file reads
  };
  const std::string head = R"({"format": "quorvel-profile", "formatVersion": 1, "name": "n")";
  const std::vector<Case> cases{
      {head + std::string(kTail), ""},  // no description, no mods
      {" \r\n\t" + head + R"(, "description": null, "mods": [], "extra": {"a": [1]})" + std::string(kTail) + "\n ", ""},
      {head + R"(, "mods": [{"ref": "a/b", "name": "n", "version": "1", "enabled": true, "locked": false, "position": 1, "more": 0}])" +
           std::string(kTail),
       ""},
      {"\xEF\xBB\xBF" + head + std::string(kTail), not_profile},
      {head + R"(, "mods": null)" + std::string(kTail), not_profile},
      {head + R"(, "code": "qvp1.c"})", not_profile},  // no exportedAt
      {head + R"(, "name": "twice")" + std::string(kTail), not_profile},
      {head + R"(, "mods": [{"ref": "a/b", "name": "n", "version": "1", "enabled": true, "locked": false}])" +
           std::string(kTail),
       not_profile},
      {head + std::string(kTail) + " {}", not_profile},
      {R"({"format": "quorvel-profile", "formatVersion": 1.0, "name": "n")" + std::string(kTail), not_profile},
      {R"({"format": "quorvel-profile", "formatVersion": "1", "name": "n")" + std::string(kTail), not_profile},
      {R"({"format": "quorvel-profile", "formatVersion": -1, "name": "n")" + std::string(kTail), not_profile},
      {"not json", not_profile},
      {R"({"format": "quorvel-profile", "formatVersion": 2, "name": "n")" + std::string(kTail), newer},
      {R"({"format": "quorvel-profile", "formatVersion": 0, "name": "n")" + std::string(kTail), newer},
      {R"({"format": "Quorvel-Profile", "formatVersion": 1, "name": "n")" + std::string(kTail), newer},
  };
  TempDir dir;
  for (const auto& c : cases) {
    store::test::write_file(dir / "p.qvprofile", c.text);
    auto read = read_profile_file(dir / "p.qvprofile");
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.text << " -> " << read.error().message;
      EXPECT_EQ(read->code, "qvp1.c");
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), (backend::AppError{backend::ErrorCode::Validation, c.error, std::nullopt})) << c.text;
    }
  }
}

TEST(ProfileFileRead, SizeBoundAndWhatIsNoRegularFile) {
  TempDir dir;
  // Exactly the bound is parsed (white space after the object is allowed); one byte more is not read.
  std::string text = R"({"format": "quorvel-profile", "formatVersion": 1, "name": "n")" + std::string(kTail);
  text.resize(kMaxProfileFileBytes, ' ');
  store::test::write_file(dir / "full.qvprofile", text);
  EXPECT_TRUE(read_profile_file(dir / "full.qvprofile"));
  store::test::write_file(dir / "over.qvprofile", text + " ");
  EXPECT_EQ(read_profile_file(dir / "over.qvprofile").error().message, profile_file_text::too_large);

  EXPECT_EQ(read_profile_file(dir / "none.qvprofile").error(),
            (backend::AppError{backend::ErrorCode::NotFound, "File not found: " + (dir / "none.qvprofile").string(),
                               std::nullopt}));

  // What is no regular file answers at once with what its read gives: a FIFO without a writer
  // reads as empty (no profile file), a folder fails with the system's own reason.
  ASSERT_EQ(::mkfifo((dir / "fifo.qvprofile").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.qvprofile");
  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"fifo.qvprofile", std::string(profile_file_text::not_a_profile)},
      {"folder.qvprofile", "Couldn't read the file: " + std::make_error_code(std::errc::is_a_directory).message() +
                               " (os error " + std::to_string(EISDIR) + ")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_profile_file(dir / c.name).error(), (backend::AppError{backend::ErrorCode::Validation, c.message, std::nullopt}))
        << c.name;
  }
}

}  // namespace
}  // namespace qv::commands
