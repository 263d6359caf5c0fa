#pragma once
// The state of the real backend, shared by its operations, jobs and background tasks: the start-up
// configuration, the library state (every service wired over an open library, or the cause that
// keeps the program in recovery mode), and the guards every real operation begins with.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/backend/app_error.hpp"
#include "qv/backend/settings.hpp"
#include "qv/backend/ui_event_sink.hpp"
#include "qv/core/core_ports.hpp"
#include "qv/shell/startup_config.hpp"

namespace qv::store {
class LibraryDb;
}
namespace qv::core {
class AuthService;
class DeployService;
}
namespace qv::diagnostics {
class Telemetry;
}

namespace qv::backend {

class UiEventHub;

// Everything wired over the open library. The download queue is the ports' own (absent until the
// download manager is wired); the telemetry sender is absent until it is wired.
struct WiredServices {
  std::shared_ptr<store::LibraryDb> library;
  std::string install_id;
  core::CorePorts ports;
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<core::DeployService> deploy;
  std::shared_ptr<diagnostics::Telemetry> telemetry;
  std::shared_ptr<UiEventHub> hub;
};

// Recovery mode: why the library is not open.
struct LibraryFailure {
  std::string cause;           // "library.db: ..." or the wiring's own message
  bool store_failure = false;  // library.db itself failed to open: a reset may help
};

// The signed-in account's consent to game crash reports: its id and the consent text ("default"
// when the account never chose).
struct GameCrashConsent {
  std::string account_id;
  std::string consent;
  friend bool operator==(const GameCrashConsent&, const GameCrashConsent&) = default;
};

inline constexpr std::string_view kResetOnlyInRecovery = "The library can only be reset in recovery mode.";

class RealBackend : public std::enable_shared_from_this<RealBackend> {
 public:
  using LibraryState = std::variant<WiredServices, LibraryFailure>;

  RealBackend(shell::StartupConfig config, std::optional<std::filesystem::path> staging_root_override,
              LibraryState library, std::shared_ptr<UiEventSink> events);

  const shell::StartupConfig& config() const { return config_; }
  const std::optional<std::filesystem::path>& staging_root_override() const { return staging_root_override_; }
  const std::shared_ptr<UiEventSink>& events() const { return events_; }

  // The open services, or INTERNAL "The app couldn't open its library: {cause}".
  std::expected<std::reference_wrapper<const WiredServices>, AppError> services() const;
  bool in_recovery_mode() const { return std::holds_alternative<LibraryFailure>(library_); }
  // Success only in recovery mode caused by library.db itself; otherwise CONFLICT
  // "The library can only be reset in recovery mode.".
  std::expected<void, AppError> check_reset_allowed() const;

  // Applies the session's time limits first (a session past them ends here), then: success when
  // signed in or in offline grace, else NOT_SIGNED_IN "Sign in to Quorvel to do this.". In
  // recovery mode INTERNAL with the cause.
  std::expected<void, AppError> require_signed_in() const;

  // The crash-report switch follows "crashReports" (in recovery mode too), the telemetry sender
  // "telemetry" (switching off drops its queue). Senders read the switch when they send.
  void apply_reporting_consent(const Settings& settings) const;

  // Signed in or in offline grace: the account's consent unless it switched reports off.
  std::optional<GameCrashConsent> game_crash_consent() const;

  // The stored settings, or the whole defaults table when none are stored or they do not read;
  // gameCrashReports is the signed-in account's consent, never the stored value.
  std::expected<Settings, AppError> load_settings() const;

  // Stores "modUpdates" as the core's automatic-update mode; a failure is logged as "could not
  // store the mod update default: {}". Nothing in recovery mode.
  void store_update_default(const Settings& settings) const;

  // Why the automatic update run must wait, the first that holds: the app is below the supported
  // version, nobody is signed in (recovery mode too), more than `tolerated` jobs run, or
  // downloads are under way. The run counts itself, so it passes 1.
  std::optional<std::string> busy_reason(std::uint32_t tolerated, bool app_version_unsupported) const;

  // Work that must not overlap the automatic update run: jobs add one while they run.
  std::atomic<std::uint32_t> running_work{0};

  // What runs after every sign-in change (the wake-up of the game crash upload, the definition
  // channel check, the mature-content sync), each with the backend's handle.
  using AuthChangeTask = std::function<void(const std::shared_ptr<RealBackend>&)>;
  void add_auth_change_task(AuthChangeTask task);
  // Called by the event hub after each "auth://state".
  void on_auth_changed();

 private:
  mutable std::mutex auth_tasks_mutex_;
  std::vector<AuthChangeTask> auth_tasks_;
  shell::StartupConfig config_;
  std::optional<std::filesystem::path> staging_root_override_;
  LibraryState library_;
  std::shared_ptr<UiEventSink> events_;
};

using RealBackendHandle = std::shared_ptr<RealBackend>;

}  // namespace qv::backend
