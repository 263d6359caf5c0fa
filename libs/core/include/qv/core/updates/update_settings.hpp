#pragma once
// The library settings that hold what the core knows about mod updates: each install's update
// candidates, the automatic-update mode, the time of each install's last automatic check and the
// report of the last automatic-update run. A stored value that does not read is never an error:
// it gives no candidates, the mode notify, a due check and no report. Failures of the repository
// are passed up.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/platform/time.hpp"

namespace qv::core {

using namespace qv::core_types;

// How old the last automatic check of an install may be before the next one is due (6 hours).
inline constexpr std::chrono::seconds kAutoUpdateCheckInterval{21'600};

// The candidates stored for the install ("updates.{install id}").
CoreResult<std::vector<UpdateCandidate>> read_update_candidates(LibraryRepo& repo, const std::string& install_id);

// Stores the candidates as one JSON array under "updates.{install id}", unless the stored value
// already equals it. True when it was written.
CoreResult<bool> store_update_candidates(LibraryRepo& repo, const std::string& install_id,
                                         const std::vector<UpdateCandidate>& candidates);

// "autoUpdates.report".
CoreResult<std::optional<AutoUpdateReport>> read_auto_update_report(LibraryRepo& repo);

// "autoUpdates.mode"; notify when absent or unreadable.
CoreResult<AutoUpdateMode> read_auto_update_mode(LibraryRepo& repo);
// Writes the mode's name unless the stored value already reads as that mode: an absent setting is
// written even for notify, and a stored value that does not read is replaced. Also called
// set_auto_update_mode.
CoreResult<void> store_auto_update_mode(LibraryRepo& repo, AutoUpdateMode mode);

// Whether the automatic check of the install is due at `now`: when nothing readable is stored
// under "autoUpdates.checkedAt.{install id}", when at least `max_age` (in whole seconds) passed
// since the stored time, and when the stored time lies in the future (a clock set back, or a
// damaged value, must not stop the checks for good).
CoreResult<bool> auto_update_check_due(LibraryRepo& repo, const std::string& install_id, platform::TimePoint now,
                                       std::chrono::seconds max_age = kAutoUpdateCheckInterval);
// The same at the core clock's current time.
CoreResult<bool> auto_update_check_due(const CorePorts& ports, const std::string& install_id,
                                       std::chrono::seconds max_age = kAutoUpdateCheckInterval);
// Stores `at` as the time of the install's last automatic check.
CoreResult<void> record_auto_update_check(LibraryRepo& repo, const std::string& install_id, platform::TimePoint at);

}  // namespace qv::core
