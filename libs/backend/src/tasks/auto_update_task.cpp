#include "qv/backend/tasks/auto_update_task.hpp"

#include <fmt/format.h>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kAutoUpdateTaskLog = "qv_app::backend::real::auto_updates";

std::atomic<bool> g_auto_update_running{false};

// Clears the process-wide guard however the run ends.
struct AutoUpdateGuard {
  AutoUpdateGuard() = default;
  AutoUpdateGuard(const AutoUpdateGuard&) = delete;
  AutoUpdateGuard& operator=(const AutoUpdateGuard&) = delete;
  ~AutoUpdateGuard() { g_auto_update_running.store(false); }
};

// One unit of the backend's running work for as long as it lives.
class RunningWork {
 public:
  explicit RunningWork(RealAutoUpdateHost& host) : host_(host) { host_.work_started(); }
  RunningWork(const RunningWork&) = delete;
  RunningWork& operator=(const RunningWork&) = delete;
  ~RunningWork() { host_.work_ended(); }

 private:
  RealAutoUpdateHost& host_;
};

}  // namespace

RealAutoUpdateHost::RealAutoUpdateHost(RealBackendHandle backend) : backend_(std::move(backend)) {}

void RealAutoUpdateHost::copy_update_mode() {
  if (auto settings = backend_->load_settings()) backend_->store_update_default(*settings);
}

std::optional<std::string> RealAutoUpdateHost::busy_reason() {
  return backend_->busy_reason(1);
}

bool RealAutoUpdateHost::may_run() { return backend_->require_signed_in().has_value(); }

void RealAutoUpdateHost::work_started() { backend_->running_jobs.fetch_add(1); }

void RealAutoUpdateHost::work_ended() { backend_->running_jobs.fetch_sub(1); }

void RealAutoUpdateHost::schedule_auto_deploy() { backend_->schedule_auto_deploy(); }

const std::atomic<bool>& auto_update_run_in_progress() { return g_auto_update_running; }

AutoUpdateOutcome run_auto_updates_blocking(const std::shared_ptr<core::UpdateService>& updates,
                                            core::AutoUpdateTaskHost& host,
                                            const std::function<AutoUpdateOutcome(core::AutoUpdateTaskHost& host, bool scheduled)>& run,
                                            bool scheduled) {
  if (run) return run(host, scheduled);
  return core::run_auto_updates(*updates, host, scheduled);
}

asio::awaitable<void> run_auto_update_check(RealBackendHandle backend, bool scheduled, AutoUpdateHooks hooks) {
  if (g_auto_update_running.exchange(true)) co_return;
  AutoUpdateGuard guard;
  auto host = std::make_shared<RealAutoUpdateHost>(backend);
  if (!host->may_run() || backend->runtime() == nullptr) co_return;
  auto wired = backend->services();  // open: the signed-in check needs the library
  if (!wired) co_return;
  auto updates = wired->get().updates;

  std::expected<AutoUpdateOutcome, AppError> ended;
  {
    RunningWork counted(*host);
    auto run = hooks.run;
    auto work = run_blocking(*backend->runtime(), [updates, host, run, scheduled] {
      return run_auto_updates_blocking(updates, *host, run, scheduled);
    });
    ended = co_await std::move(work);
  }

  if (!ended) {  // the blocking work itself ended abnormally
    platform::log_warn(kAutoUpdateTaskLog, fmt::format("automatic update run failed: {}", ended.error().message));
  } else if (const AutoUpdateOutcome& outcome = *ended; !outcome) {
    if (outcome.error().code() == core_types::ErrorCode::Offline) {
      platform::log_debug(kAutoUpdateTaskLog,
                          fmt::format("automatic update check skipped (offline): {}", outcome.error().message()));
    } else {
      platform::log_warn(kAutoUpdateTaskLog, fmt::format("automatic update run failed: {}", outcome.error().message()));
    }
  } else if (*outcome && !(*outcome)->updated.empty()) {
    host->schedule_auto_deploy();
  }
}

asio::awaitable<void> run_mod_update_timer(RealBackendHandle backend, TaskClock clock, AutoUpdateHooks hooks) {
  clock = clock.completed();
  auto first = clock.sleeper->sleep(kAutoUpdateFirstDelay);
  co_await std::move(first);
  for (;;) {
    auto run = run_auto_update_check(backend, true, hooks);
    co_await std::move(run);
    auto pause = clock.sleeper->sleep(kAutoUpdatePause);
    co_await std::move(pause);
  }
}

}  // namespace qv::backend
