#include "qv/gsd/model_reader.hpp"

#include <gtest/gtest.h>

#include "fixture_text.hpp"
#include "qv/gsd/eval.hpp"

namespace {

using namespace qv::gsd;
using namespace qv::gsd::model;
namespace fs = std::filesystem;

std::string view_error(std::string_view text) {
  auto r = read_gsd_view(text);
  if (r) return "<read>";
  return r.error().message;
}

TEST(ModelReader, FullFixtureReadsAsTheView) {
  auto g = read_gsd_view(qv::gsd::testing::fixture_text("definition_full.json"));
  ASSERT_TRUE(g) << g.error().to_string();
  EXPECT_EQ(g->schema_version, 1u);
  EXPECT_EQ(g->game, "gta6");
  EXPECT_EQ(g->revision, 3u);
  EXPECT_EQ(g->channel, GsdChannel::Stable);
  ASSERT_EQ(g->builds.size(), 3u);
  EXPECT_EQ(g->builds[0].version, (std::vector<std::uint32_t>{1, 0, 100, 0}));
  EXPECT_EQ(g->builds[0].status, GsdBuildStatus::Deprecated);
  EXPECT_EQ(g->builds[2].status, GsdBuildStatus::Supported);
  EXPECT_EQ(g->builds[0].exe_sha256.size(), 1u);
  EXPECT_EQ(g->builds[0].loaders, (std::map<std::string, std::string>{{"asi", "*"}, {"script-hook", "*"}}));
  EXPECT_FALSE(g->builds[0].direct_launch);
  EXPECT_TRUE(g->builds[0].roots.empty());
  EXPECT_EQ(g->builds[1].roots.size(), 2u);
  ASSERT_EQ(g->roots.size(), 5u);
  EXPECT_EQ(g->roots.at("game").writable, "loader-only");
  EXPECT_EQ(g->roots.at("scripts").requires_loader, "script-hook");
  EXPECT_EQ(g->roots.at("plugins").strategy, RootStrategy::LoaderManaged);
  ASSERT_EQ(g->loaders.size(), 2u);
  EXPECT_EQ(g->loaders[0], (GsdLoader{"script-hook", "Script Hook VI", "sh6", {"ScriptHookVI.dll"}}));
  EXPECT_EQ(g->heuristics.legacy_wizard.size(), 3u);
  EXPECT_TRUE(parse_verified_definition(qv::gsd::testing::fixture_text("definition_full.json")));
}

TEST(ModelReader, StrictWhereTheDocumentIsLenient) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"game":"g"})", ""},
      {R"({"revision":1})", "missing field `game`"},
      {R"({"game":"g","builds":[{"version":"1","status":"retired"}]})",
       "unknown variant `retired`, expected one of `supported`, `unknown`, `deprecated`, `prerelease`"},
      {R"({"game":"g","builds":[{"version":"1"}]})", ""},
      {R"({"game":"g","builds":[{"version":"1.0.x"}]})", "x"},
      {R"({"game":"g","builds":[{"version":"1.2.3.4.5.6.7.8.9"}]})", "at most 8 components"},
      {R"({"game":"g","builds":[{"version":""}]})", "build version is empty"},
      {R"({"game":"g","builds":[{"version":"1","source":"community","released":3}]})", ""},
      {R"({"game":"g","builds":[{"version":"1","roots":{},"roots":{}}]})", "duplicate field `roots`"},
      {R"({"game":"g","builds":[["1.0.110.0"]]})", ""},
      {R"({"game":"g","loaders":[["asi","ASI Loader"]]})", ""},
      {R"({"game":"g","loaders":[[]]})", "invalid length 0, expected struct GsdLoader with 4 elements"},
      {R"({"game":"g","roots":{"mods":{"path":"x","strategy":"other"}}})",
       "unknown variant `other`, expected one of `file-overlay`, `loader-managed`, `archive-overlay`"},
      {R"({"game":"g","roots":{"mods":[]}})", "invalid length 0, expected struct GsdRoot with 5 elements"},
      // A strategy is null, a name, or a one-key object naming it with a null value.
      {R"({"game":"g","roots":{"mods":{"path":"x","strategy":7}}})", "expected value"},
      {R"({"game":"g","roots":{"mods":{"path":"x","strategy":{}}}})", "expected value"},
      {R"({"game":"g","roots":{"mods":{"path":"x","strategy":{"archive-overlay":null}}}})", ""},
      {R"({"game":"g","roots":{"mods":{"path":"x","strategy":null,"comment":{"a":1}}}})", ""},
      {R"({"game":"g","roots":{"mods":{"strategy":"file-overlay"}}})", "missing field `path`"},
      {R"({"game":"g","roots":{"mods":{"path":"x","writable":"sometimes"}}})", ""},
      {R"({"game":"g","roots":{"mods":["a",null,null,null,null,null]}})", "trailing characters"},
      {R"({"game":"g","roots":null})", "expected a map"},
      {R"({"game":"g","heuristics":null})", "expected struct GsdHeuristics"},
      {R"({"game":"g","heuristics":[]})", ""},
      {R"({"game":"g","builds":null})", "expected a sequence"},
      {R"([])", "invalid length 1, expected struct Gsd with 8 elements"},
      {R"({"game":"g","displayName":{"x":[1]},"stores":null,"executables":7,"publishedAt":"x"})", ""},
  };
  for (const auto& c : cases) {
    const std::string e = view_error(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(e, "<read>") << c.text;
    } else {
      EXPECT_NE(e.find(c.error), std::string::npos) << c.text << "\n  gave: " << e;
    }
  }
  auto only_game = read_gsd_view(R"({"game":"g"})");
  EXPECT_EQ(only_game->schema_version, 0u);
  EXPECT_EQ(only_game->revision, 0u);
  EXPECT_FALSE(only_game->channel);
  auto arrays = read_gsd_view(R"({"game":"g","builds":[["1.0.110.0"]],"loaders":[["asi","ASI Loader"]],
                                   "roots":{"mods":["{gameRoot}/mods",{"loader-managed":null}]}})");
  ASSERT_TRUE(arrays);
  EXPECT_EQ(arrays->builds[0].version, (std::vector<std::uint32_t>{1, 0, 110, 0}));
  EXPECT_EQ(arrays->builds[0].status, GsdBuildStatus::Unknown);
  EXPECT_EQ(arrays->loaders[0].name, "ASI Loader");
  EXPECT_EQ(arrays->roots.at("mods").strategy, RootStrategy::LoaderManaged);

  auto core = parse_verified_definition(R"({"revision":1})");
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error().message(),
            "Internal error: verified GSD does not parse: missing field `game` at line 1 column 14");
}

// The fixture's roots for two installs, one of build 1.0.110 (its own scripts and shaders roots)
// and one of an unknown build with its own documents folder.
TEST(ModelReader, FixtureEvaluatesForTwoInstalls) {
  auto view = read_gsd_view(qv::gsd::testing::fixture_text("definition_full.json"));
  ASSERT_TRUE(view);
  qv::platform::KnownFolderSet folders;
  folders.set(qv::platform::KnownFolder::Documents, fs::path("/home/ana/Documents"));

  struct Expected {
    qv::core_types::TargetRoot root;
    std::string path;
    std::optional<std::string> loader;
    RootStrategy strategy;
  };
  using qv::core_types::TargetRoot;
  struct InstallCase {
    InstallLocation install;
    std::optional<std::vector<std::uint32_t>> build;
    std::vector<Expected> roots;
  };
  InstallLocation a;
  a.root = "/games/gta6";
  InstallLocation b;
  b.root = "/mnt/other/GTA VI";
  b.documents_dir = fs::path("/saves/gta");
  const InstallCase cases[] = {
      {a,
       std::vector<std::uint32_t>{1, 0, 110},
       {{TargetRoot::Game, "/games/gta6", std::nullopt, RootStrategy::FileOverlay},
        {TargetRoot::Mods, "/games/gta6/mods", std::nullopt, RootStrategy::FileOverlay},
        {TargetRoot::Scripts, "/games/gta6/bin/scripts", "script-hook", RootStrategy::LoaderManaged},
        {TargetRoot::Plugins, "/games/gta6", "asi", RootStrategy::LoaderManaged},
        {TargetRoot::Documents, "/home/ana/Documents/Rockstar Games/GTA VI", std::nullopt, RootStrategy::FileOverlay}}},
      {b,
       std::nullopt,
       {{TargetRoot::Game, "/mnt/other/GTA VI", std::nullopt, RootStrategy::FileOverlay},
        {TargetRoot::Mods, "/mnt/other/GTA VI/mods", std::nullopt, RootStrategy::FileOverlay},
        {TargetRoot::Scripts, "/mnt/other/GTA VI/scripts", "script-hook", RootStrategy::LoaderManaged},
        {TargetRoot::Plugins, "/mnt/other/GTA VI", "asi", RootStrategy::LoaderManaged},
        {TargetRoot::Documents, "/saves/gta", std::nullopt, RootStrategy::FileOverlay}}},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_definition_for_build(*view, c.build);
    auto roots = evaluate_roots(resolved, c.install, folders);
    ASSERT_TRUE(roots) << roots.error().message();
    ASSERT_EQ(roots->size(), c.roots.size()) << c.install.root;
    for (const auto& e : c.roots) {
      EXPECT_EQ(roots->at(e.root), (EvaluatedRoot{e.path, e.loader, e.strategy})) << c.install.root;
    }
  }
}

}  // namespace

namespace {

TEST(ModelReader, ABodyThatNoLongerReadsStillTellsWhetherABuildStartsOnItsOwn) {
  using Build = std::vector<std::uint32_t>;
  // The status "retired" fails the view; the build list still reads without it.
  const std::string unreadable =
      R"({"game":"gta6","builds":[{"version":"1.3","status":"retired","directLaunch":false},)"
      R"({"version":"1.4","directLaunch":true},{"version":"1.5"}]})";
  struct Case {
    std::string body;
    Build build;
    std::optional<bool> says;
  };
  const Case cases[] = {
      {unreadable, {1, 3, 0}, false},
      {unreadable, {1, 4}, true},
      {unreadable, {1, 5}, std::nullopt},
      {unreadable, {2}, std::nullopt},
      // A body that reads as the view has no failure to speak for.
      {R"({"game":"gta6","builds":[{"version":"1.3","directLaunch":false}]})", {1, 3}, std::nullopt},
      // A build list that doesn't read says nothing.
      {R"({"game":"gta6","builds":[{"version":"x","directLaunch":false}]})", {1, 3}, std::nullopt},
      {"not json", {1, 3}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(direct_launch_of_unreadable(c.body, c.build), c.says) << c.body;
  }
}

}  // namespace
