#include "qv/backend/deploy/deploy_jobs.hpp"

#include <fmt/format.h>

#include "qv/backend/deploy/auto_deploy.hpp"
#include "qv/backend/updates/revocation_checks.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/deploy/engine.hpp"
#include "qv/deploy/fs.hpp"
#include "qv/deploy/port.hpp"
#include "qv/game/game_port.hpp"
#include "qv/game/linux_env.hpp"
#include "qv/platform/async/async_signal.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kVanillaLog = "qv_app::backend::real::vanilla";

struct DeployWork {
  std::reference_wrapper<const WiredServices> services;
  core_types::StoredInstall install;
};

// The common first steps: the open library, its deploy service and the current install.
std::expected<DeployWork, AppError> deploy_target(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  auto install = core::current_game_install(*wired->get().ports.repo);
  if (!install) return std::unexpected(AppError::from_core_error(std::move(install.error())));
  return DeployWork{*wired, std::move(*install)};
}

JobResult deployed_or_error(core_types::CoreResult<core_types::DeploySummary> result) {
  if (!result) return std::unexpected(AppError::from_core_error(std::move(result.error())));
  return {};
}

class BackendOwedDeploy final : public OwedDeploy {
 public:
  explicit BackendOwedDeploy(std::weak_ptr<RealBackend> backend) : backend_(std::move(backend)) {}
  bool take_pending() override {
    auto backend = backend_.lock();
    return backend && backend->auto_deploy().take_pending();
  }
  bool app_version_unsupported() override {
    auto backend = backend_.lock();
    return !backend || !backend->require_supported_app_version();
  }
  bool should_auto_deploy(const std::string& install_id) override {
    auto backend = backend_.lock();
    return backend && backend::should_auto_deploy(*backend, install_id);
  }
  OwedDeployStart start() override {
    auto backend = backend_.lock();
    if (!backend) return {};
    auto signal = std::make_shared<JobStartSignal>();
    std::string job_id = start_auto_deploy_job(backend, backend->auto_deploy().take(), signal->receiver());
    return OwedDeployStart{std::move(job_id), std::move(signal)};
  }

 private:
  std::weak_ptr<RealBackend> backend_;
};

std::shared_ptr<deploy::GameRunningProbe> default_game_probe() {
  return std::make_shared<game::ProcessNameProbe>(
      std::make_shared<const game::LinuxSystemEnv>(game::LinuxEnvConfig::from_environment()));
}

// One progress notice of the deploy engine during a restore without a library: "{text} {path}"
// with the job's current counts.
void report_restore_progress(JobContext& ctx, std::uint64_t done, std::uint64_t total, std::string_view text,
                             const std::filesystem::path& path) {
  emit_job_progress(ctx, done, total, fmt::format("{} {}", text, path.string()));
}

}  // namespace

JobStartSignal::JobStartSignal() : signal_(platform::AsyncSignal::create()) {}

JobStartSignal& JobStartSignal::operator=(JobStartSignal&& other) noexcept {
  if (this != &other) {
    fire();
    signal_ = std::move(other.signal_);
  }
  return *this;
}

JobStartSignal::~JobStartSignal() { fire(); }

void JobStartSignal::fire() {
  if (signal_) signal_->fire();
}

JobResult run_deploy_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx) {
  auto target = deploy_target(*backend);
  if (!target) return std::unexpected(std::move(target.error()));
  const WiredServices& services = target->services.get();
  const bool running = services.ports.game && services.ports.game->is_running(target->install);
  AutoDeployHold hold;
  if (!running) hold = backend->auto_deploy().take();
  auto result = services.deploy->deploy_active_profile_in_brief(target->install.id, job_progress_fn(ctx), never_cancelled());
  hold.release();
  return deployed_or_error(std::move(result));
}

JobResult run_undeploy_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx) {
  auto target = deploy_target(*backend);
  if (!target) return std::unexpected(std::move(target.error()));
  auto undeployed = target->services.get().deploy->undeploy_all(target->install, job_progress_fn(ctx), never_cancelled());
  if (!undeployed) return std::unexpected(AppError::from_core_error(std::move(undeployed.error())));
  return {};
}

JobResult run_auto_deploy_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx) {
  auto target = deploy_target(*backend);
  if (!target) return std::unexpected(std::move(target.error()));
  return deployed_or_error(
      target->services.get().deploy->deploy_active_profile_in_brief(target->install.id, job_progress_fn(ctx), never_cancelled()));
}

JournalRestore engine_journal_restore() {
  auto engine = std::make_shared<deploy::DeployEngine>(deploy::linux_fs(), default_game_probe());
  return [engine](const std::filesystem::path& folder, const JournalStepReport& report) {
    deploy::CancelFlag cancel{false};
    return deploy::recover_interrupted_deploy(
        *engine, folder, [&report](const deploy::ApplyProgress& step) { report(step.phase, step.path); }, cancel);
  };
}

JobResult run_restore_from_journals_blocking(const std::vector<std::filesystem::path>& folders, const JobContextHandle& ctx,
                                             const JournalRestore& restore) {
  const std::uint64_t n = folders.size();
  std::vector<std::filesystem::path> leftovers;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto& folder = folders[i];
    emit_job_progress(*ctx, i, n, fmt::format("Restoring from {}", folder.string()));
    auto report = restore(folder, [ctx, i, n](std::string_view step, const std::filesystem::path& path) {
      report_restore_progress(*ctx, i, n, step, path);
    });
    if (!report) return std::unexpected(AppError::from_core_error(std::move(report.error())));
    if (!*report) continue;
    platform::log_info(kVanillaLog, "restored vanilla from the journal",
                       {{"game", (*report)->game_root.string()}, {"left", (*report)->files.size()}});
    leftovers.insert(leftovers.end(), (*report)->files.begin(), (*report)->files.end());
  }
  emit_job_progress(*ctx, n, n, "");
  if (leftovers.empty()) return {};
  return std::unexpected(AppError{
      ErrorCode::Internal,
      fmt::format("The game folder still contains {} file(s) of removed mods (first: {}).", leftovers.size(),
                  leftovers.front().string()),
      std::nullopt});
}

// The revocation check first, to its end or its 5 s limit: a list it fetches governs this deploy.
asio::awaitable<JobResult> run_deploy_job(RealBackendHandle backend, JobContextHandle ctx) {
  auto check = await_revocation_check_before_deploy(backend);
  co_await std::move(check);
  auto work = run_blocking(backend, std::move(ctx), run_deploy_blocking);
  co_return co_await std::move(work);
}

asio::awaitable<JobResult> run_restore_job(RealBackendHandle backend, JobContextHandle ctx) {
  auto work = run_blocking(std::move(backend), std::move(ctx), run_undeploy_blocking);
  co_return co_await std::move(work);
}

asio::awaitable<JobResult> run_journal_restore_job(std::vector<std::filesystem::path> folders, RealBackendHandle backend,
                                                   JobContextHandle ctx) {
  auto work = run_blocking(std::move(backend), std::move(ctx),
                           [folders = std::move(folders)](const RealBackendHandle&, const JobContextHandle& job) {
                             return run_restore_from_journals_blocking(folders, job);
                           });
  co_return co_await std::move(work);
}

std::string start_deploy_job(const RealBackendHandle& backend) { return spawn_job(backend, JobKind::deploy, run_deploy_job); }

std::string start_undeploy_job(const RealBackendHandle& backend) {
  return spawn_job(backend, JobKind::restore, run_restore_job);
}

std::string start_restore_from_journals_job(const RealBackendHandle& backend, std::vector<std::filesystem::path> folders) {
  return spawn_job(backend, JobKind::restore,
                   [folders = std::move(folders)](RealBackendHandle b, JobContextHandle ctx) {
                     return run_journal_restore_job(folders, std::move(b), std::move(ctx));
                   });
}

std::string start_auto_deploy_job(const RealBackendHandle& backend, AutoDeployHold hold,
                                  std::shared_ptr<platform::AsyncSignal> start) {
  auto held = std::make_shared<AutoDeployHold>(std::move(hold));
  return spawn_job(backend, JobKind::deploy,
                   [held, start](RealBackendHandle b, JobContextHandle ctx) -> asio::awaitable<JobResult> {
                     if (start) {
                       auto waited = start->wait();
                       co_await std::move(waited);
                     }
                     if (auto gate = b->require_supported_app_version(); !gate) {
                       held->release();
                       co_return std::unexpected(std::move(gate.error()));
                     }
                     auto check = await_revocation_check_before_deploy(b);
                     co_await std::move(check);
                     auto work = run_blocking(b, ctx, run_auto_deploy_blocking);
                     JobResult result = co_await std::move(work);
                     held->release();
                     co_return result;
                   });
}

std::shared_ptr<OwedDeploy> owed_deploy_of(const RealBackendHandle& backend) {
  return std::make_shared<BackendOwedDeploy>(backend);
}

}  // namespace qv::backend
