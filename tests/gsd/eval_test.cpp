#include "qv/gsd/eval.hpp"

#include <gtest/gtest.h>

#include "qv/platform/log.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv::gsd;
using qv::core_types::TargetRoot;
using qv::platform::KnownFolder;
using qv::platform::KnownFolderSet;

model::GsdRoot root(std::string path, std::optional<RootStrategy> strategy = std::nullopt,
                    std::optional<std::string> loader = std::nullopt) {
  model::GsdRoot r;
  r.path = std::move(path);
  r.strategy = strategy;
  r.requires_loader = std::move(loader);
  return r;
}

// The roots of the built-in definition.
model::Gsd builtin_roots() {
  model::Gsd g;
  g.game = "gta6";
  g.roots["game"] = root("{gameRoot}", RootStrategy::FileOverlay);
  g.roots["mods"] = root("{gameRoot}/mods", RootStrategy::FileOverlay);
  g.roots["scripts"] = root("{gameRoot}/scripts", RootStrategy::LoaderManaged, "script-hook");
  g.roots["plugins"] = root("{gameRoot}", RootStrategy::LoaderManaged, "asi");
  g.roots["documents"] = root("{documents}/Rockstar Games/GTA VI", RootStrategy::FileOverlay);
  return g;
}

KnownFolderSet user_folders() {
  KnownFolderSet f;
  f.set(KnownFolder::Documents, fs::path("/home/ana/Documents"));
  f.set(KnownFolder::LocalAppData, fs::path("/home/ana/.local/share"));
  return f;
}

InstallLocation install_at(fs::path root) {
  InstallLocation i;
  i.root = std::move(root);
  return i;
}

TEST(EvaluateRoots, BuiltInRootsForAnInstall) {
  auto roots = evaluate_roots(builtin_roots(), install_at("/g"), user_folders());
  ASSERT_TRUE(roots) << roots.error().message();
  ASSERT_EQ(roots->size(), 5u);
  EXPECT_EQ(roots->at(TargetRoot::Game), (EvaluatedRoot{"/g", std::nullopt, RootStrategy::FileOverlay}));
  EXPECT_EQ(roots->at(TargetRoot::Mods), (EvaluatedRoot{"/g/mods", std::nullopt, RootStrategy::FileOverlay}));
  EXPECT_EQ(roots->at(TargetRoot::Scripts),
            (EvaluatedRoot{"/g/scripts", "script-hook", RootStrategy::LoaderManaged}));
  EXPECT_EQ(roots->at(TargetRoot::Plugins), (EvaluatedRoot{"/g", "asi", RootStrategy::LoaderManaged}));
  EXPECT_EQ(roots->at(TargetRoot::Documents).path, fs::path("/home/ana/Documents/Rockstar Games/GTA VI"));
  EXPECT_FALSE(roots->contains(TargetRoot::Launcher));
  // Ascending by root number.
  EXPECT_EQ(roots->begin()->first, TargetRoot::Game);
}

TEST(EvaluateRoots, DocumentsDirReplacesTheTemplateEvenABadOne) {
  auto g = builtin_roots();
  g.roots["documents"] = root("{gameRoot}/../x");
  auto install = install_at("/g");
  install.documents_dir = fs::path("/saves/custom");
  auto roots = evaluate_roots(g, install, user_folders());
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->at(TargetRoot::Documents).path, fs::path("/saves/custom"));
}

TEST(EvaluateRoots, BadPathsFailWithTheirReason) {
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"{gameRoot}/../x", "GSD root `mods`: illegal component `..`"},
      {"{gameRoot}/./x", "GSD root `mods`: illegal component `.`"},
      {"{gameRoot}/C:x", "GSD root `mods`: illegal component `C:x`"},
      {"mods", "GSD root `mods`: path `mods` must start with a known placeholder"},
      {"{GameRoot}/mods", "GSD root `mods`: path `{GameRoot}/mods` must start with a known placeholder"},
      {"", "GSD root `mods`: path `` must start with a known placeholder"},
      {"{gameRoot}/{mods}", "GSD root `mods`: unknown placeholder in `{gameRoot}/{mods}`"},
  };
  for (const auto& c : cases) {
    auto g = builtin_roots();
    g.roots["mods"] = root(c.path);
    auto roots = evaluate_roots(g, install_at("/g"), user_folders());
    ASSERT_FALSE(roots) << c.path;
    EXPECT_EQ(gsd_error_to_core(roots.error()).message(), c.message);
    EXPECT_TRUE(gsd_error_to_core(roots.error()).is<qv::core_types::error_kind::Validation>());
  }
  // Two bad roots: the first in name order is named.
  auto g = builtin_roots();
  g.roots["mods"] = root("x");
  g.roots["scripts"] = root("y");
  EXPECT_EQ(evaluate_roots(g, install_at("/g"), user_folders()).error(),
            GsdError(gsd_error::BadRoot{"mods", "path `x` must start with a known placeholder"}));
}

TEST(EvaluateRoots, SeparatorsAndMissingFoldersAndPassedOverNames) {
  qv::platform::LogCapture logs;
  model::Gsd g;
  g.roots["mods"] = root("{gameRoot}//a\\b/");
  g.roots["scripts"] = root("{localAppData}/x");
  g.roots["documents"] = root("{documents}/y");
  g.roots["plugins"] = root("{appData}/z");
  g.roots["launcher"] = root("{gameRoot}/launcher");
  g.roots["shaders"] = root("{gameRoot}/shaders");
  g.roots["game"] = root("{gameRoot}mods");
  KnownFolderSet only_docs;
  only_docs.set(KnownFolder::Documents, fs::path("/d"));
  auto roots = evaluate_roots(g, install_at("/g"), only_docs);
  ASSERT_TRUE(roots) << roots.error().message();
  EXPECT_EQ(roots->at(TargetRoot::Mods).path, fs::path("/g/a/b"));
  EXPECT_EQ(roots->at(TargetRoot::Game).path, fs::path("/g/mods"));
  EXPECT_EQ(roots->at(TargetRoot::Documents).path, fs::path("/d/y"));
  EXPECT_FALSE(roots->contains(TargetRoot::Scripts));
  EXPECT_FALSE(roots->contains(TargetRoot::Plugins));
  EXPECT_FALSE(roots->contains(TargetRoot::Launcher));

  int not_apply = 0;
  for (const auto& r : logs.records()) {
    if (r.message == "GSD root does not apply to this install") {
      ++not_apply;
      EXPECT_EQ(r.target, "qv_gsd::port");
      EXPECT_EQ(r.level, qv::platform::LogLevel::info);
      const std::string expected = *r.field("root") == "scripts" ? "LocalAppData unknown" : "AppData unknown";
      EXPECT_EQ(*r.field("reason"), expected);
    }
  }
  EXPECT_EQ(not_apply, 2);
  EXPECT_TRUE(logs.has_message("the GSD can't define `launcher:`; it comes from the launch method"));
  EXPECT_TRUE(logs.has_message("GSD root unknown to this app version; ignored"));
}

// The launcher folder the launch binding gives is the launcher root, as it is; one that is not
// absolute fails the evaluation, naming the launcher root.
TEST(EvaluateRoots, LauncherRootIsTheFolderOfTheLaunchBinding) {
  auto install = install_at("/g");
  install.launcher_root = [](const fs::path& game, const KnownFolderSet&) {
    return std::optional<fs::path>(game / "tools/launcher");
  };
  auto roots = evaluate_roots(builtin_roots(), install, user_folders());
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->at(TargetRoot::Launcher), (EvaluatedRoot{"/g/tools/launcher", std::nullopt,
                                                            RootStrategy::LoaderManaged}));

  for (std::string bad : {"tools/launcher", ""}) {
    install.launcher_root = [bad](const fs::path&, const KnownFolderSet&) { return std::optional<fs::path>(bad); };
    auto r = evaluate_roots(builtin_roots(), install, user_folders());
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().get_if<gsd_error::BadRoot>()->root, "launcher");
    EXPECT_EQ(r.error().get_if<gsd_error::BadRoot>()->reason, "folder `" + bad + "` is not absolute");
  }
  install.launcher_root = [](const fs::path&, const KnownFolderSet&) { return std::optional<fs::path>(); };
  EXPECT_FALSE(evaluate_roots(builtin_roots(), install, user_folders())->contains(TargetRoot::Launcher));
}

TEST(ExpandPathTemplate, Cases) {
  std::map<std::string, fs::path, std::less<>> folders{{"programFiles", "/pf"}};
  EXPECT_EQ(expand_path_template("{programFiles}/Rockstar Games/Grand Theft Auto VI", folders),
            fs::path("/pf/Rockstar Games/Grand Theft Auto VI"));
  EXPECT_EQ(expand_path_template("C:/Games", folders), fs::path("C:/Games"));
  EXPECT_EQ(expand_path_template("", folders), fs::path(""));
  EXPECT_EQ(expand_path_template("{programFiles}/./a\\b", folders), fs::path("/pf/./a/b"));
  for (const char* none : {"x{programFiles}", "{programFiles", "{nosuch}/a", "{programFiles}/../a"}) {
    EXPECT_FALSE(expand_path_template(none, folders)) << none;
  }
}

TEST(ResolveDefinitionForBuild, BuildRootsOverTopLevelRoots) {
  auto g = builtin_roots();
  model::GsdBuild b;
  b.version = {1, 0, 110, 0};
  b.roots["scripts"] = root("{gameRoot}/bin/scripts");
  b.roots["shaders"] = root("{gameRoot}/shaders");
  g.builds.push_back(b);
  auto r = model::resolve_definition_for_build(g, std::vector<std::uint32_t>{1, 0, 110});
  EXPECT_EQ(r.roots.at("scripts").path, "{gameRoot}/bin/scripts");
  EXPECT_TRUE(r.roots.contains("shaders"));
  EXPECT_EQ(r.roots.at("mods").path, "{gameRoot}/mods");
  EXPECT_EQ(model::resolve_definition_for_build(g, std::nullopt), g);
  EXPECT_EQ(model::resolve_definition_for_build(g, std::vector<std::uint32_t>{1, 0, 120}), g);
}

}  // namespace
