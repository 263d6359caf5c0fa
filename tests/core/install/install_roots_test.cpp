#include "fake_ports.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/install/install_roots.hpp"
#include "qv/manifest/versions/game_build.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;
using platform::KnownFolder;

LaunchBinding binding_with(std::optional<std::string> launcher_root, std::optional<std::string> program) {
  LaunchBinding binding;
  binding.definition.id = {"larp-team", "vad-iror"};
  binding.definition.launch.roots.launcher = std::move(launcher_root);
  binding.program = std::move(program);
  return binding;
}

TEST(LauncherRootOfBinding, FillsThePlaceholderAndAppendsTheRelativePath) {
  platform::KnownFolderSet folders;
  folders.set(KnownFolder::LocalAppData, fs::path("/home/ana/.local/share"));
  const std::optional<std::string> program = "/opt/vad/VadIror.exe";
  struct Case {
    std::optional<std::string> root;
    std::optional<std::string> program;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"{launcherDir}/modules", program, fs::path("/opt/vad/modules")},
      {"{launcherDir}", program, fs::path("/opt/vad")},
      {"{gameRoot}/tools/launcher", std::nullopt, fs::path("/g/tools/launcher")},
      {"{localAppData}/VadIror/plugins", std::nullopt, fs::path("/home/ana/.local/share/VadIror/plugins")},
      // No folder for the placeholder, no placeholder at all, or no launcher root: none.
      {"{launcherDir}/modules", std::nullopt, std::nullopt},
      {"{documents}/x", program, std::nullopt},
      {"modules", program, std::nullopt},
      {std::nullopt, program, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.value_or("(none)"));
    EXPECT_EQ(launcher_root_of_binding(binding_with(c.root, c.program), "/g", folders), c.expected);
  }
}

TEST(EvaluateInstallRoots, LaysTheInstallsBuildOverTheDefinitionAndAddsTheLauncherFolder) {
  test::FakeGsdPort gsd;
  gsd.view.game = "gta6";
  gsd.view.roots["game"] = gsd::model::GsdRoot{"{gameRoot}", gsd::RootStrategy::FileOverlay, {}, {}, {}};
  gsd.view.roots["mods"] = gsd::model::GsdRoot{"{gameRoot}/mods", gsd::RootStrategy::FileOverlay, {}, {}, {}};
  gsd::model::GsdBuild build;
  build.version = {1, 0, 120};
  build.roots["mods"] = gsd::model::GsdRoot{"{gameRoot}/mods120", gsd::RootStrategy::FileOverlay, {}, {}, {}};
  gsd.view.builds.push_back(build);

  StoredInstall install;
  install.id = "inst";
  install.root = "/g";
  install.build_version = *manifest::parse_build_version("1.0.120.0");
  install.launch = binding_with("{launcherDir}/modules", "/opt/vad/VadIror.exe");

  auto roots = evaluate_install_roots(gsd, install);
  ASSERT_TRUE(roots.has_value()) << roots.error().message();
  EXPECT_EQ(gsd.asked_game, "gta6");
  EXPECT_EQ(roots->at(TargetRoot::Game).path, fs::path("/g"));
  EXPECT_EQ(roots->at(TargetRoot::Mods).path, fs::path("/g/mods120"));
  EXPECT_EQ(roots->at(TargetRoot::Launcher).path, fs::path("/opt/vad/modules"));

  install.build_version.reset();
  install.launch.reset();
  roots = evaluate_install_roots(gsd, install);
  ASSERT_TRUE(roots.has_value());
  EXPECT_EQ(roots->at(TargetRoot::Mods).path, fs::path("/g/mods"));
  EXPECT_FALSE(roots->contains(TargetRoot::Launcher));

  gsd.failure = CoreError::not_found("game support definition", "gta6 (stable)");
  EXPECT_EQ(evaluate_install_roots(gsd, install).error(), *gsd.failure);
}

}  // namespace
}  // namespace qv::core
