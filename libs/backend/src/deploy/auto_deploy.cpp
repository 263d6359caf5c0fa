#include "qv/backend/deploy/auto_deploy.hpp"

#include <fmt/format.h>


#include "qv/backend/deploy/deploy_jobs.hpp"
#include "qv/backend/jobs/job_runner.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kAutoDeployLog = "qv_app::backend::real";

// Counts a timer while it runs.
struct TimerCount {
  explicit TimerCount(std::shared_ptr<std::atomic<std::uint32_t>> c) : count(std::move(c)) { count->fetch_add(1); }
  TimerCount(const TimerCount&) = delete;
  TimerCount& operator=(const TimerCount&) = delete;
  ~TimerCount() { count->fetch_sub(1); }
  std::shared_ptr<std::atomic<std::uint32_t>> count;
};

}  // namespace

std::shared_ptr<platform::Sleeper> RealBackend::auto_deploy_sleeper() const {
  std::lock_guard lock(hooks_mutex_);
  if (auto_deploy_sleeper_) return auto_deploy_sleeper_;
  return std::make_shared<platform::TimerSleeper>();
}

void RealBackend::set_auto_deploy_sleeper(std::shared_ptr<platform::Sleeper> sleeper) {
  std::lock_guard lock(hooks_mutex_);
  auto_deploy_sleeper_ = std::move(sleeper);
}

void RealBackend::set_auto_deploy_check(AutoDeployCheck check) {
  std::lock_guard lock(hooks_mutex_);
  auto_deploy_check_ = std::move(check);
}

RealBackend::AutoDeployCheck RealBackend::auto_deploy_check() const {
  std::lock_guard lock(hooks_mutex_);
  if (auto_deploy_check_) return auto_deploy_check_;
  return [](const RealBackendHandle& backend, std::uint64_t generation) { check_auto_deploy_blocking(backend, generation); };
}

void RealBackend::set_app_version_gate(AppVersionGate gate) {
  std::lock_guard lock(hooks_mutex_);
  app_version_gate_ = std::move(gate);
}

std::expected<void, AppError> RealBackend::require_supported_app_version() const {
  AppVersionGate gate;
  {
    std::lock_guard lock(hooks_mutex_);
    gate = app_version_gate_;
  }
  if (!gate) return {};
  return gate();
}

void RealBackend::schedule_auto_deploy() {
  const std::uint64_t generation = auto_deploy_->bump();
  auto self = weak_from_this().lock();
  if (!self || runtime_ == nullptr) return;
  platform::spawn_detached(runtime_->executor(), "automatic deploy", run_auto_deploy_timer(std::move(self), generation));
}

asio::awaitable<void> run_auto_deploy_timer(RealBackendHandle backend, std::uint64_t generation) {
  TimerCount live{backend->auto_deploy_timers_counter()};
  std::shared_ptr<platform::Sleeper> sleeper = backend->auto_deploy_sleeper();
  auto turn = await_auto_deploy_turn(backend->auto_deploy(), generation,
                                     [sleeper](std::chrono::nanoseconds delay) { return sleeper->sleep(delay); });
  if (!co_await std::move(turn)) co_return;
  platform::Runtime* runtime = backend->runtime();
  if (runtime == nullptr) co_return;
  // An unexpected failure of the check is dropped: the next change looks again.
  auto run = run_blocking(*runtime, [backend, generation, check = backend->auto_deploy_check()] { check(backend, generation); },
                          "the automatic-deploy check");
  auto dropped = co_await std::move(run);
  (void)dropped;
}

void check_auto_deploy_blocking(const RealBackendHandle& backend, std::uint64_t generation) {
  auto settings = backend->load_settings();
  if (!settings || !settings->auto_deploy) return;
  if (!backend->require_signed_in()) return;
  if (!backend->require_supported_app_version()) return;
  auto wired = backend->services();
  if (!wired) return;
  const WiredServices& services = wired->get();
  auto install = core::current_game_install(*services.ports.repo);
  if (!install) return;
  if (services.ports.game->is_running(*install)) {
    backend->auto_deploy().mark_deferred();
    return;
  }
  if (!should_auto_deploy(*backend, install->id)) return;
  auto hold = backend->auto_deploy().take_if_latest(generation);
  if (!hold) return;
  start_auto_deploy_job(backend, std::move(*hold), nullptr);
}

bool should_auto_deploy(const RealBackend& backend, const std::string& install_id) {
  auto wired = backend.services();
  if (!wired) {
    platform::log_warn(kAutoDeployLog, fmt::format("auto-deploy skipped: planning failed: {}", wired.error().message));
    return false;
  }
  auto plan = wired->get().deploy->preview_deploy(install_id, std::nullopt);
  if (!plan) {
    platform::log_warn(kAutoDeployLog, fmt::format("auto-deploy skipped: planning failed: {}", plan.error().message()));
    return false;
  }
  // One blocking issue holds the whole deploy back: the game keeps what was last deployed, whole,
  // rather than a profile deployed without what one of its mods needs. The page says why.
  for (const auto& issue : plan->issues) {
    if (issue.severity == core_types::IssueSeverity::Error) {
      platform::log_info(kAutoDeployLog, fmt::format("auto-deploy skipped: {}", issue.message));
      return false;
    }
  }
  for (const auto& issue : plan->preflight) {
    if (issue.severity == core_types::IssueSeverity::Error) {
      platform::log_info(kAutoDeployLog, fmt::format("auto-deploy skipped: {}", issue.message));
      return false;
    }
  }
  return !plan->ops.empty();
}

}  // namespace qv::backend
