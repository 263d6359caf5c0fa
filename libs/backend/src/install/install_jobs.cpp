#include "qv/backend/install/install_jobs.hpp"

#include <variant>

#include <fmt/format.h>

#include "qv/backend/jobs/job_progress_sink.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/updates/update_service.hpp"

namespace qv::backend {

namespace {

// Each install run gets a cancel flag of its own that nothing else can reach: a job has no
// cancellation, so an install job runs to its end or to a failure.
std::shared_ptr<const core_types::CancelFlag> never_raised_flag() { return std::make_shared<const core_types::CancelFlag>(false); }

std::unexpected<AppError> mapped(core_types::CoreError error) {
  return std::unexpected(AppError::from_core_error(std::move(error)));
}

}  // namespace

asio::awaitable<std::expected<std::vector<core_types::StoredVersion>, AppError>> run_planned_install(
    std::optional<std::string> plan_id, core::InstallService& service, const core::ProgressSink& progress,
    bool code_consent) {
  if (!plan_id) co_return std::vector<core_types::StoredVersion>{};
  auto installed = core::execute_install_plan(service, *plan_id, code_consent, progress, nullptr, never_raised_flag());
  if (!installed) co_return mapped(std::move(installed.error()));
  co_return std::move(*installed);
}

JobResult run_install_plan_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx, const std::string& plan_id,
                                    bool code_consent) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  auto installed = core::execute_install_plan(*wired->get().install, plan_id, code_consent, JobProgressSink(ctx), nullptr,
                                              never_raised_flag());
  if (!installed) return mapped(std::move(installed.error()));
  return {};
}

JobResult run_download_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                        const manifest::RefParts& mod_ref, const platform::Version& version) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  auto install = core::current_game_install(*services.ports.repo);
  if (!install) return mapped(std::move(install.error()));
  auto plan = services.install->plan_install(install->id, mod_ref, version);
  if (!plan) return mapped(std::move(plan.error()));
  // The plan made here is new and nobody saw it: its dependencies are looked up again, and the
  // download it continues may be one the player never agreed to run code for (an update without
  // consent is only stopped once its package is unpacked, a start cut short leaves its download
  // behind). So it runs without code consent: a plan that runs code is refused with the install's
  // own words and waits for the player to install it from the mod's page, where they are asked.
  auto installed =
      core::execute_install_plan(*services.install, plan->plan_id, false, JobProgressSink(ctx), nullptr, never_raised_flag());
  if (!installed) return mapped(std::move(installed.error()));
  return {};
}

JobResult run_package_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                       const std::filesystem::path& package) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  auto install = core::current_game_install(*services.ports.repo);
  if (!install) return mapped(std::move(install.error()));
  core_types::CancelFlag cancel{false};
  auto outcome = core::install_package_file(*services.install, install->id, package, JobProgressSink(ctx), cancel);
  if (!outcome) return mapped(std::move(outcome.error()));
  if (std::holds_alternative<core::WizardSession>(*outcome)) {
    return std::unexpected(AppError{ErrorCode::ArchiveInvalid, std::string(kNoManifestInPackage), std::nullopt});
  }
  return {};
}

JobResult run_wizard_install_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx, const std::string& wizard_id,
                                      const std::vector<archive::RootMapping>& mapping, const std::string& name) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  core_types::CancelFlag cancel{false};
  auto installed = core::install_from_wizard(*wired->get().install, wizard_id, mapping, name, JobProgressSink(ctx), cancel);
  if (!installed) return mapped(std::move(installed.error()));
  return {};
}

JobResult run_updates_apply_blocking(const RealBackendHandle& backend, const JobContextHandle& ctx,
                                 const std::vector<manifest::RefParts>& refs, bool code_consent) {
  auto wired = backend->services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  auto install = core::current_game_install(*services.ports.repo);
  if (!install) return mapped(std::move(install.error()));
  auto applied = core::apply_mod_updates(*services.updates, install->id, refs, JobProgressSink(ctx), never_raised_flag(),
                                         code_consent, true);
  if (!applied) return mapped(std::move(applied.error()));
  return {};
}

asio::awaitable<JobResult> run_install_plan_job(std::string plan_id, bool code_consent, RealBackendHandle backend,
                                                JobContextHandle ctx) {
  auto work = run_blocking(std::move(backend), std::move(ctx),
                           [plan_id = std::move(plan_id), code_consent](const RealBackendHandle& b, const JobContextHandle& job) {
                             return run_install_plan_blocking(b, job, plan_id, code_consent);
                           });
  co_return co_await std::move(work);
}

asio::awaitable<JobResult> package_file_install_job(std::filesystem::path package, RealBackendHandle backend,
                                                    JobContextHandle ctx) {
  auto work = run_blocking(std::move(backend), std::move(ctx),
                           [package = std::move(package)](const RealBackendHandle& b, const JobContextHandle& job) {
                             return run_package_install_blocking(b, job, package);
                           });
  co_return co_await std::move(work);
}

asio::awaitable<JobResult> wizard_install_job(std::string wizard_id, std::vector<archive::RootMapping> mapping,
                                              std::string name, RealBackendHandle backend, JobContextHandle ctx) {
  auto work = run_blocking(std::move(backend), std::move(ctx),
                           [wizard_id = std::move(wizard_id), mapping = std::move(mapping), name = std::move(name)](
                               const RealBackendHandle& b, const JobContextHandle& job) {
                             return run_wizard_install_blocking(b, job, wizard_id, mapping, name);
                           });
  co_return co_await std::move(work);
}

asio::awaitable<JobResult> run_download_install_job(manifest::RefParts mod_ref, platform::Version version,
                                                    RealBackendHandle backend, JobContextHandle ctx) {
  auto work = run_blocking(std::move(backend), std::move(ctx),
                           [mod_ref = std::move(mod_ref), version = std::move(version)](const RealBackendHandle& b,
                                                                                        const JobContextHandle& job) {
                             return run_download_install_blocking(b, job, mod_ref, version);
                           });
  co_return co_await std::move(work);
}

asio::awaitable<JobResult> run_update_job(std::vector<manifest::RefParts> refs, bool code_consent, RealBackendHandle backend,
                                          JobContextHandle ctx) {
  auto work = run_blocking(std::move(backend), std::move(ctx),
                           [refs = std::move(refs), code_consent](const RealBackendHandle& b, const JobContextHandle& job) {
                             return run_updates_apply_blocking(b, job, refs, code_consent);
                           });
  co_return co_await std::move(work);
}

asio::awaitable<JobResult> finished_install_job(RealBackendHandle /*backend*/, JobContextHandle ctx) {
  emit_job_progress(*ctx, 1, 1, "Installed");
  co_return JobResult{};
}

std::string start_install_plan_job(const RealBackendHandle& backend, std::string plan_id, bool code_consent) {
  return spawn_job(backend, JobKind::install,
                   [plan_id = std::move(plan_id), code_consent](RealBackendHandle b, JobContextHandle ctx) {
                     return run_install_plan_job(plan_id, code_consent, std::move(b), std::move(ctx));
                   });
}

std::string start_download_install_job(const RealBackendHandle& backend, manifest::RefParts mod_ref,
                                       platform::Version version) {
  return spawn_job(backend, JobKind::install,
                   [mod_ref = std::move(mod_ref), version = std::move(version)](RealBackendHandle b, JobContextHandle ctx) {
                     return run_download_install_job(mod_ref, version, std::move(b), std::move(ctx));
                   });
}

std::string start_install_job(const RealBackendHandle& backend, std::filesystem::path package) {
  return spawn_job(backend, JobKind::install, [package = std::move(package)](RealBackendHandle b, JobContextHandle ctx) {
    return package_file_install_job(package, std::move(b), std::move(ctx));
  });
}

std::string start_wizard_install_job(const RealBackendHandle& backend, std::string wizard_id,
                                     std::vector<archive::RootMapping> mapping, std::string name) {
  return spawn_job(backend, JobKind::install,
                   [wizard_id = std::move(wizard_id), mapping = std::move(mapping), name = std::move(name)](
                       RealBackendHandle b, JobContextHandle ctx) {
                     return wizard_install_job(wizard_id, mapping, name, std::move(b), std::move(ctx));
                   });
}

std::string start_updates_apply_job(const RealBackendHandle& backend, std::vector<manifest::RefParts> refs,
                                    bool code_consent) {
  // The id is the job runner's, as every job's: "job_" and the UUID's 32 hexadecimal digits
  // without hyphens. The update command's own account gives its job id as the hyphenated UUID
  // text; the runner, which makes the ids of all jobs alike, is followed.
  return spawn_job(backend, JobKind::update,
                   [refs = std::move(refs), code_consent](RealBackendHandle b, JobContextHandle ctx) {
                     return run_update_job(refs, code_consent, std::move(b), std::move(ctx));
                   });
}

std::string start_installed_notice_job(const RealBackendHandle& backend) {
  return spawn_job(backend, JobKind::install, finished_install_job);
}

}  // namespace qv::backend
