#pragma once
// Automatic updates: one run applies the safe pending updates of policy auto of the current game
// install, counts or sets aside the others and stores its report. Scheduled runs pass two gates
// first (the mode, and at most one check every six hours per install). What belongs to the
// application (its settings, why it is busy, whether it may run, its running-work count, the
// automatic deploy) comes through the small host interfaces below.

#include <memory>
#include <optional>
#include <string>

#include "qv/core/core_ports.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/archive_records.hpp"
#include "qv/core_types/web/update_records.hpp"

namespace qv::core {

using namespace qv::core_types;

class UpdateService;
struct ModUpdate;

// What one run asks of the application.
class AutoUpdateHost {
 public:
  virtual ~AutoUpdateHost() = default;
  // Copies the user's mod-update setting into the automatic-update mode; a settings file that
  // does not load leaves the stored mode as it is. Failures are the application's to log.
  virtual void copy_update_mode() = 0;
  // Why applying must stop now, with the run itself counted as the one running job allowed
  // ("the app is read-only until it is updated", "signed out", "a deploy, install or update is
  // running", "downloads are running"); none when it may go on.
  virtual std::optional<std::string> busy_reason() = 0;
};

// What the application's task body asks of it besides.
class AutoUpdateTaskHost : public AutoUpdateHost {
 public:
  // The library is open and the user is signed in.
  virtual bool may_run() = 0;
  // The run counts as one running job from the first call to the second.
  virtual void work_started() = 0;
  virtual void work_ended() = 0;
  // A run updated mods: the automatic deploy follows.
  virtual void schedule_auto_deploy() = 0;
};

// Reason texts of a report.
inline constexpr std::string_view kNotCompatibleReason = "not compatible with the current game build";
inline constexpr std::string_view kRevokedReason = "this version was revoked";
inline constexpr std::string_view kRunsCodeReason = "the mod runs code in your game; review the update";
inline constexpr std::string_view kGameRunningNote = "the game is running";

// A report's line for one candidate of the run: its ref, name, from and to, and why it was set
// aside or needs review (none for an applied update).
AutoUpdateItem make_auto_update_item(const ModUpdate& update, std::optional<std::string> reason = std::nullopt);

// Whether scheduled runs are wanted for the install: mode auto or notify, or mode off with at
// least one platform mod whose policy is auto.
CoreResult<bool> auto_update_wanted(const CorePorts& ports, const std::string& install_id);

// One run over the current game install. None when there is no install or a gate of a scheduled
// run said no; otherwise the report, also when it was not stored (nothing new to tell). An
// unscheduled run skips the gates and the check and works on the stored candidates. `cancel`, when
// given, stops the run before the next update with the cancelled error (nothing stored).
CoreResult<std::optional<AutoUpdateReport>> run_auto_updates(UpdateService& service, AutoUpdateHost& host,
                                                             bool scheduled,
                                                             std::shared_ptr<const CancelFlag> cancel = nullptr);

}  // namespace qv::core
