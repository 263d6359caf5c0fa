#include "qv/backend/settings/settings_patch.hpp"

#include "qv/backend/real_backend/real_backend.hpp"

// The settings operations of the real backend: reading the settings with the library's own count
// of kept versions, and a change of them: the mature-content switch settled with the account
// first, then the check, the store (read, merge and write in one library transaction, with the
// account's consent to game crash reports) and the new limits and switches put to work at once.
#include <fmt/format.h>

#include <algorithm>

#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/settings/settings_store.hpp"
#include "qv/backend/settings/settings_value.hpp"
#include "qv/backend/tasks/mature_sync_task.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/net/sign_in/account_calls.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::backend {

namespace {

constexpr std::string_view kMatureOnOffline =
    "You're offline. Mature mods are turned on in your Quorvel account, so this needs a connection. Try again when "
    "you're online.";
constexpr std::string_view kMatureOnSignedOut =
    "Sign in to show mature mods: the setting is part of your Quorvel account.";

std::unexpected<AppError> settings_refused(ErrorCode code, std::string_view message) {
  return std::unexpected(AppError{code, std::string(message), std::nullopt});
}

std::unexpected<AppError> settings_no_runtime() {
  return settings_refused(ErrorCode::Internal, "The app's task runtime is not running.");
}

std::expected<void, AppError> store_mature_off_pending(const RealBackend& backend, bool pending) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  auto put = wired->get().ports.repo->put_setting(std::string(kMatureOffPendingKey), json::JsonValue(pending));
  if (!put) return std::unexpected(AppError::from_core_error(std::move(put.error())));
  return {};
}

// A switch-off that cannot reach the account now is flagged, and sent later by the background sync.
asio::awaitable<std::expected<bool, AppError>> mature_off_pending(RealBackendHandle backend) {
  auto store = run_blocking(*backend->runtime(), [backend] { return store_mature_off_pending(*backend, true); });
  auto stored = co_await std::move(store);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return false;
}

// The mature-content switch settled with the account before the change is stored: the value to
// store, or the refusal.
asio::awaitable<std::expected<bool, AppError>> settle_mature_switch(RealBackendHandle backend, bool wanted) {
  platform::Runtime& runtime = *backend->runtime();
  auto wired = backend->services();
  if (!wired) co_return std::unexpected(std::move(wired.error()));
  const WiredServices& services = wired->get();
  const core::SessionState state = services.auth ? services.auth->state() : core::SessionState{};
  if (std::holds_alternative<core::session_state::SignedIn>(state)) {
    if (!services.platform) co_return settings_refused(ErrorCode::Internal, "The web API client is not running.");
    auto sending = services.platform->client().patch_account_settings(wanted);
    auto answer = co_await std::move(sending);
    if (answer) {
      auto store = run_blocking(runtime, [backend] { return store_mature_off_pending(*backend, false); });
      auto stored = co_await std::move(store);
      if (!stored) co_return std::unexpected(std::move(stored.error()));
      co_return answer->show_nsfw;
    }
    if (!answer.error().is<net::net_error::Unreachable>()) {
      co_return std::unexpected(AppError::from_core_error(net::core_error_from_net(std::move(answer.error()))));
    }
    if (wanted) co_return settings_refused(ErrorCode::Offline, kMatureOnOffline);
    auto pending = mature_off_pending(backend);
    auto result = co_await std::move(pending);
    co_return result;
  }
  if (std::holds_alternative<core::session_state::OfflineGrace>(state)) {
    if (wanted) co_return settings_refused(ErrorCode::Offline, kMatureOnOffline);
    auto pending = mature_off_pending(backend);
    auto result = co_await std::move(pending);
    co_return result;
  }
  if (wanted) co_return settings_refused(ErrorCode::NotSignedIn, kMatureOnSignedOut);
  co_return false;
}

// The library's own count of kept versions ("library.keepPreviousVersions"), as the library
// service reads it.
std::expected<std::uint64_t, AppError> library_kept_versions(const WiredServices& services) {
  auto kept = services.library_service->keep_previous_versions();
  if (!kept) return std::unexpected(AppError::from_core_error(std::move(kept.error())));
  return *kept;
}

// The download and upload limits and the reporting switches of the new settings, at once.
void put_settings_to_work(const RealBackend& backend, const WiredServices& services, const Settings& settings) {
  const auto bytes_per_second = [](const std::optional<std::uint32_t>& kbps) -> std::optional<std::uint64_t> {
    if (!kbps || *kbps == 0) return std::nullopt;
    return std::uint64_t{*kbps} * 1024;
  };
  if (services.downloads) {
    services.downloads->set_limits(std::clamp<std::uint32_t>(settings.download_concurrency, 1, 8),
                                   bytes_per_second(settings.download_bandwidth_kbps));
  }
  if (services.uploads && services.uploads->limiter()) {
    services.uploads->limiter()->set_rate(bytes_per_second(settings.upload_bandwidth_kbps));
  }
  backend.apply_reporting_consent(settings);
  backend.store_update_default(settings);
}

std::expected<Settings, AppError> settings_get_blocking(const RealBackend& backend) {
  auto settings = backend.load_settings();
  if (!settings) return settings;
  // The count the library keeps in force, not the copy in the record.
  auto kept = library_kept_versions(backend.services()->get());
  if (!kept) return std::unexpected(std::move(kept.error()));
  settings->keep_previous_versions = static_cast<std::uint8_t>(*kept);
  return settings;
}

std::expected<Settings, AppError> settings_set_blocking(const RealBackend& backend, const SettingsPatch& patch) {
  auto current = backend.load_settings();
  if (!current) return current;
  // The checks come first: a refused value is reported before a missing account.
  if (auto checked = current->apply_patch(patch); !checked) return checked;
  const WiredServices& services = backend.services()->get();
  core_types::LibraryRepo& repo = *services.ports.repo;
  const std::optional<std::string> account = backend.session_account_id();
  if (patch.game_crash_reports && !account) {
    return settings_refused(ErrorCode::NotSignedIn, "Sign in to Quorvel to do this.");
  }

  if (patch.keep_previous_versions) {
    auto kept = library_kept_versions(services);
    if (!kept) return std::unexpected(std::move(kept.error()));
    if (*kept != *patch.keep_previous_versions) {
      // Also deletes the staging folders of the versions no longer kept and reports the installs
      // that lost versions; stays when a later step fails.
      auto changed = services.library_service->set_keep_previous_versions(*patch.keep_previous_versions);
      if (!changed) return std::unexpected(AppError::from_core_error(std::move(changed.error())));
    }
  }

  // Read, merged and written in one transaction, so that two changes made at the same time both
  // stay.
  std::optional<Settings> merged;
  std::optional<AppError> refused;
  auto stored = repo.transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    auto latest = read_settings_record(tx, account);
    if (!latest) return std::unexpected(std::move(latest.error()));
    auto applied = latest->apply_patch(patch);
    if (!applied) {
      refused = std::move(applied.error());
      return std::unexpected(core_types::CoreError::validation(refused->message));
    }
    merged = std::move(*applied);
    return store_settings_with_consent(tx, merged->to_value(), account, patch.game_crash_reports);
  });
  if (refused) return std::unexpected(std::move(*refused));
  if (!stored) return std::unexpected(AppError::from_core_error(std::move(stored.error())));

  put_settings_to_work(backend, services, *merged);
  return std::move(*merged);
}

}  // namespace

AsyncResult<Settings> RealBackend::settings_get() {
  // Without a runtime (the guards' tests) the read runs here.
  if (runtime() == nullptr) co_return settings_get_blocking(*this);
  auto self = shared_from_this();
  auto step = run_blocking(*runtime(), [self] { return settings_get_blocking(*self); });
  auto settings = co_await std::move(step);
  co_return settings;
}

AsyncResult<Settings> RealBackend::settings_set(SettingsPatch patch) {
  if (auto wired = services(); !wired) co_return std::unexpected(std::move(wired.error()));
  if (runtime() == nullptr) co_return settings_no_runtime();
  auto self = shared_from_this();
  if (patch.show_nsfw) {
    auto settling = settle_mature_switch(self, *patch.show_nsfw);
    auto settled = co_await std::move(settling);
    if (!settled) co_return std::unexpected(std::move(settled.error()));
    patch.show_nsfw = *settled;
  }
  auto step = run_blocking(*runtime(), [self, patch = std::move(patch)] { return settings_set_blocking(*self, patch); });
  auto settings = co_await std::move(step);
  co_return settings;
}

}  // namespace qv::backend
