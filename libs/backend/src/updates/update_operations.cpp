#include "qv/core/library/transaction_runner.hpp"

#include "qv/backend/real_backend/real_backend.hpp"

// The update operations of the real backend: the update check (which may start the automatic
// update in the background), applying updates as a job, rolling a mod back, the report of the last
// automatic update run, the revoked versions and their notices, and the game support definition's
// demand for a newer program.

#include <algorithm>
#include <limits>
#include <utility>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/install/install_jobs.hpp"
#include "qv/backend/library_records/mod_update.hpp"
#include "qv/backend/library_records/revoked_mod.hpp"
#include "qv/backend/real_backend/backend_step.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/backend/tasks/auto_update_task.hpp"
#include "qv/backend/updates/update_steps.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/updates/mod_rollback.hpp"
#include "qv/core/updates/revocation_notices.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/core/updates/update_settings.hpp"
#include "qv/gsd/service.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {
namespace {

template <class T>
std::expected<T, AppError> core_mapped(core_types::CoreResult<T> result) {
  if (!result) return std::unexpected(AppError::from_core_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The check on the blocking pool, for the selected install: the core asks the web service and
// answers from the stored candidates. The start always wires the update service.
std::expected<std::vector<core::ModUpdate>, AppError> check_updates_blocking(const core_types::StoredInstall& install,
                                                                            const std::shared_ptr<core::UpdateService>& updates) {
  return core_mapped(core::check_mod_updates(*updates, install.id));
}

std::expected<void, AppError> rollback_blocking(const RealBackend& backend, const manifest::RefParts& mod_ref) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const core::CorePorts& ports = wired->get().ports;
  auto install = core_mapped(core::current_game_install(*ports.repo));
  if (!install) return std::unexpected(std::move(install.error()));
  auto rolled = core_mapped(core::rollback_mod_version(ports, install->id, mod_ref));
  if (!rolled) return std::unexpected(std::move(rolled.error()));
  return {};
}

// The open library's repository, for the steps that only need it.
std::expected<std::shared_ptr<core_types::LibraryRepo>, AppError> open_repo(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  return wired->get().ports.repo;
}

}  // namespace

std::expected<std::vector<core::RevokedModView>, AppError> list_revocations_blocking(const core::CorePorts& ports) {
  core_types::LibraryRepo& repo = *ports.repo;
  auto install = core_mapped(core::current_game_install(repo));
  if (!install) return std::unexpected(std::move(install.error()));
  auto in_force = core_mapped(core::list_revoked_mods(repo, install->id));
  if (!in_force) return std::unexpected(std::move(in_force.error()));
  auto reinstated = core_mapped(core::list_reinstated_versions(ports, install->id));
  if (!reinstated) return std::unexpected(std::move(reinstated.error()));
  std::vector<core::RevokedModView> rows = std::move(*in_force);
  for (auto& row : *reinstated) rows.push_back(std::move(row));
  return rows;
}

std::expected<void, AppError> dismiss_revocation_notices_blocking(core_types::LibraryRepo& repo,
                                                                 const std::vector<std::string>& version_ids) {
  auto install = core_mapped(core::current_game_install(repo));
  if (!install) return std::unexpected(std::move(install.error()));
  std::vector<std::string> ids;
  ids.reserve(version_ids.size());
  for (const auto& id : version_ids) ids.emplace_back(platform::trim(id));
  // The notices are read and written back in one transaction: the revocation check stores new
  // notices from its own task, and one it stored between the read and the write would be lost.
  return core_mapped(repo.transaction([&](core_types::LibraryRepo& tx) {
    return core::dismiss_revocation_notices(tx, install->id, ids);
  }));
}

std::expected<std::optional<AutoUpdateReport>, AppError> read_auto_update_report_blocking(core_types::LibraryRepo& repo) {
  auto stored = core_mapped(core::read_auto_update_report(repo));
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::optional<AutoUpdateReport>{};
  auto report = reshape_auto_update_report(**stored);
  if (!report) return std::unexpected(std::move(report.error()));
  return std::optional<AutoUpdateReport>(std::move(*report));
}

AsyncResult<std::vector<ModUpdate>> RealBackend::updates_check() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto wired = services();
  if (!wired) co_return std::unexpected(std::move(wired.error()));
  // Without any game install nothing is asked and nothing stored.
  auto install = core::current_game_install(*wired->get().ports.repo);
  if (!install && std::holds_alternative<core_types::error_kind::GameNotFound>(install.error().kind())) {
    co_return std::vector<ModUpdate>{};
  }
  if (!install) co_return std::unexpected(AppError::from_core_error(std::move(install.error())));
  auto self = shared_from_this();
  auto pending = run_backend_step(self, [install = std::move(*install), services = wired->get().updates](const RealBackend&) {
    return check_updates_blocking(install, services);
  });
  auto checked = co_await std::move(pending);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  const auto& updates = *checked;
  const bool any_auto = std::any_of(updates.begin(), updates.end(),
                                    [](const core::ModUpdate& u) { return u.policy == core_types::UpdatePolicy::Auto; });
  if (any_auto && runtime() != nullptr) {
    platform::spawn_detached(runtime()->executor(), "automatic mod update", run_auto_update_check(self, false, AutoUpdateHooks{}));
  }
  co_return reshape_mod_updates(updates);
}

AsyncResult<JobStarted> RealBackend::updates_apply(std::vector<std::string> refs, bool code_consent) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto parsed = parse_mod_refs(refs);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  auto wired = services();
  if (!wired) co_return std::unexpected(std::move(wired.error()));
  // Only that an install exists is tested here; the job looks it up again.
  auto install = core::current_game_install(*wired->get().ports.repo);
  if (!install) co_return std::unexpected(AppError::from_core_error(std::move(install.error())));
  co_return JobStarted{start_updates_apply_job(shared_from_this(), std::move(*parsed), code_consent)};
}

AsyncResult<void> RealBackend::mod_rollback(std::string mod_ref) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto ref = parse_mod_ref(mod_ref);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  auto pending = run_backend_step(shared_from_this(), [r = std::move(*ref)](const RealBackend& backend) {
    return rollback_blocking(backend, r);
  });
  auto rolled = co_await std::move(pending);
  if (!rolled) co_return std::unexpected(std::move(rolled.error()));
  schedule_auto_deploy();
  co_return std::expected<void, AppError>{};
}

AsyncResult<std::optional<AutoUpdateReport>> RealBackend::updates_auto_report() {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto pending = run_backend_step(shared_from_this(),
                                  [](const RealBackend& backend) -> std::expected<std::optional<AutoUpdateReport>, AppError> {
                                    auto repo = open_repo(backend);
                                    if (!repo) return std::unexpected(std::move(repo.error()));
                                    return read_auto_update_report_blocking(**repo);
                                  });
  auto report = co_await std::move(pending);
  co_return report;
}

AsyncResult<std::vector<RevokedMod>> RealBackend::revocations_list() {
  // Stored data only: no account is needed, only the open library.
  if (auto wired = services(); !wired) co_return std::unexpected(std::move(wired.error()));
  auto pending = run_backend_step(shared_from_this(),
                                  [](const RealBackend& backend) -> std::expected<std::vector<core::RevokedModView>, AppError> {
                                    auto wired = backend.services();
                                    if (!wired) return std::unexpected(std::move(wired.error()));
                                    return list_revocations_blocking(wired->get().ports);
                                  });
  auto rows = co_await std::move(pending);
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  co_return reshape_revoked_mods(*rows);
}

AsyncResult<void> RealBackend::revocations_dismiss(std::vector<std::string> version_ids) {
  if (auto wired = services(); !wired) co_return std::unexpected(std::move(wired.error()));
  auto pending = run_backend_step(shared_from_this(),
                                  [ids = std::move(version_ids)](const RealBackend& backend) -> std::expected<void, AppError> {
                                    auto repo = open_repo(backend);
                                    if (!repo) return std::unexpected(std::move(repo.error()));
                                    return dismiss_revocation_notices_blocking(**repo, ids);
                                  });
  auto dismissed = co_await std::move(pending);
  co_return dismissed;
}

Async<std::optional<std::string>> RealBackend::app_update_status() {
  // In recovery mode the definition service does not run.
  auto wired = services();
  if (!wired) co_return std::nullopt;
  co_return wired->get().definitions->requires_app();
}

}  // namespace qv::backend
