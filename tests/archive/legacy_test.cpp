#include "qv/archive/legacy.hpp"

#include <gtest/gtest.h>

#include "support/raw_zip.hpp"

namespace qv::archive {
namespace {

using testing::build_raw_zip;
using testing::RawEntry;
using testing::TempDir;
using testing::write_file;

const LegacyHeuristics kBuiltIn = {
    {"mods", {"*.rpf", "dlcpacks/**"}},
    {"plugins", {"*.asi"}},
    {"scripts", {"*.lua", "*.js"}},
};

ArchiveListing listing_of(std::vector<std::pair<std::string, bool>> paths) {
  ArchiveListing listing;
  for (auto& [p, dir] : paths) listing.nodes.push_back({p, dir ? 0u : 10u, dir});
  std::sort(listing.nodes.begin(), listing.nodes.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return listing;
}

TEST(HeuristicGlob, MatchingRules) {
  struct Case {
    std::string pattern;
    std::string path;
    bool match;
  };
  const std::vector<Case> cases = {
      {"*.lua", "A.LUA", true},         {"*.lua", "dir/sub/a.lua", true},  {"*.lua", "a.luac", false},
      {"dlcpacks/**", "dlcpacks/x/y.rpf", true}, {"dlcpacks/**", "other/x", false},
      {"?.txt", "/.txt", true},         {"[ab]*.js", "B.js", true},        {"[!ab]*.js", "c.js", true},
      {"[!ab]*.js", "a.js", false},     {"*.{dds,ytd}", "t/x.YTD", true},  {"*.{dds,ytd}", "x.png", false},
      {"a\\b", "a\\b", true},           {"data/*/x", "data/1/2/x", true},
      // "**" as a whole component is any number of folders, none included.
      {"**/*.asi", "x.asi", true},      {"**/*.asi", "a/b/x.ASI", true},   {"**/*.asi", "x.lua", false},
      {"mods/**/x.rpf", "mods/x.rpf", true}, {"mods/**/x.rpf", "mods/a/b/x.rpf", true},
      {"mods/**/x.rpf", "modsx.rpf", false}, {"mods/**/x.rpf", "other/mods/x.rpf", false},
      {"**/a/**/*.js", "a/b.js", true}, {"**/a/**/*.js", "z/a/y/b.js", true}, {"**", "any/thing", true},
  };
  for (const auto& c : cases) {
    auto glob = HeuristicGlob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
    HeuristicGlobSet set;
    set.add(std::move(*glob));
    EXPECT_EQ(set.matches(c.path), c.match) << c.pattern << " vs " << c.path;
  }
  for (const char* bad : {"[abc", "{a,b", "{a,{b}}", "a}"}) EXPECT_FALSE(HeuristicGlob::compile(bad)) << bad;
  EXPECT_FALSE(HeuristicGlobSet{}.matches("a.lua"));
}

TEST(ArchiveListing, NodesCommonFolderAndManifest) {
  TempDir dir;
  write_file(dir / "a.zip", build_raw_zip({RawEntry::file("MyMod/readme.txt", "hello"), RawEntry::dir("MyMod/scripts/"),
                                           RawEntry::file("MyMod/scripts/a.lua", "print(1)")}));
  const auto listing = list_archive_tree(dir / "a.zip", standard_limits());
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->nodes, (std::vector<ArchiveTreeNode>{{"MyMod", 0, true},
                                                          {"MyMod/readme.txt", 5, false},
                                                          {"MyMod/scripts", 0, true},
                                                          {"MyMod/scripts/a.lua", 8, false}}));
  EXPECT_EQ(listing->common_folder, "MyMod");
  EXPECT_FALSE(listing->has_manifest);

  write_file(dir / "b.zip", build_raw_zip({RawEntry::file("a.txt", "1"), RawEntry::file("quorvel.json", "{}")}));
  const auto two = list_archive_tree(dir / "b.zip", standard_limits()).value();
  EXPECT_EQ(two.common_folder, std::nullopt);
  EXPECT_TRUE(two.has_manifest);
  write_file(dir / "c.zip", build_raw_zip({RawEntry::file("only.txt", "1")}));
  EXPECT_EQ(list_archive_tree(dir / "c.zip", standard_limits()).value().common_folder, std::nullopt);

  // Only the central directory is read: a damaged entry's data still lists.
  RawEntry damaged = RawEntry::file("MyMod/bad.bin", "x");
  damaged.raw = std::string("\xff\xff\xff", 3);
  damaged.crc = 7;
  write_file(dir / "d.zip", build_raw_zip({damaged}));
  EXPECT_TRUE(list_archive_tree(dir / "d.zip", standard_limits()));

  // The package checks apply: an unsafe entry refuses the whole listing.
  write_file(dir / "e.zip", build_raw_zip({RawEntry::file("../x.asi", "1")}));
  EXPECT_EQ(list_archive_tree(dir / "e.zip", standard_limits()).error().message(),
            "unsafe entry path `../x.asi`: path contains `..`");
}

TEST(LegacyProposal, ProposesTargetsFromHeuristics) {
  ArchiveListing listing = listing_of({{"MyMod", true},
                                       {"MyMod/Scripts", true},
                                       {"MyMod/Scripts/anything.txt", false},
                                       {"MyMod/Packs", true},
                                       {"MyMod/Packs/a.rpf", false},
                                       {"MyMod/Packs/b.RPF", false},
                                       {"MyMod/Mixed", true},
                                       {"MyMod/Mixed/a.lua", false},
                                       {"MyMod/Mixed/b", true},
                                       {"MyMod/Mixed/b/c.asi", false},
                                       {"MyMod/Mixed/readme.txt", false},
                                       {"MyMod/Docs", true},
                                       {"MyMod/Docs/x.pdf", false},
                                       {"MyMod/x.asi", false},
                                       {"MyMod/readme.txt", false}});
  listing.common_folder = "MyMod";
  const auto proposal = list_legacy_archive(listing, kBuiltIn);
  ASSERT_TRUE(proposal) << proposal.error().message();
  EXPECT_EQ(proposal->mappings, (std::vector<RootMapping>{
                                    {"MyMod/Mixed/a.lua", "scripts:/a.lua"},
                                    {"MyMod/Mixed/b/c.asi", "plugins:/c.asi"},
                                    {"MyMod/Packs/", "mods:/Packs/"},
                                    {"MyMod/Scripts/", "scripts:/"},
                                    {"MyMod/x.asi", "plugins:/x.asi"},
                                }));
  EXPECT_EQ(proposal->unmapped,
            (std::vector<std::string>{"MyMod/Docs/x.pdf", "MyMod/Mixed/readme.txt", "MyMod/readme.txt"}));
}

TEST(LegacyProposal, FirstRootWinsAndManifestIsSkipped) {
  const LegacyHeuristics overlapping = {{"mods", {"*.asi"}}, {"plugins", {"*.asi"}}};
  const auto p = list_legacy_archive(listing_of({{"a.asi", false}, {"quorvel.json", false}}), overlapping).value();
  EXPECT_EQ(p.mappings, (std::vector<RootMapping>{{"a.asi", "mods:/a.asi"}}));
  EXPECT_TRUE(p.unmapped.empty());
}

// A definition's pattern that names files at any depth also places the loose files and the files
// right inside a top folder.
TEST(LegacyProposal, RecursivePatternsPlaceFilesAtEveryDepth) {
  const LegacyHeuristics recursive = {{"plugins", {"**/*.asi"}}, {"mods", {"dlc/**/*.rpf"}}};
  const auto p = list_legacy_archive(listing_of({{"x.asi", false},
                                                 {"dlc", true},
                                                 {"dlc/a.rpf", false},
                                                 {"dlc/deep", true},
                                                 {"dlc/deep/b.rpf", false},
                                                 {"bin", true},
                                                 {"bin/y.asi", false}}),
                                     recursive)
                     .value();
  EXPECT_EQ(p.mappings, (std::vector<RootMapping>{
                            {"bin/", "plugins:/bin/"},
                            {"dlc/", "mods:/dlc/"},
                            {"x.asi", "plugins:/x.asi"},
                        }));
  EXPECT_TRUE(p.unmapped.empty());
}

TEST(LegacyProposal, BadPatternIsReported) {
  const auto p = list_legacy_archive(listing_of({{"a.asi", false}}), {{"mods", {"[abc"}}});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "invalid input: bad heuristic glob `[abc`: unclosed character class; missing ']'");
}

}  // namespace
}  // namespace qv::archive
