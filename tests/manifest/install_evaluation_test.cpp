#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "held_records.hpp"
#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::manifest {
namespace {

// Rules given as a JSON array, each scoped "/install/{i}".
struct Rules {
  std::vector<InstallRule> rules;
  std::vector<ScopedInstallRule> scoped;
  explicit Rules(std::string_view json_array) {
    const auto parsed = json::parse(json_array);
    for (const auto& v : *parsed->as_array()) {
      auto rule = test::install_rule_of(v);
      EXPECT_TRUE(rule) << rule.error();
      rules.push_back(*rule);
    }
    scoped = scope_install_rules(rules, "/install", std::nullopt, std::nullopt);
  }
};

std::vector<PackageFile> files(std::initializer_list<const char*> paths) {
  std::vector<PackageFile> out;
  for (const char* p : paths) out.push_back({p});
  return out;
}

std::vector<std::string> targets(const InstallEvaluation& e) {
  std::vector<std::string> out;
  for (const auto& entry : e.entries) out.push_back(std::string(install_root_name(entry.root)) + ":" + entry.target);
  return out;
}

using List = std::vector<std::string>;

TEST(InstallEvaluation, PlacesFolderAndFileRules) {
  const auto package = files({"textures/A.dds", "textures/sub/B.dds", "bin/Loader.dll", "readme.txt"});
  const std::pair<const char*, List> cases[] = {
      {R"([{"from":"Textures/","to":"mods:/cars/"}])", {"mods:cars/A.dds", "mods:cars/sub/B.dds"}},
      {R"([{"from":"Textures/","to":"mods:/cars"}])", {"mods:cars/A.dds", "mods:cars/sub/B.dds"}},
      {R"([{"from":"Textures/","to":"mods:/"}])", {"mods:A.dds", "mods:sub/B.dds"}},
      {R"([{"from":"bin/Loader.dll","to":"game:/"}])", {"game:Loader.dll"}},
      {R"([{"from":"bin/Loader.dll","to":"plugins:/x/"}])", {"plugins:x/Loader.dll"}},
      {R"([{"from":"bin/Loader.dll","to":"plugins:/x/core.dll"}])", {"plugins:x/core.dll"}},
      {R"([{"from":"textures/","to":"mods:/","include":["*.dds"]}])", {"mods:A.dds"}},
      {R"([{"from":"textures/","to":"mods:/","include":["**/*.dds"],"exclude":["sub/**"]}])", {"mods:A.dds"}},
      {R"([{"from":"readme.txt","to":"documents:/"},{"from":"textures/","to":"scripts:/"}])",
       {"scripts:A.dds", "scripts:sub/B.dds", "documents:readme.txt"}},
  };
  for (const auto& [json_rules, expected] : cases) {
    Rules rules(json_rules);
    EXPECT_EQ(targets(evaluate_install_rules(rules.scoped, package)), expected) << json_rules;
  }
}

TEST(InstallEvaluation, ReportsUnmatchedRulesOverlapsAndInvalidTargets) {
  Rules rules(R"([{"from":"docs/","to":"mods:/a/"},{"from":"other/B.TXT","to":"mods:/A/B.TXT"},)"
              R"({"from":"missing.txt","to":"mods:/"},{"from":"docs/","to":"mods:/","include":["[z-a]"]},)"
              R"({"from":"docs/","to":"mods:/","exclude":["**"]}])");
  const auto package = files({"docs/b.txt", "other/b.txt"});
  const auto e = evaluate_install_rules(rules.scoped, package);
  EXPECT_EQ(targets(e), List{"mods:A/B.TXT"});
  ASSERT_EQ(e.overlaps.size(), 1u);
  EXPECT_EQ(e.overlaps[0], (InstallOverlap{"A/B.TXT", "docs/b.txt", "/install/0", "other/b.txt", "/install/1",
                                           InstallRoot::mods}));
  EXPECT_EQ(e.unmatched_rules, (List{"/install/2", "/install/3", "/install/4"}));

  const std::string folder(200, 'f');
  const std::string name = std::string(50 - 4, 'n') + ".dds";
  Rules long_rule(R"([{"from":"t/","to":"mods:/)" + folder + R"(/"}])");
  const auto package2 = std::vector<PackageFile>{{"t/" + name}};
  const auto invalid = evaluate_install_rules(long_rule.scoped, package2);
  EXPECT_TRUE(invalid.entries.empty());
  ASSERT_EQ(invalid.invalid_targets.size(), 1u);
  EXPECT_EQ(invalid.invalid_targets[0].message,
            "target path for `t/" + name + "` is invalid: path is 251 characters long, the limit is 240");
  EXPECT_TRUE(invalid.claimed_files.contains("t/" + name));
}

// The claimed files are every selected file's key, whatever became of its target, and they stay
// with a copy of the result after the evaluation and its file list are gone.
TEST(InstallEvaluation, ClaimedFilesOutliveTheEvaluation) {
  Rules rules(R"([{"from":"A/","to":"mods:/","exclude":["*.bak"]},{"from":"b/X.TXT","to":null},)"
              R"({"from":"c/","to":"mods:/","include":["[z-a]"]}])");
  InstallEvaluation kept;
  {
    auto package = files({"a/One.dds", "a/two.bak", "B/x.txt", "c/y.txt"});
    InstallEvaluation e = evaluate_install_rules(rules.scoped, package);
    kept = e;
  }
  const std::pair<const char*, bool> cases[] = {
      {"a/one.dds", true}, {"a/One.dds", false}, {"a/two.bak", false}, {"b/x.txt", true}, {"c/y.txt", false}, {"a", false},
  };
  for (const auto& [key, claimed] : cases) EXPECT_EQ(kept.claimed_files.contains(key), claimed) << key;
}

// Files listed out of key order, two of them with one key, are each found among the claimed files.
TEST(InstallEvaluation, ClaimedFilesInAnyFileOrder) {
  Rules rules(R"([{"from":"z/","to":"mods:/"},{"from":"M.txt","to":null}])");
  const auto package = files({"z/b.txt", "Z/A.txt", "m.txt", "z/a.txt", "y.txt"});
  const auto e = evaluate_install_rules(rules.scoped, package);
  const std::pair<const char*, bool> cases[] = {
      {"z/b.txt", true}, {"z/a.txt", true}, {"m.txt", true}, {"y.txt", false}, {"z", false}, {"z/c.txt", false}, {"", false},
  };
  for (const auto& [key, claimed] : cases) EXPECT_EQ(e.claimed_files.contains(key), claimed) << key;
}

TEST(InstallEvaluation, NullTargetRemovesEarlierPlacements) {
  Rules rules(R"([{"from":"docs/","to":"mods:/"},{"from":"docs/readme.txt","to":null},{"from":"docs/readme.txt","to":"documents:/"}])");
  const auto package = files({"docs/readme.txt", "docs/Other.txt"});
  auto e = evaluate_install_rules(std::span(rules.scoped).first(2), package);
  EXPECT_EQ(targets(e), List{"mods:Other.txt"});
  EXPECT_TRUE(e.claimed_files.contains("docs/readme.txt"));
  e = evaluate_install_rules(rules.scoped, package);
  EXPECT_EQ(targets(e), (List{"mods:Other.txt", "documents:readme.txt"}));
}

// A null target takes away what the files of its key hold at that moment: a target another file
// took over since stays, and a file placed at several targets loses them all.
TEST(InstallEvaluation, NullTargetRemovesWhatTheFilesHoldNow) {
  const auto package = files({"a/x.txt", "b/x.txt", "c/Y.txt", "c/y.txt"});
  const std::pair<const char*, List> cases[] = {
      {R"([{"from":"a/x.txt","to":"mods:/t.txt"},{"from":"b/x.txt","to":"mods:/t.txt"},{"from":"a/x.txt","to":null}])",
       {"mods:t.txt"}},
      {R"([{"from":"a/x.txt","to":"mods:/t.txt"},{"from":"b/x.txt","to":"mods:/t.txt"},{"from":"b/x.txt","to":null}])",
       {}},
      {R"([{"from":"a/","to":"mods:/"},{"from":"a/","to":"scripts:/"},{"from":"b/","to":"mods:/u/"},)"
       R"({"from":"a/x.txt","to":null}])",
       {"mods:u/x.txt"}},
      // Y.txt and y.txt share a key: both land on one target, and a null rule for either takes it.
      {R"([{"from":"c/","to":"mods:/c/"},{"from":"c/y.txt","to":"game:/y.txt"},{"from":"c/Y.txt","to":null}])", {}},
      {R"([{"from":"a/x.txt","to":"mods:/t.txt"},{"from":"a/x.txt","to":null},{"from":"a/x.txt","to":"game:/t.txt"}])",
       {"game:t.txt"}},
  };
  for (const auto& [json_rules, expected] : cases) {
    Rules rules(json_rules);
    EXPECT_EQ(targets(evaluate_install_rules(rules.scoped, package)), expected) << json_rules;
  }
}

TEST(InstallEvaluation, PathKeys) {
  EXPECT_EQ(lowercase_path_key("Mods/ÄB.txt"), "mods/äb.txt");
  EXPECT_EQ(lowercase_path_key("A-Z_[]"), "a-z_[]");
}

}  // namespace
}  // namespace qv::manifest
