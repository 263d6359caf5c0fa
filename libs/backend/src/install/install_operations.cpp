#include "qv/backend/real_backend/real_backend.hpp"

// The install operations of the real backend: planning one catalogue mod and executing a plan, a
// package file or plain archive picked on disk, the install wizard's commit, and the mod loaders
// of the current install with the planning of a loader's install. Each passes the account guard,
// does its library and file work on the blocking pool, and leaves long work to an install job
// that answers its id at once.
#include <fmt/format.h>

#include <filesystem>
#include <utility>
#include <variant>

#include "qv/backend/install/install_file_outcome.hpp"
#include "qv/backend/install/install_jobs.hpp"
#include "qv/backend/install/install_plan_json.hpp"
#include "qv/backend/install/loader_install.hpp"
#include "qv/backend/install/loader_status.hpp"
#include "qv/backend/install/wizard_session.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/real_backend/library_work.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/core/deploy/loader_list.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

namespace fs = std::filesystem;

std::unexpected<AppError> install_error(core_types::CoreError error) {
  return std::unexpected(AppError::from_core_error(std::move(error)));
}

// Runs `work(services)` over the open library with its install service on the blocking pool.
template <class T, class Work>
asio::awaitable<std::expected<T, AppError>> install_step(std::shared_ptr<RealBackend> backend, Work work) {
  return run_library_work<T>(std::move(backend), [work = std::move(work)](const WiredServices& services) mutable
                                                     -> std::expected<T, AppError> {
    return work(services);
  });
}

std::expected<std::optional<platform::Version>, AppError> parse_plan_version(const std::optional<std::string>& text) {
  if (!text) return std::optional<platform::Version>{};
  auto version = platform::Version::parse(platform::trim(*text));
  if (!version) {
    return std::unexpected(AppError{ErrorCode::Validation, fmt::format("\"{}\" isn't a version number.", *text), std::nullopt});
  }
  return std::optional<platform::Version>(std::move(*version));
}

// A ".qorv" file name (the dot not the name's first character) is a package without looking inside.
bool named_as_package(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (extension.size() != 4) return false;
  constexpr std::string_view kPackage = "qorv";
  for (std::size_t i = 0; i < kPackage.size(); ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPackage[i]) return false;
  }
  return true;
}

// True for a package (install it as a job), false for a plain archive. Only lists the archive.
std::expected<bool, AppError> probe_package_file_blocking(const WiredServices& services, const fs::path& path) {
  auto install = core::current_game_install(*services.ports.repo);
  if (!install) return install_error(std::move(install.error()));
  if (named_as_package(path)) return true;
  auto listing = services.ports.archive->list_tree(path);
  if (!listing) return install_error(std::move(listing.error()));
  return listing->has_manifest;
}

// A plain archive opens a wizard; one that gained a manifest since the probe installs here.
std::expected<core::LocalInstallOutcome, AppError> install_file_without_job_blocking(const WiredServices& services,
                                                                                    const fs::path& path) {
  auto install = core::current_game_install(*services.ports.repo);
  if (!install) return install_error(std::move(install.error()));
  core_types::CancelFlag never{false};
  auto outcome = core::install_package_file(*services.install, install->id, path, core::ProgressSink(), never);
  if (!outcome) return install_error(std::move(outcome.error()));
  return std::move(*outcome);
}

std::expected<std::vector<LoaderStatus>, AppError> list_loaders_blocking(const WiredServices& services) {
  auto install = core::current_game_install(*services.ports.repo);
  if (!install) return install_error(std::move(install.error()));
  auto rows = core::build_loader_list(services.ports, install->id);
  if (!rows) return install_error(std::move(rows.error()));
  return reshape_loader_statuses(*rows);
}

}  // namespace

AsyncResult<InstallPlan> RealBackend::install_plan(std::string mod_ref, std::optional<std::string> version) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  auto wanted = parse_plan_version(version);
  if (!wanted) co_return std::unexpected(std::move(wanted.error()));
  auto step = install_step<core::InstallPlan>(
      shared_from_this(), [r = std::move(*ref), v = std::move(*wanted)](const WiredServices& services)
                              -> std::expected<core::InstallPlan, AppError> {
        auto install = core::current_game_install(*services.ports.repo);
        if (!install) return install_error(std::move(install.error()));
        auto plan = services.install->plan_install(install->id, r, v);
        if (!plan) return install_error(std::move(plan.error()));
        return std::move(*plan);
      });
  auto plan = co_await std::move(step);
  if (!plan) co_return std::unexpected(std::move(plan.error()));
  co_return reshape_install_plan(*plan);
}

AsyncResult<JobStarted> RealBackend::install_execute(std::string plan_id, bool code_consent) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  // The plan is looked up by the job: an unknown id still starts one, which ends with NOT_FOUND.
  co_return JobStarted{start_install_plan_job(shared_from_this(), std::move(plan_id), code_consent)};
}

AsyncResult<InstallFileOutcome> RealBackend::install_file(std::string path) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  const fs::path file(std::string(platform::trim(path)));
  // Only a regular file (links followed): a folder, a FIFO, a socket or a device is not a package
  // and reading one could block for good.
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::is_regular_file(status)) {
    co_return std::unexpected(AppError{ErrorCode::NotFound, fmt::format("File not found: {}", file.string()), std::nullopt});
  }

  auto probe = install_step<bool>(shared_from_this(), [file](const WiredServices& services) {
    return probe_package_file_blocking(services, file);
  });
  auto is_package = co_await std::move(probe);
  if (!is_package) co_return std::unexpected(std::move(is_package.error()));
  if (*is_package) co_return InstallFileOutcome(JobStarted{start_install_job(shared_from_this(), file)});

  auto opened = install_step<core::LocalInstallOutcome>(shared_from_this(), [file](const WiredServices& services) {
    return install_file_without_job_blocking(services, file);
  });
  auto outcome = co_await std::move(opened);
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  if (std::holds_alternative<core_types::StoredVersion>(*outcome)) {
    // Installed at once: the page follows it like any other install, through a finished job.
    co_return InstallFileOutcome(JobStarted{start_installed_notice_job(shared_from_this())});
  }
  auto session = reshape_wizard_session(std::get<core::WizardSession>(*outcome));
  if (!session) co_return std::unexpected(std::move(session.error()));
  co_return InstallFileOutcome(std::move(*session));
}

AsyncResult<JobStarted> RealBackend::wizard_commit(std::string wizard_id, std::vector<archive::RootMapping> mapping,
                                                   std::string name) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  // The session, the mapping and the name are the job's to check: its failures end the job.
  co_return JobStarted{
      start_wizard_install_job(shared_from_this(), std::move(wizard_id), std::move(mapping), std::move(name))};
}

AsyncResult<std::vector<LoaderStatus>> RealBackend::loaders_list() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto step = install_step<std::vector<LoaderStatus>>(shared_from_this(), list_loaders_blocking);
  auto rows = co_await std::move(step);
  // Without any install there is nothing to show: the step fails with GAME_NOT_FOUND, and this
  // operation answers an empty list in its place (the mods page then shows no loader banner).
  if (!rows && rows.error().code == ErrorCode::GameNotFound) co_return std::vector<LoaderStatus>{};
  co_return rows;
}

AsyncResult<InstallPlan> RealBackend::loader_install(std::string id) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto step = install_step<core::InstallPlan>(shared_from_this(), [id = std::move(id)](const WiredServices& services)
                                                                      -> std::expected<core::InstallPlan, AppError> {
    auto install = core::current_game_install(*services.ports.repo);
    if (!install) return install_error(std::move(install.error()));
    return plan_loader_install_blocking(services, install->id, id);
  });
  auto plan = co_await std::move(step);
  if (!plan) co_return std::unexpected(std::move(plan.error()));
  co_return reshape_install_plan(*plan);
}

}  // namespace qv::backend
