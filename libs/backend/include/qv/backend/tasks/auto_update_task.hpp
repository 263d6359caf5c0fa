#pragma once
// The automatic mod updates in the background: a timer that runs the automatic update 30 seconds
// after the start and then 300 seconds after the end of each run, and the guarded run itself, which
// the manual update check also starts. Only one run goes at a time in the whole process.
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/tasks/task_clock.hpp"
#include "qv/core/updates/auto_updates.hpp"
#include "qv/core_types/web/update_records.hpp"

namespace qv::backend {

inline constexpr std::chrono::seconds kAutoUpdateFirstDelay{30};
inline constexpr std::chrono::seconds kAutoUpdatePause{300};

// The application's side of a run over the real backend: the update default copied from the
// settings, the busy reasons (the run counted as the one job allowed), the running-work counter
// and the automatic deploy.
class RealAutoUpdateHost final : public core::AutoUpdateTaskHost {
 public:
  explicit RealAutoUpdateHost(RealBackendHandle backend);
  void copy_update_mode() override;
  std::optional<std::string> busy_reason() override;
  bool may_run() override;
  void work_started() override;
  void work_ended() override;
  void schedule_auto_deploy() override;

 private:
  RealBackendHandle backend_;
};

using AutoUpdateOutcome = core_types::CoreResult<std::optional<core_types::AutoUpdateReport>>;

struct AutoUpdateHooks {
  // One run, blocking; none: the core's automatic update over the backend's update service.
  std::function<AutoUpdateOutcome(core::AutoUpdateTaskHost& host, bool scheduled)> run;
};

// One run on the blocking pool, to its end: `run` when given, else the core's automatic update over
// `updates`. The run's outcome, a core error included, comes back unchanged.
AutoUpdateOutcome run_auto_updates_blocking(const std::shared_ptr<core::UpdateService>& updates,
                                            core::AutoUpdateTaskHost& host,
                                            const std::function<AutoUpdateOutcome(core::AutoUpdateTaskHost& host, bool scheduled)>& run,
                                            bool scheduled);

// Set while a run is in progress anywhere in the process.
const std::atomic<bool>& auto_update_run_in_progress();

// One run: ends at once while another is in progress, quietly without a signed-in user or an open
// library; otherwise counted as running work, the run on the blocking pool, then OFFLINE logged at
// debug level ("automatic update check skipped (offline): {}"), any other failure or an abnormal
// end as a warning ("automatic update run failed: {}"), and a report with updated mods followed by
// one automatic deploy. The guard and the count are given back however the run ends, also when the
// task is dropped.
asio::awaitable<void> run_auto_update_check(RealBackendHandle backend, bool scheduled, AutoUpdateHooks hooks = {});

// The periodic task: 30 s, a scheduled run, then 300 s after each run's end. Never ends.
asio::awaitable<void> run_mod_update_timer(RealBackendHandle backend, TaskClock clock, AutoUpdateHooks hooks = {});

}  // namespace qv::backend
