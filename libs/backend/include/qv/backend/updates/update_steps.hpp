#pragma once
// The library work of the update, revocation and automatic-update-report operations, one step per
// operation, each run on the blocking pool over the open library (the caller checked it).
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/library_records/auto_update_report.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/core_ports.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/core_types/web/update_records.hpp"

namespace qv::backend {

// The current install's revoked versions in force, then its notices of withdrawn revocations still
// to be shown; each group sorted on its own. No install: GAME_NOT_FOUND.
std::expected<std::vector<core::RevokedModView>, AppError> list_revocations_blocking(const core::CorePorts& ports);

// Removes the current install's notices whose version id equals one of the ids, each trimmed of
// white space; other installs' notices and the order of the rest stay. The read, the removal and
// the write run in one library write transaction, so that a notice stored in between by the
// revocation check is not lost; nothing is written when nothing was removed.
std::expected<void, AppError> dismiss_revocation_notices_blocking(core_types::LibraryRepo& repo,
                                                                 const std::vector<std::string>& version_ids);

// The stored report of the last automatic update run as the UI's record: none when nothing
// readable is stored; a report the UI cannot take ("available" beyond 32 bits) is INTERNAL
// "unexpected data shape: {}".
std::expected<std::optional<AutoUpdateReport>, AppError> read_auto_update_report_blocking(core_types::LibraryRepo& repo);

}  // namespace qv::backend
