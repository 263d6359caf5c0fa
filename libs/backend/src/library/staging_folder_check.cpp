#include "qv/backend/library/staging_folder_check.hpp"

#include "qv/backend/settings/data_folder_checks.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core/library/library_folder.hpp"
#include "qv/core/library/lookups.hpp"

namespace qv::backend {

std::expected<StagingCheck, AppError> check_staging_folder(const core::CorePorts& ports, const std::string& install_id,
                                                           const std::filesystem::path& target) {
  auto checked = core::library_folder_same_volume(ports, install_id, target);
  if (!checked) return std::unexpected(AppError::from_core_error(std::move(checked.error())));
  // The install is read again: the folder to measure is the one the library holds now.
  auto install = core::get_game_install(*ports.repo, install_id);
  if (!install) return std::unexpected(AppError::from_core_error(std::move(install.error())));
  if (auto ok = check_data_dir_target(install->staging_root, target); !ok) return std::unexpected(ok.error());
  StagingCheck check;
  check.from = std::move(checked->from);
  check.to = std::move(checked->to);
  if (checked->same_volume != core::SameVolume::Unknown) check.same_volume = checked->same_volume == core::SameVolume::Yes;
  check.size_bytes = folder_size(install->staging_root);
  check.free_bytes = checked->free_bytes;
  check.redeploy = checked->redeploy;
  return check;
}

}  // namespace qv::backend
