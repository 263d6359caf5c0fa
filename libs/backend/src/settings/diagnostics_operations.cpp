#include "qv/backend/real_backend/real_backend.hpp"

// The diagnostics of the real backend: the library summary that goes into the diagnostics
// bundle (never a failure: recovery mode and failed reads become the summary's "error"), and the
// sharing of the support logs with the web service for the signed-in account.
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/real_backend/backend_step.hpp"
#include "qv/backend/shared/diagnostics_errors.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/session_state.hpp"
#include "qv/core_types/library/build_version.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/diagnostics_export.hpp"
#include "qv/diagnostics/diagnostics_share.hpp"
#include "qv/diagnostics/report_folders.hpp"
#include "qv/diagnostics/support_logs.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/gsd/service.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/time.hpp"
#include "qv/shell_core/startup_config.hpp"
#include "qv/store/library_db.hpp"

namespace qv::backend {

namespace {

diagnostics::SummaryInstall summary_install(const core_types::StoredInstall& install) {
  diagnostics::SummaryInstall out;
  out.store = std::string(json::name_of(install.store));
  core_types::GameBuildState build;
  build.status = install.build_status;
  if (install.build_version) build.version = core_types::build_version_text(install.build_version->components());
  out.build = game_build_to_json(build);
  out.deploy_method = std::string(json::name_of(install.method_preference));
  out.active = install.is_active;
  return out;
}

// Each member from its own source; a source that cannot be read gives its empty value.
std::expected<json::JsonValue, AppError> build_library_summary(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return diagnostics::library_summary_error(wired.error().message);
  const WiredServices& services = wired->get();
  diagnostics::LibrarySummaryFacts facts;
  if (services.ports.repo) {
    auto installs = services.ports.repo->list_installs();
    if (installs) {
      for (const auto& install : *installs) {
        auto mods = services.ports.repo->list_mods(install.id);
        if (mods) facts.mods += mods->size();
        facts.installs.push_back(summary_install(install));
      }
    }
  }
  if (services.library) {
    if (auto version = services.library->schema_version()) facts.database = *version;
  }
  if (services.definitions) {
    if (auto active = gsd::gsd_snapshot(*services.definitions)) facts.gsd_revision = active->definition.revision;
  }
  facts.api_origin = backend.config().api_base_url;
  facts.auth = services.auth ? std::string(core::session_state_name(services.auth->state())) : "signedOut";
  if (services.ports.downloads) facts.downloads = services.ports.downloads->list().size();
  facts.busy_jobs = backend.running_jobs.load();
  // A folder another user could change counts as one that cannot be listed: 0, and nothing logged,
  // as the archive leaves its reports out.
  const auto crash_folder = backend.config().data_dir / "crash-reports";
  facts.crash_reports = diagnostics::unsafe_report_folder(crash_folder) ? 0 : diagnostics::list_crash_reports(crash_folder).size();
  if (services.telemetry) {
    facts.telemetry_on = services.telemetry->is_enabled();
    facts.queued = services.telemetry->queued_count();
  }
  facts.crash_reports_on = diagnostics::crash_reports_enabled();
  return diagnostics::library_summary_json(facts);
}

// The library's game installs as the bundle reads them; a failed listing ends the share.
std::expected<std::vector<diagnostics::BundleInstall>, AppError> bundle_installs_blocking(const RealBackend& backend) {
  std::vector<diagnostics::BundleInstall> installs;
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  if (!wired->get().ports.repo) return installs;
  auto listed = wired->get().ports.repo->list_installs();
  if (!listed) return std::unexpected(AppError::from_core_error(std::move(listed.error())));
  for (const auto& install : *listed) installs.push_back(diagnostics::bundle_install_from(install));
  return installs;
}

}  // namespace

AsyncResult<json::JsonValue> RealBackend::diagnostics_export() {
  auto step = run_backend_step(shared_from_this(), build_library_summary);
  auto summary = co_await std::move(step);
  if (!summary) co_return diagnostics::library_summary_error(summary.error().message);
  co_return std::move(*summary);
}

AsyncResult<std::string> RealBackend::diagnostics_share() {
  auto wired = services();
  // The sign-in state is read once, as a copy: the account of a signed-in state is the one the logs
  // go to. A backend wired without its service client has no one to send them to.
  std::optional<std::string> account_id;
  if (wired && wired->get().auth && wired->get().platform) {
    const core::SessionState state = wired->get().auth->state();
    if (const auto* signed_in = std::get_if<core::session_state::SignedIn>(&state)) account_id = signed_in->user.id;
  }
  const std::optional<std::string> library_error =
      wired ? std::nullopt : std::optional<std::string>(library_failure() ? library_failure()->cause : wired.error().message);
  if (auto refused = diagnostics::diagnostics_share_precheck(library_error, account_id.has_value())) {
    co_return std::unexpected(app_error_from_diagnostics(*refused));
  }
  const WiredServices& services = wired->get();
  const std::string install_id = services.install_id;
  const net::ApiClient client = services.platform->client();
  shell_core::StartupConfig startup = shell_core::clone_startup_config(config());

  // Two blocking steps, one after the other: the game installs, then the bundle built from them.
  auto listing = run_backend_step(shared_from_this(), bundle_installs_blocking);
  auto installs = co_await std::move(listing);
  if (!installs) co_return std::unexpected(std::move(installs.error()));
  auto collecting = run_backend_step(
      shared_from_this(),
      [startup, installs = std::move(*installs)](
          const RealBackend&) -> std::expected<std::vector<diagnostics::SupportLogEntry>, AppError> {
        auto logs = diagnostics::collect_support_logs(startup.data_dir, startup.logs_dir, installs);
        if (!logs) return std::unexpected(app_error_from_diagnostics(logs.error()));
        return std::move(*logs);
      });
  auto logs = co_await std::move(collecting);
  if (!logs) co_return std::unexpected(std::move(logs.error()));

  diagnostics::DiagnosticsShareRequest request{*account_id, startup.app_version, install_id, std::move(*logs),
                                               platform::now()};
  auto sending = diagnostics::send_diagnostics_share(client, std::move(request));
  auto id = co_await std::move(sending);
  if (!id) co_return std::unexpected(app_error_from_diagnostics(id.error()));
  co_return std::move(*id);
}

}  // namespace qv::backend
