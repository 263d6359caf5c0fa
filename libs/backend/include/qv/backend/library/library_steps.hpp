#pragma once
// The library work of the real backend's library operations, one step per operation. A step runs
// on the blocking pool, once and to its end: it checks that the library is open, takes the current
// game install, calls the core for that install and turns the core's answer into the UI's record.
// Steps emit nothing themselves: the core announces its changes, and the operations schedule the
// automatic deploy.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qv/backend/backend.hpp"
#include "qv/backend/library_records/file_conflicts.hpp"
#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/library_enums.hpp"
#include "qv/backend/library_records/load_order.hpp"
#include "qv/backend/library_records/mods_query.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/library/library_views.hpp"
#include "qv/core/load_order/load_order.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/web/social_records.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::backend {

struct WiredServices;
class RealBackend;
struct CompatContext;

// What every step starts from: the open services and the current game install.
struct LibraryFrame {
  const WiredServices& wired;
  core_types::StoredInstall install;
};

// INTERNAL "The app couldn't open its library: {}" in recovery mode; the core's error of
// current_game_install (GAME_NOT_FOUND without any install) otherwise.
std::expected<LibraryFrame, AppError> library_frame(const RealBackend& backend);

// --- Conversions of the core's records into the UI's, through their JSON forms; a value the UI
// record refuses is INTERNAL "unexpected data shape: {}".
std::expected<core::ModsQuery, AppError> core_mods_query(const ModsQuery& query);
// The mods list, taken over: made from the core's values directly where its JSON text would read
// back as it is, else through that text.
std::expected<ModsListResponse, AppError> reshape_mods_list(core::ModsListResponse list);
// The same, always by writing the list's JSON text and reading it back.
std::expected<ModsListResponse, AppError> reshape_mods_list_through_text(const core::ModsListResponse& list);
std::expected<LibraryModDetail, AppError> reshape_mod_detail(const core::LibraryModDetail& detail);
std::expected<LoadOrder, AppError> reshape_load_order(const core::LoadOrder& order);
std::expected<std::vector<FileConflict>, AppError> reshape_file_conflicts(const std::vector<core_types::FileConflict>& conflicts);

// The mods list without any game install: no items, every count 0, read back from its JSON value.
std::expected<ModsListResponse, AppError> empty_mods_list();
// The status answer without any game install: every text as sent is "notInstalled".
LibraryStatusMap not_installed_statuses(std::span<const std::string> texts);
// The status answer from the core's map: keyed "owner/slug", in ascending byte order of the key.
std::expected<LibraryStatusMap, AppError> library_status_answer(const core::LibraryStatusMap& statuses);

// --- The steps.
std::expected<ModsListResponse, AppError> list_library_mods_blocking(const RealBackend& backend,
                                                                     const core::ModsQuery& query);
std::expected<LibraryModDetail, AppError> get_library_mod_blocking(const RealBackend& backend,
                                                                   const manifest::RefParts& mod_ref);
std::expected<LibraryStatusMap, AppError> library_status_of_blocking(const RealBackend& backend,
                                                                  const std::vector<manifest::RefParts>& refs);
// The same step under the name the library status operation calls it by.
inline std::expected<LibraryStatusMap, AppError> library_status_blocking(const RealBackend& backend,
                                                                         const std::vector<manifest::RefParts>& refs) {
  return library_status_of_blocking(backend, refs);
}
// The mod's folder as the library records it.
std::expected<std::filesystem::path, AppError> mod_folder_path_blocking(const RealBackend& backend,
                                                                        const manifest::RefParts& mod_ref);
std::expected<void, AppError> uninstall_mods_blocking(const RealBackend& backend,
                                                      const std::vector<manifest::RefParts>& refs);
// Always the active profile of the current install.
std::expected<void, AppError> set_mod_options_blocking(const RealBackend& backend, const manifest::RefParts& mod_ref,
                                                       const OptionValues& values);
std::expected<void, AppError> set_mods_enabled_blocking(const RealBackend& backend,
                                                        const std::vector<manifest::RefParts>& refs, bool enabled,
                                                        const std::optional<std::string>& profile_id);
std::expected<void, AppError> pin_mod_version_blocking(const RealBackend& backend, const manifest::RefParts& mod_ref,
                                                       const std::optional<platform::Version>& version);
std::expected<void, AppError> set_update_policy_blocking(const RealBackend& backend, const manifest::RefParts& mod_ref,
                                                         UpdatePolicy policy);

std::expected<LoadOrder, AppError> get_load_order_blocking(const RealBackend& backend,
                                                           const std::optional<std::string>& profile_id);
// `position` counts from 1.
std::expected<LoadOrder, AppError> move_load_order_entry_blocking(const RealBackend& backend,
                                                                  const manifest::RefParts& mod_ref,
                                                                  std::uint32_t position);
std::expected<LoadOrder, AppError> auto_sort_load_order_blocking(const RealBackend& backend);
std::expected<LoadOrder, AppError> set_load_order_lock_blocking(const RealBackend& backend,
                                                                const manifest::RefParts& mod_ref, bool locked);
std::expected<std::vector<FileConflict>, AppError> profile_conflicts_blocking(
    const RealBackend& backend, const std::optional<std::string>& profile_id);

// Sends the vote for the mod's version in use, keeps the answer in that version's stored
// catalogue data and gives the service's answer unchanged; the web request blocks the calling
// thread. The compatibility report operation calls it compat_report_blocking.
std::expected<core_types::social_reply::CompatReport, AppError> mod_compat_report_blocking(
    const CompatContext& context, const std::string& install_id, const manifest::RefParts& mod_ref, bool works);

// The stored community list with the answer in place of the entries of the same build (trailing
// zero components ignored), sorted by build when it holds two or more.
std::vector<manifest::CommunityReports> merged_community_reports(std::vector<manifest::CommunityReports> stored,
                                                                 const manifest::CommunityReports& answer);

}  // namespace qv::backend
