#include "qv/manifest/install_rules/package_path.hpp"

#include <gtest/gtest.h>

namespace qv::manifest {
namespace {

using Kind = RelativePathError::Kind;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(PackagePath, AcceptsPlainRelativePaths) {
  for (std::string path : {std::string("a"), std::string("textures/Car Paint.dds"), std::string("COM0/com10/console"),
                           std::string(" CON"), std::string(".con"), std::string("a\u00A0b"), std::string("ünï/cödé.txt"),
                           repeat("a", 240), repeat("é", 240)}) {
    auto ok = check_relative_path(path);
    EXPECT_TRUE(ok) << path << ": " << (ok ? "" : ok.error().to_string());
  }
  EXPECT_EQ(validated_relative_path("a/b").value(), "a/b");
}

TEST(PackagePath, RefusesWithTheFirstBrokenRule) {
  struct Case {
    std::string path;
    Kind kind;
    std::string text;
  } cases[] = {
      {"", Kind::Empty, "path is empty"},
      {"/", Kind::Absolute, "path must be relative (no leading slash)"},
      {"\\server", Kind::Absolute, "path must be relative (no leading slash)"},
      {"a\\b:c", Kind::Backslash, "path must use `/` separators, not `\\`"},
      {"C:/Games", Kind::Colon, "path must not contain `:` (drive letters and alternate data streams are forbidden)"},
      {"a/b:stream", Kind::Colon, "path must not contain `:` (drive letters and alternate data streams are forbidden)"},
      {repeat("a", 241), Kind::TooLong, "path is 241 characters long, the limit is 240"},
      {repeat("a", 239) + "/../x", Kind::TooLong, "path is 244 characters long, the limit is 240"},
      {"a/./b", Kind::DotSegment, "path must not contain `.` segments"},
      {"../a", Kind::ParentSegment, "path must not contain `..` segments"},
      {"a/..", Kind::ParentSegment, "path must not contain `..` segments"},
      {"a//b", Kind::EmptySegment, "path must not contain empty segments"},
      {"a/", Kind::EmptySegment, "path must not contain empty segments"},
      {"...", Kind::TrailingDotOrSpace, "segment `...` must not end with a dot or a space"},
      {"name.", Kind::TrailingDotOrSpace, "segment `name.` must not end with a dot or a space"},
      {"CON ", Kind::TrailingDotOrSpace, "segment `CON ` must not end with a dot or a space"},
      {"con.", Kind::TrailingDotOrSpace, "segment `con.` must not end with a dot or a space"},
      {"con", Kind::ReservedName, "`con` is a reserved name on Windows"},
      {"Con.txt", Kind::ReservedName, "`Con.txt` is a reserved name on Windows"},
      {"x/aux.tar.gz", Kind::ReservedName, "`aux.tar.gz` is a reserved name on Windows"},
      {"nul.tar.gz", Kind::ReservedName, "`nul.tar.gz` is a reserved name on Windows"},
      {"com1", Kind::ReservedName, "`com1` is a reserved name on Windows"},
      {"LPT9.dll", Kind::ReservedName, "`LPT9.dll` is a reserved name on Windows"},
      {"CON .log", Kind::ReservedName, "`CON .log` is a reserved name on Windows"},
      {"aux .txt", Kind::ReservedName, "`aux .txt` is a reserved name on Windows"},
      {"conin$", Kind::ReservedName, "`conin$` is a reserved name on Windows"},
      {"CONOUT$.x", Kind::ReservedName, "`CONOUT$.x` is a reserved name on Windows"},
      {"CON/a?b", Kind::ReservedName, "`CON` is a reserved name on Windows"},
      {"a|b", Kind::InvalidChar, "character '|' is not allowed in file names"},
      {"a<b", Kind::InvalidChar, "character '<' is not allowed in file names"},
      {"what?", Kind::InvalidChar, "character '?' is not allowed in file names"},
      {"say \"hi\"", Kind::InvalidChar, "character '\"' is not allowed in file names"},
      {"a*", Kind::InvalidChar, "character '*' is not allowed in file names"},
      {"a\tb", Kind::InvalidChar, "character '\\t' is not allowed in file names"},
      {"a\x07", Kind::InvalidChar, "character '\\u{7}' is not allowed in file names"},
      {"a\x1b", Kind::InvalidChar, "character '\\u{1b}' is not allowed in file names"},
      {std::string("a\0b", 3), Kind::InvalidChar, "character '\\0' is not allowed in file names"},
      {"a\u0085", Kind::InvalidChar, "character '\\u{85}' is not allowed in file names"},
  };
  for (const auto& c : cases) {
    auto r = check_relative_path(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
    EXPECT_EQ(r.error().to_string(), c.text) << c.path;
  }
}

TEST(PackagePath, JoinsTargetPathsWithinTheLimit) {
  auto base = repeat("b", 200);
  EXPECT_EQ(join_target_path(base, repeat("r", 39)).value().size(), 240u);
  auto r = join_target_path(base, repeat("r", 40));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::TooLong);
  EXPECT_EQ(r.error().length, 241u);
  EXPECT_EQ(check_and_join_target_path("mods", "a/../b").error().kind, Kind::ParentSegment);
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
