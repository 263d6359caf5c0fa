#include "qv/core/game_adapters.hpp"

#include "qv/game/manifest_launch_rules.hpp"

namespace qv::core {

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

game::InstallRecord to_game_install_record(const StoredInstall& install) {
  game::InstallRecord record{install.id, install.root, to_game_store(install.store), std::nullopt};
  if (install.launch) {
    const auto& method = install.launch->definition;
    std::optional<fs::path> program;
    if (install.launch->program) program = fs::path(*install.launch->program);
    record.binding = game::make_launch_binding(method.name, method.provides, method.launch, method.options,
                                               install.launch->options, std::move(program));
  }
  return record;
}

std::vector<GameCandidate> GameHostAdapter::detect() {
  std::vector<GameCandidate> out;
  for (auto& found : host_->detect()) {
    out.push_back(GameCandidate{std::move(found.root), std::move(found.build), to_install_store(found.store)});
  }
  return out;
}

CoreResult<BuildIdentity> GameHostAdapter::identify(const fs::path& folder) { return host_->identify_install(folder); }

std::optional<fs::path> GameHostAdapter::documents_dir() { return host_->documents_dir(); }

fs::path GameHostAdapter::data_dir(const fs::path& folder) { return host_->data_dir(folder); }

bool GamePortAdapter::is_running(const StoredInstall& install) {
  return port_->is_running(to_game_install_record(install));
}

}  // namespace qv::core
