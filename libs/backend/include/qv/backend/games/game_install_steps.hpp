#pragma once
// The library work of the game-install operations, one step per operation. Each step runs on the
// blocking pool, checks that the library is open (INTERNAL "The app couldn't open its library:
// {}" in recovery mode), calls the core, maps its errors and reshapes the core's descriptions
// into the page's records (INTERNAL "unexpected data shape: {}"). The operations around them add the
// guards that run on the calling task: the folder test of games_add, the running-jobs test of
// games_remove, the automatic deploy after games_set_deploy_method and the whole of
// games_staging_move.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/library/staging_check.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core_types/library/library_enums.hpp"

namespace qv::backend {

class RealBackend;

inline constexpr std::string_view kRemoveWhileJobsRun = "Wait until the running deploy, install or download finishes.";
inline constexpr std::string_view kMoveWhileWorkRuns = "Wait for the running downloads, installs and deploys to finish.";
inline constexpr std::string_view kMoveWithUnfinishedDownloads =
    "Finish or cancel the downloads first: they are saved in the library folder.";

std::expected<std::vector<GameInstall>, AppError> games_list_blocking(const RealBackend& backend);
std::expected<std::vector<DetectedInstall>, AppError> games_detect_blocking(const RealBackend& backend);

// GAME_NOT_FOUND "Folder not found: {folder}" unless `folder` names an existing folder (links
// followed). Touches nothing else.
std::expected<void, AppError> require_existing_folder(const std::filesystem::path& folder);

// Adds the folder with its profile "Default"; the install's library folder gets the install's id
// as its last component; "deploy-journals.json" in `data_dir` then lists every install's library
// folder. The new install as the page's record.
std::expected<GameInstall, AppError> games_add_blocking(const RealBackend& backend, const std::filesystem::path& folder,
                                                        const std::filesystem::path& data_dir);

std::expected<GameInstall, AppError> set_active_game_install_blocking(const RealBackend& backend,
                                                                      const std::string& install_id);

// Forgets the install; its library folder, game folder and journals stay on disk.
std::expected<void, AppError> games_remove_blocking(const RealBackend& backend, const std::string& install_id);

// Loads the install and saves it with the new preference in one library transaction, so a change
// of the same row by other work (a moved library folder, a new active mark) lands before or after
// it and is never overwritten by a stale copy.
std::expected<GameInstall, AppError> set_deploy_method_blocking(const RealBackend& backend, const std::string& install_id,
                                                                core_types::DeployPreference method);

// "Not enough free space there: the library needs {} MB." with the library's size in whole MiB,
// rounded up.
std::string not_enough_space_text(std::uint64_t size_bytes);

// The move's tests before its folder check (measure_staging_folder), on the calling task: the
// library is open, and no download is unfinished (paused ones count) or installing.
std::expected<void, AppError> check_staging_move_allowed(const RealBackend& backend);

// The move's test after its folder check, on the blocking pool: the new volume must hold the
// library (`check`'s size and free space) unless the folder can simply be renamed there (the target
// lies on the volume of the current library folder).
std::expected<void, AppError> check_staging_move_room_blocking(const RealBackend& backend, const std::string& install_id,
                                                               const std::filesystem::path& target,
                                                               const StagingCheck& check);

}  // namespace qv::backend
