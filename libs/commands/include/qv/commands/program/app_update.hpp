#pragma once
// The program's own updates: a check of the update feed (the web API's feed, then for the built-in
// API the content-delivery file), which keeps the update gate in step with the minimum version the
// feed announces, and the install of an offered release: the package is downloaded into a private
// temporary folder, its minisign signature verified against the key this build was made with, and
// only then placed beside the running program and swapped in with one rename; the program then
// restarts. The signature's trusted comment must name the offered release (version, platform and
// channel, app_update_signed_release.hpp), newer than the running program: a feed cannot roll the
// program back to an older signed package. A copy the system's package manager installed (its
// folder not writable) refuses.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/commands/program/app_update_gate.hpp"
#include "qv/commands/ui_events.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/http/url.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/semver.hpp"
#include "qv/shell_core/plugin_settings.hpp"

namespace qv::commands {

// The maker's content-delivery origin (the static feed file) and web site (the demo's refusal).
inline constexpr std::string_view kUpdateCdnOrigin = "https://cdn.quorvel.app";
inline constexpr std::string_view kMakerSiteDomain = "quorvel.app";
// The release's platform entry of this build.
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";

namespace update_text {
inline constexpr std::string_view no_update = "No app update is available.";
inline constexpr std::string_view work_running = "Wait until downloads and deploys finish, then install the update.";
inline constexpr std::string_view game_running = "GTA VI is running. Close the game first, then try again.";
}  // namespace update_text

// A failure of the updater: its text, and whether the HTTP client itself reported it.
struct UpdaterError {
  std::string text;
  bool transport = false;
};
// OFFLINE for transport failures and texts containing "error sending request", else API_ERROR.
backend::AppError updater_error_to_app_error(const UpdaterError& error);

// The feed addresses: the web API's feed, and for the built-in API the content-delivery file.
std::vector<std::string> update_endpoints(std::string_view api_base_url, bool beta);
// INTERNAL "bad update endpoint: {}" for the first text that is no URL.
std::expected<std::vector<platform::Url>, backend::AppError> parse_update_endpoints(const std::vector<std::string>& texts);

// An offered release.
struct UpdateHandle {
  std::string version;  // as the feed gave it
  std::string channel;  // the channel the check asked for: "stable" or "beta"
  std::optional<std::string> notes;
  json::JsonValue release;     // the whole release document
  std::string url;         // the package of this platform
  std::string signature;   // its minisign signature (the file's text or its Base64)
  std::string install_id;  // sent again with the download
};

// What the updater takes beyond AppState: its start-up configuration (the version, the API base
// address, the data folder and the demo flag) and its backend (the settings' channel, whether work
// runs and whether the game runs).
struct AppUpdaterOptions {
  // The minisign public key this build trusts; empty: every install fails verification.
  std::string pubkey;
  // The running program's file, which an install replaces.
  std::filesystem::path program;
  std::chrono::milliseconds timeout{30'000};
  std::optional<std::string> ca_file;  // extra trust anchors (tests)
  shell_core::UpdateTransport transport;  // beyond https: the tests' plain http to this machine
  // The feed addresses for a base address and channel; update_endpoints when not set.
  std::function<std::vector<std::string>(std::string_view api_base_url, bool beta)> endpoints;
  // Where the feed's requests, the package's download and its swap run (the runtime's transfer
  // pool), so that no task of the runtime waits on the network; unset: the awaiting task's own
  // executor.
  asio::any_io_executor network;
  // The shell's clean-up of its windows once a package is installed: the window's loop ends and
  // the program starts again from the new file.
  std::function<void()> before_exit;
};

using CheckResult = std::expected<std::optional<AppUpdateAvailable>, backend::AppError>;

class AppUpdater {
 public:
  // The state must outlive the updater: its configuration drives the checks, its backend answers
  // them, and its pending_app_update holds what the last check found for the install.
  AppUpdater(AppState& state, AppUpdaterOptions options) : state_(state), options_(std::move(options)) {}

  // One check: the channel as the backend's settings say (stable when they cannot be read), then
  // the feed on the network pool. In demo mode: the demo release only.
  asio::awaitable<CheckResult> check_app_update();
  // The install: refusals as AppError, among them work running or the game running, as the
  // backend answers (a list of installs it cannot give refuses nothing); on success the program
  // restarts (before_exit() was called) and the result is empty.
  asio::awaitable<std::expected<void, backend::AppError>> install();
  // The loop's handling of one check's outcome: the event for an offer, a log line otherwise.
  void report(const CheckResult& result, const UiEvents& events) const;

  GateContext gate() const { return gate_context(state_); }

 private:
  // The feed's part of a check, blocking: the endpoints asked in turn and the gate updated; the
  // release found (none when there is no newer one) for the check to keep as the pending one.
  std::expected<std::shared_ptr<UpdateHandle>, backend::AppError> check_feed(bool beta);
  AppUpdateAvailable build_update_available(const UpdateHandle& handle) const;
  asio::awaitable<asio::any_io_executor> network_pool() const;

  AppState& state_;
  AppUpdaterOptions options_;
};

// The background loop: 10 s after start, then every six hours after the end of the last check, a
// check and its report. Runs until the runtime stops.
asio::awaitable<void> run_app_update_checks(AppUpdater& updater, UiEvents events, platform::Sleeper& sleeper);

// Checks that `handle`'s signature, verified with `pubkey`, names the offered release and is newer
// than `running_version`, downloads the package into a private folder, verifies it and swaps it in
// for `program`; `program` is left as it was on every refusal. The error texts are the updater's.
std::expected<void, UpdaterError> install_update_package(const UpdateHandle& handle, std::string_view pubkey,
                                                         std::string_view running_version,
                                                         const std::filesystem::path& program,
                                                         std::chrono::milliseconds timeout,
                                                         const std::optional<std::string>& ca_file = std::nullopt,
                                                         shell_core::UpdateTransport transport = {});

}  // namespace qv::commands
