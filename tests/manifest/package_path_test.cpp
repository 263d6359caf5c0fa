#include "qv/manifest/install_rules/package_path.hpp"

#include <gtest/gtest.h>

namespace qv::manifest {
namespace {

using PathKind = RelativePathError::Kind;

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(PackagePath, AcceptsPlainRelativePaths) {
  for (std::string path : {std::string("a"), std::string("textures/Car Paint.dds"), std::string("COM0/com10/console"),
                           std::string(" CON"), std::string(".con"), std::string("a\u00A0b"), std::string("ünï/cödé.txt"),
                           repeated("a", 240), repeated("é", 240)}) {
    auto ok = check_relative_path(path);
    EXPECT_TRUE(ok) << path << ": " << (ok ? "" : ok.error().to_string());
  }
  EXPECT_EQ(validated_relative_path("a/b").value(), "a/b");
}

TEST(PackagePath, RefusesWithTheFirstBrokenRule) {
  struct Case {
    std::string path;
    PathKind kind;
    std::string text;
  } cases[] = {
      {"", PathKind::Empty, "path is empty"},
      {"/", PathKind::Absolute, "path must be relative (no leading slash)"},
      {"\\server", PathKind::Absolute, "path must be relative (no leading slash)"},
      {"a\\b:c", PathKind::Backslash, "path must use `/` separators, not `\\`"},
      {"C:/Games", PathKind::Colon, "path must not contain `:` (drive letters and alternate data streams are forbidden)"},
      {"a/b:stream", PathKind::Colon, "path must not contain `:` (drive letters and alternate data streams are forbidden)"},
      {repeated("a", 241), PathKind::TooLong, "path is 241 characters long, the limit is 240"},
      {repeated("a", 239) + "/../x", PathKind::TooLong, "path is 244 characters long, the limit is 240"},
      {"a/./b", PathKind::DotSegment, "path must not contain `.` segments"},
      {"../a", PathKind::ParentSegment, "path must not contain `..` segments"},
      {"a/..", PathKind::ParentSegment, "path must not contain `..` segments"},
      {"a//b", PathKind::EmptySegment, "path must not contain empty segments"},
      {"a/", PathKind::EmptySegment, "path must not contain empty segments"},
      {"...", PathKind::TrailingDotOrSpace, "segment `...` must not end with a dot or a space"},
      {"name.", PathKind::TrailingDotOrSpace, "segment `name.` must not end with a dot or a space"},
      {"CON ", PathKind::TrailingDotOrSpace, "segment `CON ` must not end with a dot or a space"},
      {"con.", PathKind::TrailingDotOrSpace, "segment `con.` must not end with a dot or a space"},
      {"con", PathKind::ReservedName, "`con` is a reserved name on Windows"},
      {"Con.txt", PathKind::ReservedName, "`Con.txt` is a reserved name on Windows"},
      {"x/aux.tar.gz", PathKind::ReservedName, "`aux.tar.gz` is a reserved name on Windows"},
      {"nul.tar.gz", PathKind::ReservedName, "`nul.tar.gz` is a reserved name on Windows"},
      {"com1", PathKind::ReservedName, "`com1` is a reserved name on Windows"},
      {"LPT9.dll", PathKind::ReservedName, "`LPT9.dll` is a reserved name on Windows"},
      {"CON .log", PathKind::ReservedName, "`CON .log` is a reserved name on Windows"},
      {"aux .txt", PathKind::ReservedName, "`aux .txt` is a reserved name on Windows"},
      {"conin$", PathKind::ReservedName, "`conin$` is a reserved name on Windows"},
      {"CONOUT$.x", PathKind::ReservedName, "`CONOUT$.x` is a reserved name on Windows"},
      {"CON/a?b", PathKind::ReservedName, "`CON` is a reserved name on Windows"},
      {"a|b", PathKind::InvalidChar, "character '|' is not allowed in file names"},
      {"a<b", PathKind::InvalidChar, "character '<' is not allowed in file names"},
      {"what?", PathKind::InvalidChar, "character '?' is not allowed in file names"},
      {"say \"hi\"", PathKind::InvalidChar, "character '\"' is not allowed in file names"},
      {"a*", PathKind::InvalidChar, "character '*' is not allowed in file names"},
      {"a\tb", PathKind::InvalidChar, "character '\\t' is not allowed in file names"},
      {"a\x07", PathKind::InvalidChar, "character '\\u{7}' is not allowed in file names"},
      {"a\x1b", PathKind::InvalidChar, "character '\\u{1b}' is not allowed in file names"},
      {std::string("a\0b", 3), PathKind::InvalidChar, "character '\\0' is not allowed in file names"},
      {"a\u0085", PathKind::InvalidChar, "character '\\u{85}' is not allowed in file names"},
  };
  for (const auto& c : cases) {
    auto r = check_relative_path(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
    EXPECT_EQ(r.error().to_string(), c.text) << c.path;
  }
}

TEST(PackagePath, JoinsTargetPathsWithinTheLimit) {
  auto base = repeated("b", 200);
  EXPECT_EQ(join_target_path(base, repeated("r", 39)).value().size(), 240u);
  auto r = join_target_path(base, repeated("r", 40));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, PathKind::TooLong);
  EXPECT_EQ(r.error().length, 241u);
  EXPECT_EQ(check_and_join_target_path("mods", "a/../b").error().kind, PathKind::ParentSegment);
  EXPECT_EQ(check_and_join_target_path("mods", "a/b").value(), "mods/a/b");
}

TEST(PackagePath, TellsCodeFilesByExtension) {
  for (std::string_view yes : {"Plugin.DLL", "tool.Ps1", "a.tar.exe", "dir/x.JAR", "s.lua", "x.asi"})
    EXPECT_TRUE(is_code_file(yes)) << yes;
  for (std::string_view no : {".exe", "dir.exe/readme", "a.exe.txt", "readme", "file.", "x.dds"})
    EXPECT_FALSE(is_code_file(no)) << no;
}

}  // namespace
}  // namespace qv::manifest
