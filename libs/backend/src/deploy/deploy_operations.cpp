#include "qv/backend/real_backend/real_backend.hpp"

// The deploy operations of the real backend: what a deploy of the active profile would change, the
// deploy job, the check of the game folder against the deploy journal, and the restore of the
// vanilla game, which also works signed out, on an unsupported version and without the library.
#include <fmt/format.h>

#include <memory>
#include <utility>

#include <asio/post.hpp>

#include "qv/backend/deploy/deploy_jobs.hpp"
#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/backend/deploy/deploy_preview.hpp"
#include "qv/backend/deploy/deploy_verify_report.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/install/install_roots.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kDeployOperationsLog = "qv_app::backend::real";

// Runs `step(backend)` on the blocking pool; the step holds the backend for its whole run.
template <class Step>
auto deploy_step(std::shared_ptr<RealBackend> self, std::string what, Step step)
    -> asio::awaitable<std::invoke_result_t<Step&, const RealBackend&>> {
  using Result = std::invoke_result_t<Step&, const RealBackend&>;
  platform::Runtime* runtime = self->runtime();
  if (runtime == nullptr) {
    co_return Result(std::unexpected(AppError{ErrorCode::Internal, "The app's task runtime is not running.", std::nullopt}));
  }
  auto pending = run_blocking(*runtime, [self, step = std::move(step)]() mutable { return step(*self); }, std::move(what));
  auto result = co_await std::move(pending);
  co_return result;
}

template <class T>
std::expected<T, AppError> deploy_mapped(core_types::CoreResult<T> result) {
  if (!result) return std::unexpected(AppError::from_core_error(std::move(result.error())));
  return std::move(*result);
}

// The open library's services (the start always wires their deploy service), and the current install.
struct DeployOperationTarget {
  std::reference_wrapper<const WiredServices> services;
  core_types::StoredInstall install;
};

std::expected<DeployOperationTarget, AppError> current_deploy_target(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  auto install = deploy_mapped(core::current_game_install(*wired->get().ports.repo));
  if (!install) return std::unexpected(std::move(install.error()));
  return DeployOperationTarget{*wired, std::move(*install)};
}

// Lets go of a plan on the blocking pool, after the answer made from it: a large plan holds every
// planned file, and freeing them is no part of the answer. Without the pool, here and now.
void let_go_beside(const RealBackend& backend, core::DeploymentPlan plan) {
  platform::Runtime* runtime = backend.runtime();
  if (runtime == nullptr) return;
  asio::post(runtime->blocking_executor(), [held = std::make_shared<core::DeploymentPlan>(std::move(plan))]() mutable {
    held.reset();
  });
}

std::expected<DeployPreview, AppError> deploy_preview_blocking(const RealBackend& backend) {
  auto target = current_deploy_target(backend);
  if (!target) return std::unexpected(std::move(target.error()));
  auto plan = deploy_mapped(target->services.get().deploy->preview_deploy(target->install.id, std::nullopt));
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto preview = deploy_preview_of_plan(*plan);
  let_go_beside(backend, std::move(*plan));
  return preview;
}

std::expected<DeployVerifyReport, AppError> deploy_verify_blocking(const RealBackend& backend) {
  auto target = current_deploy_target(backend);
  if (!target) return std::unexpected(std::move(target.error()));
  const core::CorePorts& ports = target->services.get().ports;
  const std::string id = target->install.id;
  // The install is loaded afresh for each question: it may have gone meanwhile.
  auto for_status = deploy_mapped(core::get_game_install(*ports.repo, id));
  if (!for_status) return std::unexpected(std::move(for_status.error()));
  auto drifted = deploy_mapped(ports.deploy->drift(core::deploy_record_of(*for_status)));
  if (!drifted) return std::unexpected(std::move(drifted.error()));
  auto for_walk = deploy_mapped(core::get_game_install(*ports.repo, id));
  if (!for_walk) return std::unexpected(std::move(for_walk.error()));
  auto unexpected = deploy_mapped(ports.deploy->unexpected_files(core::deploy_record_of(*for_walk)));
  if (!unexpected) return std::unexpected(std::move(unexpected.error()));
  return deploy_verify_report(*drifted, *unexpected);
}

}  // namespace

AsyncResult<DeployPreview> RealBackend::deploy_preview() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto pending = deploy_step(shared_from_this(), "the deploy preview", deploy_preview_blocking);
  auto preview = co_await std::move(pending);
  co_return preview;
}

AsyncResult<DeployVerifyReport> RealBackend::deploy_verify() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto pending = deploy_step(shared_from_this(), "the deploy check", deploy_verify_blocking);
  auto report = co_await std::move(pending);
  co_return report;
}

AsyncResult<JobStarted> RealBackend::deploy_run() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto self = shared_from_this();
  // Every refusal comes before the job exists; the job looks the install up again when it runs.
  auto pending = deploy_step(self, "the deploy start", [](const RealBackend& backend) -> std::expected<void, AppError> {
    auto target = current_deploy_target(backend);
    if (!target) return std::unexpected(std::move(target.error()));
    return {};
  });
  auto ready = co_await std::move(pending);
  if (!ready) co_return std::unexpected(std::move(ready.error()));
  co_return JobStarted{start_deploy_job(self)};
}

AsyncResult<JobStarted> RealBackend::restore_vanilla() {
  auto self = shared_from_this();
  AppError kept{ErrorCode::Internal, "", std::nullopt};
  if (auto wired = services(); !wired) {
    kept = std::move(wired.error());
  } else {
    auto pending = deploy_step(self, "the restore start", [](const RealBackend& backend) -> std::expected<void, AppError> {
      auto target = current_deploy_target(backend);
      if (!target) return std::unexpected(std::move(target.error()));
      return {};
    });
    auto ready = co_await std::move(pending);
    if (ready) co_return JobStarted{start_undeploy_job(self)};
    kept = std::move(ready.error());
  }

  // Without the library or an install: the journals the program remembered, or found in the
  // staging-root override.
  auto lookup = deploy_step(self, "the deploy journal lookup",
                            [](const RealBackend& backend) -> std::expected<std::vector<std::filesystem::path>, AppError> {
                              return load_deploy_journal_folders(backend.config().data_dir, backend.staging_root_override());
                            });
  auto folders = co_await std::move(lookup);
  if (!folders || folders->empty()) co_return std::unexpected(std::move(kept));
  platform::log_warn(kDeployOperationsLog,
                     fmt::format("restoring vanilla from the deploy journals without the library: {}", app_error_text(kept)));
  co_return JobStarted{start_restore_from_journals_job(self, std::move(*folders))};
}

}  // namespace qv::backend
