#include "qv/archive/entry_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qv/archive/error.hpp"

namespace qv::archive {
namespace {

struct PathCase {
  std::string path;
  std::optional<EntryPathErrorKind> error;  // none: accepted
  std::string accepted_as = {};             // when accepted, if different from `path`
};

TEST(EntryPath, RulesInOrder) {
  using K = EntryPathErrorKind;
  const std::string two_byte_240 = [] {
    std::string s;
    for (int i = 0; i < 240; ++i) s += "\xC3\xA9";
    return s;
  }();
  const std::vector<PathCase> cases = {
      {"", K::Empty},
      {"/", K::Empty},
      {"dir/", std::nullopt, "dir"},
      {"dir//", K::EmptyComponent},
      {"/etc/passwd", K::Absolute},
      {"C:/x", K::DriveOrStream},
      {"file.txt:stream", K::DriveOrStream},
      {"a\\b:c", K::Backslash},
      {"..\\evil", K::Backslash},
      {"a//b", K::EmptyComponent},
      {"./a", K::EmptyComponent},
      {"a/./b", K::EmptyComponent},
      {"../x", K::ParentDir},
      {"a/../../x", K::ParentDir},
      {"..a/b", std::nullopt},
      {"a/...", K::TrailingDotOrSpace},
      {"a/name ", K::TrailingDotOrSpace},
      {"a?.", K::ForbiddenChar},
      {"a\tb", K::ForbiddenChar},
      {"a\x7f" "b", K::ForbiddenChar},
      {"sub/\xC3\xA9t\xC3\xA9.txt", std::nullopt},
      {"AUX.tar.gz", K::ReservedName},
      {"dir/Con", K::ReservedName},
      {"con .txt", K::ReservedName},
      {"LPT\xC2\xB2", K::ReservedName},
      {"CONSOLE", std::nullopt},
      {"COMA", std::nullopt},
      {".CON", std::nullopt},
      {std::string(240, 'a'), std::nullopt},
      {std::string(241, 'a'), K::TooLong},
      {std::string(240, 'a') + "/", std::nullopt, std::string(240, 'a')},
      {two_byte_240, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = check_entry_path(c.path);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, *c.error) << result.error().message();
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(*result, c.accepted_as.empty() ? c.path : c.accepted_as);
    }
  }
}

TEST(EntryPath, MessagesCarryTheirData) {
  EXPECT_EQ(check_entry_path("").error().message(), "path is empty");
  EXPECT_EQ(check_entry_path("con .txt").error().message(),
            "path contains the Windows reserved name `con .txt`");
  EXPECT_EQ(check_entry_path(std::string(241, 'a')).error().message(), "path is longer than 240 characters");
  const ArchiveError unsafe = archive_error::UnsafePath{"../x", check_entry_path("../x").error()};
  EXPECT_EQ(unsafe.message(), "unsafe entry path `../x`: path contains `..`");
}

}  // namespace
}  // namespace qv::archive
