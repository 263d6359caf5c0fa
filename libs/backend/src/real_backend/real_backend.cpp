#include "qv/backend/real_backend/real_backend.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/settings/settings_patch.hpp"
#include "qv/backend/settings/settings_store.hpp"
#include "qv/backend/settings/settings_value.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/install/download_queue.hpp"
#include "qv/core/updates/update_settings.hpp"
#include "qv/platform/log.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/game_crash_upload.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/diagnostics/wake_signal.hpp"

namespace qv::backend {

namespace {

bool counts_as_signed_in(const core::SessionState& state) {
  return std::holds_alternative<core::session_state::SignedIn>(state) ||
         std::holds_alternative<core::session_state::OfflineGrace>(state);
}

// Why a command needs a sign-in. Signed out because the stored sign-in could not be read at start,
// the player reads why (a locked keyring, say) rather than a plain request to sign in; while it is
// still being read (the keyring's prompt for its password may be open), that it is: a request to
// sign in would be wrong for a player whose sign-in is on its way. (Only the desktop's keyring
// holds the start's read back like this or refuses it; README, "On Linux".)
std::string signed_out_text(bool restore_running, const std::optional<core_types::CoreError>& restore_failure) {
  if (restore_running) return std::string(kSignInStillRead);
  if (!restore_failure) return "Sign in to Quorvel to do this.";
  if (const auto* denied = restore_failure->get_if<core_types::error_kind::PermissionDenied>()) return denied->message;
  std::string cause = restore_failure->message();
  if (const auto* internal = restore_failure->get_if<core_types::error_kind::Internal>()) {
    cause = internal->message;
    if (cause.starts_with("credential store: ")) cause.erase(0, std::string_view("credential store: ").size());
  }
  return fmt::format("Quorvel couldn't read your sign-in from the keyring ({}), so you are signed out. Sign in "
                     "again to do this.",
                     cause);
}

// The settings' mode as the core's automatic-update mode.
core_types::AutoUpdateMode core_update_mode(ModUpdatesMode mode) {
  switch (mode) {
    case ModUpdatesMode::auto_: return core_types::AutoUpdateMode::Auto;
    case ModUpdatesMode::notify: return core_types::AutoUpdateMode::Notify;
    case ModUpdatesMode::off: return core_types::AutoUpdateMode::Off;
  }
  return core_types::AutoUpdateMode::Notify;
}

}  // namespace

RealBackend::RealBackend(shell_core::StartupConfig config, std::optional<std::filesystem::path> staging_root_override,
                         LibraryState library, std::shared_ptr<UiEventSink> events)
    : config_(std::move(config)),
      staging_root_override_(std::move(staging_root_override)),
      library_(std::move(library)),
      events_(std::move(events)),
      game_crash_upload_signal_(std::make_shared<diagnostics::WakeSignal>()),
      usage_upload_signal_(std::make_shared<diagnostics::WakeSignal>()) {}

std::expected<std::reference_wrapper<const WiredServices>, AppError> RealBackend::services() const {
  if (const auto* failure = std::get_if<LibraryFailure>(&library_)) {
    return std::unexpected(
        AppError{ErrorCode::Internal, fmt::format("The app couldn't open its library: {}", failure->cause), {}});
  }
  return std::cref(std::get<WiredServices>(library_));
}

std::expected<void, AppError> RealBackend::check_reset_allowed() const {
  // Only a library.db that failed to open is reset: a start that failed for another reason (an API
  // address, the installation id, an HTTP client) would otherwise set a sound library aside and
  // come back with the same failure. Not for a data folder other users can change either: nothing
  // there is touched, and the screen says what to do.
  const LibraryFailure* failure = library_failure();
  if (failure != nullptr && failure->reason == RecoveryReason::unsafe_data_folder) {
    return std::unexpected(AppError{ErrorCode::Validation, failure->cause, {}});
  }
  if (failure == nullptr || !failure->store_failure) {
    return std::unexpected(AppError{ErrorCode::Validation, std::string(kResetOnlyInRecovery), {}});
  }
  return {};
}

std::expected<void, AppError> RealBackend::require_signed_in() const {
  auto wired = services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const auto& auth = wired->get().auth;
  if (counts_as_signed_in(auth->enforce_limits())) return {};
  return std::unexpected(AppError{ErrorCode::NotSignedIn, signed_out_text(auth->restore_running(), auth->restore_failure()), {}});
}

void RealBackend::apply_reporting_consent(const Settings& settings) const {
  diagnostics::set_crash_reports_enabled(settings.crash_reports);
  auto wired = services();
  if (!wired) return;
  if (const auto& telemetry = wired->get().telemetry) telemetry->set_enabled(settings.telemetry);
}

std::optional<GameCrashConsent> RealBackend::game_crash_consent() const {
  auto account = session_account_id();
  if (!account) return std::nullopt;
  auto consent = diagnostics::read_game_crash_setting(*services()->get().ports.repo, *account);
  if (!consent) return std::nullopt;
  return GameCrashConsent{std::move(consent->account_id), std::move(consent->revision)};
}

std::optional<std::string> RealBackend::session_account_id() const {
  auto wired = services();
  if (!wired || !wired->get().auth) return std::nullopt;
  const core::SessionState state = wired->get().auth->state();
  if (!counts_as_signed_in(state)) return std::nullopt;
  auto user = core::user_of_state(state);
  if (!user) return std::nullopt;
  return user->id;
}

std::expected<Settings, AppError> RealBackend::load_settings() const {
  auto wired = services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  auto settings = read_settings_record(*wired->get().ports.repo, session_account_id());
  if (!settings) return std::unexpected(AppError::from_core_error(std::move(settings.error())));
  return *settings;
}

std::expected<bool, AppError> RealBackend::store_mature_setting(bool show_nsfw) const {
  auto wired = services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const auto account = session_account_id();
  bool written = false;
  std::optional<AppError> refused;
  // Read and written in one transaction, so that a settings change made meanwhile is kept.
  auto stored = wired->get().ports.repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    auto settings = read_settings_record(tx, account);
    if (!settings) return std::unexpected(std::move(settings.error()));
    if (settings->show_nsfw == show_nsfw) return {};
    SettingsPatch patch;
    patch.show_nsfw = show_nsfw;
    auto patched = settings->apply_patch(patch);
    if (!patched) {
      refused = std::move(patched.error());
      return {};
    }
    if (auto put = tx.put_setting(kSettingsKey, patched->to_value()); !put) return put;
    written = true;
    return {};
  });
  if (!stored) return std::unexpected(AppError::from_core_error(std::move(stored.error())));
  if (refused) return std::unexpected(std::move(*refused));
  return written;
}

std::expected<CompatContext, AppError> RealBackend::compat_context() const {
  auto wired = services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  return CompatContext{wired->get().ports, wired->get().auth};
}

void push_instant_now(std::vector<InstantMark>& marks) {
  marks.push_back(InstantMark{1, std::chrono::steady_clock::now()});
}

void RealBackend::store_update_default(const Settings& settings) const {
  auto wired = services();
  if (!wired) return;
  if (auto stored = core::store_auto_update_mode(*wired->get().ports.repo, core_update_mode(settings.mod_updates)); !stored) {
    platform::log_warn("qv_app::backend::real",
                       fmt::format("could not store the mod update default: {}", stored.error().message()));
  }
}

std::optional<std::string> RealBackend::busy_reason(std::uint32_t tolerated) const {
  if (!require_supported_app_version()) return "the app is read-only until it is updated";
  if (!require_signed_in()) return "signed out";
  if (running_jobs.load() > tolerated) return "a deploy, install or update is running";
  for (const auto& entry : services()->get().ports.downloads->list()) {
    switch (entry.state) {
      case core_types::DownloadState::Queued:
      case core_types::DownloadState::Downloading:
      case core_types::DownloadState::Verifying:
      case core_types::DownloadState::Installing: return "downloads are running";
      default: break;
    }
  }
  return std::nullopt;
}

void RealBackend::add_auth_change_task(AuthChangeTask task) {
  std::lock_guard lock(auth_tasks_mutex_);
  auth_tasks_.push_back(std::move(task));
}

void RealBackend::on_auth_state_changed() {
  std::vector<AuthChangeTask> tasks;
  {
    std::lock_guard lock(auth_tasks_mutex_);
    tasks = auth_tasks_;
  }
  game_crash_upload_signal_->raise();
  auto self = shared_from_this();
  for (const auto& task : tasks) {
    if (task) task(self);
  }
}

}  // namespace qv::backend
