#include "qv/backend/studio/studio_folder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "studio_test_support.hpp"

namespace qv::backend {
namespace {

using testing::TempFolder;

std::vector<std::string> paths_of(const std::vector<FolderEntry>& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing) out.push_back(e.path + (e.is_dir ? "/" : ""));
  return out;
}

std::vector<std::string> issue_messages(const std::vector<PackageIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.path + " | " + i.message);
  return out;
}

TEST(StudioFolderScan, ListsTheTreeInByteOrderWithoutLinks) {
  TempFolder outside;
  outside.write("secret.txt", "secret");
  TempFolder tree;
  tree.write("a", "1");
  tree.write("a-b", "22");
  tree.write("a b/x", "");
  tree.write("B.txt", "333");
  tree.write(".hidden", "4444");
  tree.write("dir/sub/deep.bin", "55555");
  tree.mkdir("empty");
  std::filesystem::create_symlink(outside / "secret.txt", tree / "link.txt");
  std::filesystem::create_symlink(outside.path(), tree / "linked");
  std::filesystem::create_symlink(outside.path(), tree / "dir/linked-too");

  auto listing = scan_package_folder(tree.path());
  ASSERT_TRUE(listing) << listing.error().message;
  EXPECT_EQ(paths_of(*listing), (std::vector<std::string>{".hidden", "B.txt", "a", "a b/", "a b/x", "a-b", "dir/", "dir/sub/",
                                                          "dir/sub/deep.bin", "empty/"}));
  EXPECT_EQ(listing->at(1).size, 3U);
  EXPECT_EQ(listing->at(6).size, 0U);
  EXPECT_EQ(folder_listing_to_json(std::vector<FolderEntry>(listing->begin() + 6, listing->begin() + 9)),
            R"([{"path":"dir","isDir":true,"size":0},{"path":"dir/sub","isDir":true,"size":0},)"
            R"({"path":"dir/sub/deep.bin","isDir":false,"size":5}])");

  TempFolder empty;
  auto nothing = scan_package_folder(empty.path());
  ASSERT_TRUE(nothing);
  EXPECT_EQ(folder_listing_to_json(*nothing), "[]");
  EXPECT_EQ(issue_messages(validate_folder_mapping(*nothing, std::vector<RootMapping>{{"", "mods:/"}})),
            std::vector<std::string>{" | The folder has no files."});
}

TEST(StudioFolderScan, MissingFoldersAndTheEntryLimit) {
  TempFolder tree;
  tree.write("file.txt", "x");
  for (const auto& missing : {tree / "file.txt", tree / "nope"}) {
    auto refused = scan_package_folder(missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::NotFound);
    EXPECT_EQ(refused.error().message, "Folder not found: " + missing.string());
  }

  // 20,000 entries in all (folders counted) list; one more anywhere fails.
  TempFolder big;
  for (int d = 0; d < 20; ++d) {
    big.mkdir(fmt::format("d{:02}", d));
    for (int f = 0; f < 999; ++f) big.write(fmt::format("d{:02}/f{:03}", d, f), "");
  }
  auto full = scan_package_folder(big.path());
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->size(), kFolderScanMaxEntries);
  big.write("d07/one-more", "");
  auto over = scan_package_folder(big.path());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, ErrorCode::Validation);
  EXPECT_EQ(over.error().message, "This folder has more than 20000 entries. Pick the mod's own folder.");
}

TEST(StudioFolderMapping, PathRules) {
  // A ".." piece anywhere (either separator), a colon anywhere, or a leading backslash.
  for (const auto* bad : {"..", "../x", "a/..", "..\\a", "a\\..", "a/../b", "a\\..\\b", "C:/x", "a:b", "x:", "\\x",
                          "\\\\srv", "mods:/a:b", "long/path/ending/in:"}) {
    EXPECT_TRUE(path_escapes_root(bad)) << bad;
  }
  // Nothing else: other dot pieces, empty pieces, a trailing separator, a slash in front.
  for (const auto* ok : {"", "a/...b", "a/.../b", "..a/b", "a/b..", "./a", "a/./b", "a//b/", "a\\b", "/x", "//x", "...",
                         "\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac"}) {
    EXPECT_FALSE(path_escapes_root(ok)) << ok;
  }

  using Split = std::pair<std::string_view, std::string_view>;
  const std::vector<std::pair<std::string_view, Split>> splits{
      {"game:/x", {"game", "x"}},         {"documents:/a/b", {"documents", "a/b"}}, {"plugins:/", {"plugins", ""}},
      {"mods://x", {"mods", "/x"}},       {"scripts:/a:b", {"scripts", "a:b"}},     {"mods:/sub/", {"mods", "sub/"}},
      {"mods:/a/../../b", {"mods", "a/../../b"}},
  };
  for (const auto& [text, expected] : splits) EXPECT_EQ(split_at_colon(text), expected) << text;
  EXPECT_TRUE(path_escapes_root(split_at_colon("mods:/a/../../b")->second));
  for (const auto* bad : {"Game:/x", " game:/x", "game :/x", "game:x", "game:", "game:\\x", "game", ":/x", "other:/x",
                          "x:game:/y", "", "mods", "launcher:/x"}) {
    EXPECT_FALSE(split_at_colon(bad)) << bad;
  }
}

TEST(StudioFolderMapping, IssuesInOrder) {
  const std::vector<FolderEntry> listing{{"Textures", true, 0}, {"Textures/a.dds", false, 4}, {"textures", true, 0}, {"readme.txt", false, 1}};
  const std::vector<RootMapping> mappings{
      {"/textures/", "mods:/"},       // fine: trimmed, matches the folder
      {"tex", "mods:/x"},             // not in the folder
      {"../x", "Mods:/x"},            // only the bad target is reported
      {"a/../b", "mods:/"},           // leaves its root
      {"readme.txt", "mods:/../x"},   // leaves its root by its target
      {"", "documents:/"},            // the whole folder
      {"Textures/a.dds", "game:/a"},  // a file
  };
  EXPECT_EQ(issue_messages(validate_folder_mapping(listing, mappings)),
            (std::vector<std::string>{
                "mapping/1/from | \"tex\" doesn't exist in the folder.",
                "mapping/2/to | \"Mods:/x\" isn't a target root. Use one of: game:/, mods:/, scripts:/, plugins:/, documents:/.",
                "mapping/3 | \"a/../b\" \u2192 \"mods:/\" leaves its root folder.",
                "mapping/4 | \"readme.txt\" \u2192 \"mods:/../x\" leaves its root folder.",
            }));
  const std::vector<FolderEntry> folders_only{{"a", true, 0}, {"a/b", true, 0}};
  EXPECT_EQ(issue_messages(validate_folder_mapping(folders_only, {})),
            (std::vector<std::string>{"mapping | Map at least one folder to a target root.", " | The folder has no files."}));
  for (const auto& issue : validate_folder_mapping(folders_only, {})) {
    EXPECT_EQ(issue.severity, core_types::IssueSeverity::Error);
    EXPECT_FALSE(issue.code);
  }
}

}  // namespace
}  // namespace qv::backend
