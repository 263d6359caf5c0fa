#include "qv/core/library/library_folder.hpp"

#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/common/same_folder.hpp"
#include "qv/core_types/deploy/staging_root_check.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace fs = std::filesystem;

namespace {

CoreError refused(std::string_view text) { return CoreError::validation(std::string(text)); }

}  // namespace

CoreResult<void> validate_library_folder(const CorePorts& ports, const StoredInstall& install, const fs::path& folder) {
  if (folder.empty()) return std::unexpected(refused(kPickLibraryFolder));
  // As folders, not as texts: a link, a second mount or a case-insensitive name of the game folder
  // is the game folder (path keys keep letter case on Linux, so the text alone does not see it).
  if (folders_nested(folder, install.staging_root)) return std::unexpected(refused(kOutsideCurrentLibrary));
  if (folders_nested(folder, install.root)) return std::unexpected(refused(kOutsideGameFolder));
  auto installs = ports.repo->list_installs();
  if (!installs) return std::unexpected(installs.error());
  for (const auto& other : *installs) {
    if (other.id == install.id) continue;
    if (folders_nested(folder, other.root) || folders_nested(folder, other.staging_root)) {
      return std::unexpected(refused(kFolderOfAnotherInstall));
    }
  }
  if (ports.game->is_running(install)) return std::unexpected(CoreError::game_running());
  // A folder another user can change is refused too: what they plant there (a deploy's journal, a
  // pending move) the next deploy or start would act on as the player's own.
  if (auto unsafe = unsafe_staging_root(folder, install.root)) return std::unexpected(CoreError::permission_denied(*unsafe));
  return {};
}

CoreResult<LibraryFolderCheck> check_library_folder(const CorePorts& ports, const std::string& install_id,
                                                    const fs::path& folder) {
  auto install = get_game_install(*ports.repo, install_id);
  if (!install) return std::unexpected(install.error());
  if (auto r = validate_library_folder(ports, *install, folder); !r) return std::unexpected(r.error());
  LibraryFolderCheck check;
  if (auto volume = ports.volumes->probe(folder)) check.free_bytes = volume->free_bytes;
  check.from = path_to_string_lossy(install->staging_root);
  check.to = path_to_string_lossy(folder);
  check.same_volume = same_volume(*ports.volumes, folder, install->root);
  auto deployed = mods_deployed(ports, *install);
  if (!deployed) return std::unexpected(deployed.error());
  check.redeploy = *deployed;
  return check;
}

CoreResult<StoredInstall> switch_library_folder(const CorePorts& ports, const std::string& install_id,
                                                const fs::path& folder) {
  auto install = get_game_install(*ports.repo, install_id);
  if (!install) return std::unexpected(install.error());
  if (auto r = validate_library_folder(ports, *install, folder); !r) return std::unexpected(r.error());
  auto deployed = mods_deployed(ports, *install);
  if (!deployed) return std::unexpected(deployed.error());
  if (*deployed) return std::unexpected(CoreError::conflict(std::string(kModsDeployedOnMove)));
  StoredInstall updated = *install;
  updated.staging_root = folder;
  if (auto r = record_library_folder_switch(*ports.repo, updated, install->staging_root, folder); !r) {
    return std::unexpected(r.error());
  }
  return updated;
}

}  // namespace qv::core
