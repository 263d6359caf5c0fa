#include "qv/core/games/game_adapters.hpp"

#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/game/manifest_launch_rules.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;

InstallStore to_install_store(game::GameStore store) {
  switch (store) {
    case game::GameStore::Steam: return InstallStore::Steam;
    case game::GameStore::Epic: return InstallStore::Epic;
    case game::GameStore::Rockstar: return InstallStore::Rockstar;
    case game::GameStore::Manual: return InstallStore::Manual;
  }
  return InstallStore::Manual;
}

game::GameStore to_game_store(InstallStore store) {
  switch (store) {
    case InstallStore::Steam: return game::GameStore::Steam;
    case InstallStore::Epic: return game::GameStore::Epic;
    case InstallStore::Rockstar: return game::GameStore::Rockstar;
    case InstallStore::Manual: return game::GameStore::Manual;
  }
  return game::GameStore::Manual;
}

namespace {

game::LaunchBinding game_binding(const manifest::ManifestLaunchMethod& method, const manifest::OptionValues& options,
                                 const std::optional<std::string>& program_text) {
  std::optional<fs::path> program;
  if (program_text) program = fs::path(*program_text);
  return game::make_launch_binding(method.name, method.provides, method.launch, method.options, options,
                                   std::move(program));
}

// The deployment as the launch's bootstrap check reads it: each deployed file by its target, with
// the package version that placed it (none for a generated file).
game::DeploymentSnapshot deployment_snapshot(const DeployedState& deployment) {
  game::DeploymentSnapshot snapshot;
  snapshot.install_id = deployment.install_id;
  for (const auto& [target, entry] : deployment.files) {
    game::DeployedFile file;
    if (const auto* package = std::get_if<DeployedPackageOrigin>(&entry.origin)) file.package_version = package->version_id;
    file.size = entry.size;
    file.sha256 = entry.sha256;
    snapshot.files.insert_or_assign(FoldedText(target.root, target.path), std::move(file));
  }
  return snapshot;
}

}  // namespace

BuildIdentity to_core_build(const game::BuildIdentity& identified) {
  return BuildIdentity{identified.version, identified.exe_sha256, BuildStatus::Unknown};
}

game::InstallRecord to_game_install_record(const StoredInstall& install) {
  game::InstallRecord record{install.id, install.root, to_game_store(install.store), std::nullopt};
  if (install.launch) {
    record.binding = game_binding(install.launch->definition, install.launch->options, install.launch->program);
  }
  return record;
}

std::vector<GameCandidate> GameHostAdapter::detect() {
  std::vector<GameCandidate> out;
  for (auto& found : host_->detect()) {
    out.push_back(GameCandidate{std::move(found.root), to_core_build(found.build), to_install_store(found.store)});
  }
  return out;
}

CoreResult<BuildIdentity> GameHostAdapter::identify(const fs::path& folder) {
  auto identified = host_->identify(folder);
  if (!identified) return std::unexpected(std::move(identified.error()));
  return to_core_build(*identified);
}

std::optional<fs::path> GameHostAdapter::documents_dir() { return host_->documents_dir(); }

fs::path GameHostAdapter::data_dir(const fs::path& folder) { return host_->data_dir(folder); }

bool GamePortAdapter::is_running(const StoredInstall& install) {
  return port_->is_running(to_game_install_record(install));
}

std::optional<fs::path> GamePortAdapter::detect_launch_program(const StoredInstall& install,
                                                      const manifest::ManifestLaunchMethod& method) {
  return port_->find_launcher_program(game_binding(method, {}, std::nullopt), install.root.string());
}

std::vector<std::uint8_t> GamePortAdapter::evaluate_launch_checks(const StoredInstall& install,
                                                                  const manifest::ManifestLaunchMethod& method,
                                                                  const std::optional<std::string>& program) {
  game::InstallRecord record = to_game_install_record(install);
  const manifest::OptionValues options =
      install.launch && install.launch->definition.id == method.id ? install.launch->options : manifest::OptionValues{};
  const game::LaunchBinding binding = game_binding(method, options, program);
  record.binding = binding;
  return port_->evaluate_launch_checks(record, binding, program);
}

std::vector<game::LaunchIssue> GamePortAdapter::launch_issues(const StoredInstall& install) {
  return port_->launch_method_issues(to_game_install_record(install));
}

CoreResult<void> GamePortAdapter::launch_with_session(const StoredInstall& install, game::LaunchMode mode,
                                                      const DeployedState& deployment, game::ExitCallback on_exit) {
  const game::DeploymentSnapshot snapshot = deployment_snapshot(deployment);
  auto launched = port_->launch_watched(to_game_install_record(install), mode, &snapshot, std::move(on_exit));
  if (!launched) return std::unexpected(std::move(launched.error()));
  return {};
}

CoreResult<std::string> GamePortAdapter::check_launch_program(const LaunchBinding& binding, const std::string& program) {
  auto checked = port_->check_launcher_program(game_binding(binding.definition, binding.options, program), program);
  if (!checked) return std::unexpected(checked.error());
  return program;
}

}  // namespace qv::core
