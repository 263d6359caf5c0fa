#include "qv/core/install/install_roots.hpp"

#include <string>

#include "qv/core_types/common/paths.hpp"
#include "qv/gsd/model.hpp"
#include "qv/manifest/launch/launch_command.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

using manifest::LaunchPlaceholder;

std::optional<std::string> text_of(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return std::nullopt;
  return path_to_string_lossy(*folder);
}

manifest::PlaceholderValues context_for(const LaunchBinding& binding, const std::filesystem::path& game_root,
                                    const platform::KnownFolderSet& folders) {
  manifest::PlaceholderValues context;
  context[LaunchPlaceholder::GameRoot] = path_to_string_lossy(game_root);
  if (binding.program) {
    const std::filesystem::path program(*binding.program);
    context[LaunchPlaceholder::LauncherExe] = *binding.program;
    if (program.has_parent_path()) context[LaunchPlaceholder::LauncherDir] = path_to_string_lossy(program.parent_path());
  }
  context[LaunchPlaceholder::LocalAppData] = text_of(folders.get(platform::KnownFolder::LocalAppData));
  context[LaunchPlaceholder::AppData] = text_of(folders.get(platform::KnownFolder::RoamingAppData));
  context[LaunchPlaceholder::Documents] = text_of(folders.get(platform::KnownFolder::Documents));
  return context;
}

}  // namespace

std::optional<std::filesystem::path> launcher_root_of_binding(const LaunchBinding& binding,
                                                              const std::filesystem::path& game_root,
                                                              const platform::KnownFolderSet& folders) {
  auto root = manifest::resolve_launcher_root(binding.definition.launch, context_for(binding, game_root, folders));
  if (!root || !*root) return std::nullopt;
  return std::filesystem::path(**root);
}

gsd::InstallLocation install_location(const StoredInstall& install) {
  gsd::InstallLocation location{install.root, install.documents_dir, {}};
  if (install.launch) {
    location.launcher_root = [binding = *install.launch](const std::filesystem::path& game_root,
                                                         const platform::KnownFolderSet& folders) {
      return launcher_root_of_binding(binding, game_root, folders);
    };
  }
  return location;
}

CoreResult<gsd::EvaluatedRoots> evaluate_install_roots(const gsd::GsdPort& gsd, const StoredInstall& install) {
  auto view = gsd.definition_for(kManagedGameId);
  if (!view) return std::unexpected(view.error());
  std::optional<std::vector<std::uint32_t>> build;
  if (install.build_version) build = install.build_version->components();
  return gsd.evaluate_install(gsd::model::resolve_definition_for_build(*view, build), install_location(install));
}

std::map<TargetRoot, std::filesystem::path> root_folders(const gsd::EvaluatedRoots& roots) {
  std::map<TargetRoot, std::filesystem::path> folders;
  for (const auto& [root, evaluated] : roots) folders.emplace(root, evaluated.path);
  return folders;
}

GameInstallRecord deploy_record_of(const StoredInstall& install) {
  return GameInstallRecord{install.id, install.root, install.staging_root, install.method_preference};
}

DeployTarget deploy_target_of(const FoldedText& target) {
  return DeployTarget{target.root(), target.text(), target.folded()};
}

}  // namespace qv::core
