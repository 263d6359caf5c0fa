#pragma once
// The state of the real backend, shared by its operations, jobs and background tasks: the start-up
// configuration, the library state (every service wired over an open library, or the cause that
// keeps the program in recovery mode), and the guards every real operation begins with.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/deploy/auto_deploy_state.hpp"
#include "qv/backend/backend.hpp"
#include "qv/backend/real_backend/library_health.hpp"
#include "qv/backend/real_backend/locked_value.hpp"
#include "qv/backend/real_backend/service_endpoints.hpp"
#include "qv/backend/settings/settings.hpp"
#include "qv/backend/jobs/ui_event_sink.hpp"
#include "qv/core/core_ports.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::store {
class LibraryDb;
struct RestoredFrom;
}
namespace qv::core {
class AuthService;
class DeployService;
class InstallService;
class LibraryService;
class UpdateService;
}
namespace qv::diagnostics {
class Telemetry;
class UsageStore;
class WakeSignal;
struct CrashUploader;
}
namespace qv::gsd {
class GsdService;
}
namespace qv::game {
class GameService;
}
namespace qv::net {
class DownloadQueue;
class PlatformClient;
class UploadManager;
class IdentityClient;
}
namespace qv::platform {
class Runtime;
class Sleeper;
}
namespace qv::platform::http {
class Client;
}

namespace qv::backend {

class UiEventHub;

class AuthServiceCell;

// Everything wired over the open library (what the library steps call the core app, CoreApp). The
// start wires every member; tests build it in part, with the members the code under test uses.
struct WiredServices {
  std::shared_ptr<store::LibraryDb> library;
  std::shared_ptr<const store::RestoredFrom> restored;  // set when library.db came from a snapshot
  std::string install_id;
  core::CorePorts ports;
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<AuthServiceCell> auth_cell;  // what the token adapters read
  std::shared_ptr<core::InstallService> install;
  std::shared_ptr<core::LibraryService> library_service;
  std::shared_ptr<core::DeployService> deploy;
  std::shared_ptr<core::UpdateService> updates;
  std::shared_ptr<gsd::GsdService> definitions;
  std::shared_ptr<game::GameService> games;
  std::shared_ptr<net::PlatformClient> platform;
  std::shared_ptr<net::DownloadQueue> downloads;
  std::shared_ptr<net::UploadManager> uploads;
  std::shared_ptr<net::IdentityClient> identity;
  std::shared_ptr<diagnostics::Telemetry> telemetry;
  std::shared_ptr<diagnostics::CrashUploader> crash_uploader;
  std::shared_ptr<diagnostics::UsageStore> usage;
  std::shared_ptr<UiEventHub> hub;
  ServiceOverrides overrides;  // the environment's origins the services were wired with
  bool identity_configured = false;
  std::shared_ptr<platform::Sleeper> sleeper;  // the account operations' waits; the runtime's timer when null
};

// A copy of what the compatibility operations need, carried into tasks and blocking work without
// holding the backend: the ports and the session service share their objects with the backend.
struct CompatContext {
  core::CorePorts ports;
  std::shared_ptr<core::AuthService> auth;
};

// A moment noted by the play and deploy work: a kind (whose meaning is the caller's) and the
// monotonic time.
struct InstantMark {
  std::uint8_t kind = 0;
  std::chrono::steady_clock::time_point at;
};

// Appends a mark of kind 1 with the current monotonic time.
void push_instant_now(std::vector<InstantMark>& marks);

// Recovery mode: why the library is not open.
struct LibraryFailure {
  std::string cause;           // "library.db: ..." or the wiring's own message
  bool store_failure = false;  // library.db itself failed to open (its reason is kept)
  RecoveryReason reason = RecoveryReason::unavailable;

  // The recovery record: library.db failed to open, or the data folder was not used at all. A
  // wiring that failed for a reason of its own (a message: the data folder could not be made, the
  // API address, the installation id, an HTTP client) keeps none.
  bool has_recovery_record() const { return store_failure || reason == RecoveryReason::unsafe_data_folder; }
};

// The signed-in account's consent to game crash reports: its id and the consent text ("default"
// when the account never chose).
struct GameCrashConsent {
  std::string account_id;
  std::string consent;
  friend bool operator==(const GameCrashConsent&, const GameCrashConsent&) = default;
};

inline constexpr std::string_view kResetOnlyInRecovery = "The library can only be reset in recovery mode.";
// What a command that needs a sign-in says while the start-up still reads the stored sign-in.
inline constexpr std::string_view kSignInStillRead =
    "Quorvel is still reading your sign-in from the keyring. If the keyring asks for its password, answer it there.";

class RealBackend final : public Backend, public std::enable_shared_from_this<RealBackend> {
 public:
  using LibraryState = std::variant<WiredServices, LibraryFailure>;

  RealBackend(shell_core::StartupConfig config, std::optional<std::filesystem::path> staging_root_override,
              LibraryState library, std::shared_ptr<UiEventSink> events);

  const shell_core::StartupConfig& config() const { return config_; }
  const std::optional<std::filesystem::path>& staging_root_override() const { return staging_root_override_; }
  const std::shared_ptr<UiEventSink>& events() const { return events_; }

  // The open services, or INTERNAL "The app couldn't open its library: {cause}".
  std::expected<std::reference_wrapper<const WiredServices>, AppError> services() const;
  bool in_recovery_mode() const { return std::holds_alternative<LibraryFailure>(library_); }
  // Recovery mode: why the library did not open; none while it is open.
  const LibraryFailure* library_failure() const { return std::get_if<LibraryFailure>(&library_); }
  // Success when library.db failed to open; for a data folder the folder rule refused, VALIDATION
  // with the refusal's text; otherwise (an open library, or a wiring that failed for another
  // reason) VALIDATION "The library can only be reset in recovery mode.".
  std::expected<void, AppError> check_reset_allowed() const;

  // Applies the session's time limits first (a session past them ends here), then: success when
  // signed in or in offline grace, else NOT_SIGNED_IN "Sign in to Quorvel to do this.", or why the
  // stored sign-in could not be read at start while that still holds (a locked keyring). In
  // recovery mode INTERNAL with the cause.
  std::expected<void, AppError> require_signed_in() const;

  // The crash-report switch follows "crashReports" (in recovery mode too), the telemetry sender
  // "telemetry" (switching off drops its queue). Senders read the switch when they send.
  void apply_reporting_consent(const Settings& settings) const;

  // Signed in or in offline grace: the account's consent unless it switched reports off.
  std::optional<GameCrashConsent> game_crash_consent() const;
  // The id of the account signed in or in offline grace; none otherwise (recovery mode too).
  std::optional<std::string> session_account_id() const;

  // The stored settings, or the whole defaults table when none are stored or they do not read;
  // gameCrashReports is the signed-in account's consent, never the stored value.
  std::expected<Settings, AppError> load_settings() const;

  // Sets "showNsfw" in the stored settings, read and written in one library transaction: false
  // when it already had that value (nothing is written), true after the whole record was stored.
  std::expected<bool, AppError> store_mature_setting(bool show_nsfw) const;

  // Copies of the ports and the session service for the compatibility work.
  std::expected<CompatContext, AppError> compat_context() const;

  // The runtime the operations, jobs and background tasks run on; set once by the start. Without
  // one (tests of the guards) the operations that need it answer INTERNAL.
  void attach_runtime(platform::Runtime& runtime) { runtime_ = &runtime; }
  platform::Runtime* runtime() const { return runtime_; }

  // The long-running tasks that start_background starts, in order, after the start-up checks.
  void add_background_task(std::function<void(const std::shared_ptr<RealBackend>&)> task);

  // Stores "modUpdates" as the core's automatic-update mode; a failure is logged as "could not
  // store the mod update default: {}". Nothing in recovery mode.
  void store_update_default(const Settings& settings) const;

  // Why the automatic update run must wait, the first that holds: the app is below the supported
  // version (the gate below), nobody is signed in (recovery mode too), more than `tolerated` jobs
  // run, or downloads are under way. The run counts itself, so it passes 1.
  std::optional<std::string> busy_reason(std::uint32_t tolerated) const;

  // Work that must not overlap the automatic update run: jobs add one while they run.
  std::atomic<std::uint32_t> running_jobs{0};
  // --- The automatic deploy: the state every deploy coordinates through, and the debounce of
  // library changes.
  AutoDeployState& auto_deploy() const { return *auto_deploy_; }
  // The waits of the automatic deploy (2 s after a change, 0.5 s while a deploy holds the
  // state); the runtime's steady timer unless a test hands in its own clock.
  std::shared_ptr<platform::Sleeper> auto_deploy_sleeper() const;
  void set_auto_deploy_sleeper(std::shared_ptr<platform::Sleeper> sleeper);
  // What a settled change runs on the blocking pool: `check_auto_deploy_blocking` unless a test
  // replaced it.
  using AutoDeployCheck = std::function<void(const std::shared_ptr<RealBackend>&, std::uint64_t generation)>;
  void set_auto_deploy_check(AutoDeployCheck check);
  AutoDeployCheck auto_deploy_check() const;
  // Timers of changes that have not ended yet.
  std::uint32_t auto_deploy_timers() const { return auto_deploy_timers_->load(); }
  const std::shared_ptr<std::atomic<std::uint32_t>>& auto_deploy_timers_counter() const { return auto_deploy_timers_; }
  // Asks for an automatic deploy after a change of the library: counts one change and starts its
  // timer (nothing is started without a runtime); bursts of requests become one deploy. Callable
  // from any thread; never fails towards the caller.
  void schedule_auto_deploy();

  // The program-version gate of the mod-changing work: success while this version is supported,
  // else its CONFLICT error. Set once by the layer that knows the update feed; without one every
  // version counts as supported.
  using AppVersionGate = std::function<std::expected<void, AppError>()>;
  void set_app_version_gate(AppVersionGate gate);

  std::expected<void, AppError> require_supported_app_version() const;

  // Held by work that must not overlap other such work of the backend.
  std::mutex& work_lock() const { return *work_lock_; }

  // Raised after every sign-in change and after a game crash report with consent was saved: the
  // game crash report upload waits on it between rounds.
  const std::shared_ptr<diagnostics::WakeSignal>& game_crash_upload_signal() const { return game_crash_upload_signal_; }
  // Raised by the game watcher when it sees the game exit: the usage upload waits on it.
  const std::shared_ptr<diagnostics::WakeSignal>& usage_upload_signal() const { return usage_upload_signal_; }

  // What the last game-state event of the game watcher carried (install id, running); nothing
  // before the first.
  using GameObservation = std::optional<std::pair<std::string, bool>>;
  LockedValue<GameObservation>& last_game_state() { return last_game_state_; }
  // The id of the user whose mature-content setting was last brought in line with the account;
  // emptied at sign-out and when an attempt could not reach the account.
  LockedValue<std::optional<std::string>>& mature_synced_user() { return mature_synced_user_; }

  // What runs after every sign-in change (the wake-up of the game crash upload, the definition
  // channel check, the mature-content sync), each with the backend's handle.
  // --- The operations of the interface. Those of this layer (start of the background work, the
  // sign-in start, the staging check, settings read, downloads, the library reset) are built over
  // the wired services; the others answer from the guards until their bodies are built.
  bool is_demo() const override;
  FeatureFlags feature_flags() const override;
  Async<void> start_background() override;
  AsyncResult<AuthState> auth_state() override;
  AsyncResult<AuthState> auth_sign_in() override;
  AsyncResult<AuthState> auth_cancel_sign_in() override;
  AsyncResult<AuthState> auth_sign_out() override;
  AsyncResult<AuthState> auth_complete_profile(ProfileSetup profile) override;
  AsyncResult<AuthState> account_become_creator() override;
  AsyncResult<CatalogResponse> catalog_get(std::string path) override;
  AsyncResult<void> auth_complete_link(std::string code, std::string state) override;
  Async<void> web_handoff(HandoffKind kind) override;
  AsyncResult<std::vector<DetectedInstall>> games_detect() override;
  AsyncResult<GameInstall> games_add(std::string path) override;
  AsyncResult<std::vector<GameInstall>> games_list() override;
  AsyncResult<GameInstall> games_set_active(std::string id) override;
  AsyncResult<void> games_remove(std::string id) override;
  AsyncResult<GameInstall> games_set_deploy_method(std::string id, DeployMethodPreference method) override;
  AsyncResult<StagingCheck> games_staging_check(std::string id, std::string path) override;
  AsyncResult<JobStarted> games_staging_move(std::string id, std::string path) override;
  AsyncResult<std::vector<LaunchMethod>> launch_methods_list(std::string install_id) override;
  AsyncResult<LaunchSetup> launch_setup_get(std::string install_id) override;
  AsyncResult<LaunchSetup> launch_setup_set(std::string install_id, LaunchChange change) override;
  AsyncResult<game::LarpConfigView> larp_game_directory_sync(std::string install_id, std::string revision) override;
  AsyncResult<std::string> larp_folder_open(std::string install_id, std::string folder) override;
  AsyncResult<game::LarpConfigView> larp_config_get(std::string install_id) override;
  AsyncResult<game::LarpConfigView> larp_config_save(std::string install_id, game::Change change) override;
  AsyncResult<ModsListResponse> mods_list(ModsQuery query) override;
  AsyncResult<LibraryModDetail> mod_get(std::string mod_ref) override;
  AsyncResult<void> mods_set_enabled(std::vector<std::string> refs, bool enabled, std::optional<std::string> profile_id) override;
  AsyncResult<void> mods_uninstall(std::vector<std::string> refs) override;
  AsyncResult<void> mod_pin(std::string mod_ref, std::optional<std::string> version) override;
  AsyncResult<void> mod_set_options(std::string mod_ref, OptionValues values) override;
  AsyncResult<std::string> mod_open_folder(std::string mod_ref) override;
  AsyncResult<CompatReportResult> mod_compat_report(std::string mod_ref, bool works) override;
  AsyncResult<LibraryStatusMap> library_status(std::vector<std::string> refs) override;
  AsyncResult<void> social_rate(std::string mod_ref, std::optional<std::uint8_t> stars) override;
  AsyncResult<void> social_follow(FollowTargetKind target_kind, std::string target, bool on) override;
  AsyncResult<PostedComment> social_comment(std::string mod_ref, std::string body, std::optional<std::string> parent_id) override;
  AsyncResult<void> social_comment_pin(std::string comment_id, bool pinned) override;
  AsyncResult<EditedComment> social_comment_edit(std::string comment_id, std::string body) override;
  AsyncResult<void> social_comment_delete(std::string comment_id) override;
  AsyncResult<void> social_report(ReportSubjectKind subject_kind, std::string subject_id, std::string reason, std::optional<std::string> details) override;
  AsyncResult<PublishedCollection> collections_publish(std::string profile_id, std::string name, std::optional<std::string> description, CollectionVisibility visibility, std::optional<std::string> collection_id) override;
  AsyncResult<std::vector<MyCollection>> collections_mine() override;
  AsyncResult<json::JsonValue> collection_get(std::string id) override;
  AsyncResult<CreatedCollection> collections_create(std::string name, std::optional<std::string> description, CollectionVisibility visibility, std::vector<CollectionItemInput> items) override;
  AsyncResult<void> collections_update(std::string id, std::string name, std::optional<std::string> description, CollectionVisibility visibility, std::optional<std::vector<CollectionItemInput>> items) override;
  AsyncResult<CollectionItemsAdded> collections_add_items(std::string id, std::vector<CollectionItemInput> items) override;
  AsyncResult<void> collections_delete(std::string id) override;
  AsyncResult<InstallPlan> collection_install_plan(std::string collection_id) override;
  AsyncResult<JobStarted> collection_install(std::string collection_id, std::optional<std::string> plan_id,
                                             bool code_consent) override;
  AsyncResult<InstallPlan> profile_missing_plan(std::string profile_id, std::vector<MissingMod> mods) override;
  AsyncResult<JobStarted> profile_missing_install(std::string profile_id, std::vector<MissingMod> mods, std::string plan_id, bool code_consent) override;
  AsyncResult<InstallPlan> install_plan(std::string mod_ref, std::optional<std::string> version) override;
  AsyncResult<JobStarted> install_execute(std::string plan_id, bool code_consent) override;
  AsyncResult<InstallFileOutcome> install_file(std::string path) override;
  AsyncResult<JobStarted> wizard_commit(std::string wizard_id, std::vector<archive::RootMapping> mapping, std::string name) override;
  AsyncResult<LoadOrder> load_order_get(std::optional<std::string> profile_id) override;
  AsyncResult<LoadOrder> load_order_move(std::string mod_ref, std::uint32_t position) override;
  AsyncResult<LoadOrder> load_order_auto_sort() override;
  AsyncResult<LoadOrder> load_order_set_locked(std::string mod_ref, bool locked) override;
  AsyncResult<std::vector<FileConflict>> conflicts_get(std::optional<std::string> profile_id) override;
  AsyncResult<DeployPreview> deploy_preview() override;
  AsyncResult<JobStarted> deploy_run() override;
  AsyncResult<GameState> play(PlayMode mode) override;
  AsyncResult<JobStarted> restore_vanilla() override;
  AsyncResult<std::vector<Profile>> profiles_list() override;
  AsyncResult<Profile> profiles_create(std::string name, std::optional<std::string> copy_from) override;
  AsyncResult<Profile> profiles_rename(std::string id, std::string name) override;
  AsyncResult<void> profiles_delete(std::string id) override;
  AsyncResult<Profile> profiles_switch(std::string id) override;
  AsyncResult<std::string> profiles_export(std::string id) override;
  AsyncResult<ImportedProfile> profiles_import(std::string code) override;
  AsyncResult<std::vector<ModUpdate>> updates_check() override;
  AsyncResult<JobStarted> updates_apply(std::vector<std::string> refs, bool code_consent) override;
  AsyncResult<void> mod_rollback(std::string mod_ref) override;
  AsyncResult<std::vector<core_types::DownloadItem>> downloads_list() override;
  AsyncResult<void> download_pause(std::string id) override;
  AsyncResult<void> download_resume(std::string id) override;
  AsyncResult<void> download_cancel(std::string id) override;
  AsyncResult<Settings> settings_get() override;
  AsyncResult<Settings> settings_set(SettingsPatch patch) override;
  AsyncResult<std::vector<StudioProjectListItem>> studio_projects_list() override;
  AsyncResult<std::vector<FolderEntry>> studio_folder_scan(std::string folder) override;
  AsyncResult<std::vector<PackageIssue>> studio_validate(std::string folder, std::vector<archive::RootMapping> mapping, json::JsonValue manifest) override;
  AsyncResult<PackageBuild> studio_build_package(std::string folder, std::vector<archive::RootMapping> mapping, json::JsonValue manifest) override;
  AsyncResult<JobStarted> studio_test_install(std::string package_path) override;
  AsyncResult<UploadState> studio_publish(std::string project_id, std::string package_path, std::string changelog, ReleaseChannel channel, std::optional<std::string> game_builds, std::optional<std::vector<std::string>> extra_files) override;
  AsyncResult<void> studio_upload_pause(std::string upload_id) override;
  AsyncResult<void> studio_upload_resume(std::string upload_id) override;
  AsyncResult<void> studio_upload_cancel(std::string upload_id) override;
  AsyncResult<VersionStatus> studio_version_status(std::string version_id) override;
  AsyncResult<StudioProject> studio_project_get(std::string project_id) override;
  AsyncResult<StudioProject> studio_project_create(StudioProjectDraft project) override;
  AsyncResult<StudioProject> studio_project_update(std::string project_id, StudioProjectPatch patch) override;
  AsyncResult<StudioMediaItem> studio_media_add(std::string project_id, std::string path) override;
  AsyncResult<void> studio_media_remove(std::string project_id, std::string media_id) override;
  AsyncResult<std::vector<StudioMediaItem>> studio_media_arrange(std::string project_id, std::vector<std::string> order, std::optional<std::string> featured) override;
  AsyncResult<void> studio_version_yank(std::string version_id, std::string reason) override;
  AsyncResult<StudioAnalytics> studio_analytics(std::string project_id, std::uint32_t days) override;
  AsyncResult<void> studio_project_delete(std::string project_id) override;
  AsyncResult<void> studio_project_transfer(std::string project_id, std::string to_handle) override;
  AsyncResult<StudioVersion> studio_version_update(std::string version_id, std::optional<std::string> changelog, std::optional<std::string> game_builds) override;
  AsyncResult<void> studio_version_file_remove(std::string version_id, std::string file_id) override;
  AsyncResult<std::vector<StudioMember>> studio_members_list(std::string project_id) override;
  AsyncResult<StudioMember> studio_member_invite(std::string project_id, std::string handle, MemberRole role) override;
  AsyncResult<StudioMember> studio_member_update(std::string project_id, std::string user_id, MemberRole role) override;
  AsyncResult<void> studio_member_remove(std::string project_id, std::string user_id) override;
  AsyncResult<PlatformNotificationPage> notifications_list(std::optional<std::string> cursor, bool unread_only) override;
  AsyncResult<NotificationsMarked> notifications_mark_read(NotificationIds ids) override;
  AsyncResult<JobStarted> data_dir_move(std::string path) override;
  AsyncResult<std::uint64_t> caches_clear() override;
  AsyncResult<DeployVerifyReport> deploy_verify() override;
  AsyncResult<EnableCheckResult> mods_enable_check(std::vector<std::string> refs) override;
  AsyncResult<void> mod_set_update_policy(std::string mod_ref, UpdatePolicy policy) override;
  AsyncResult<std::vector<LoaderStatus>> loaders_list() override;
  AsyncResult<InstallPlan> loader_install(std::string id) override;
  AsyncResult<std::vector<RevokedMod>> revocations_list() override;
  AsyncResult<void> revocations_dismiss(std::vector<std::string> version_ids) override;
  AsyncResult<std::optional<AutoUpdateReport>> updates_auto_report() override;
  Async<std::optional<std::string>> app_update_status() override;
  Async<bool> has_running_work() override;
  AsyncResult<json::JsonValue> diagnostics_export() override;
  AsyncResult<std::string> diagnostics_share() override;
  AsyncResult<LibraryHealth> library_health() override;
  AsyncResult<void> library_reset() override;

  using AuthChangeTask = std::function<void(const std::shared_ptr<RealBackend>&)>;
  void add_auth_change_task(AuthChangeTask task);
  // Called by the event hub after each "auth://state".
  void on_auth_state_changed();

 private:
  LockedValue<GameObservation> last_game_state_;
  LockedValue<std::optional<std::string>> mature_synced_user_;
  std::vector<std::function<void(const std::shared_ptr<RealBackend>&)>> background_tasks_;
  platform::Runtime* runtime_ = nullptr;
  mutable std::mutex auth_tasks_mutex_;
  std::vector<AuthChangeTask> auth_tasks_;
  shell_core::StartupConfig config_;
  std::optional<std::filesystem::path> staging_root_override_;
  LibraryState library_;
  std::shared_ptr<UiEventSink> events_;
  std::shared_ptr<diagnostics::WakeSignal> game_crash_upload_signal_;
  std::shared_ptr<diagnostics::WakeSignal> usage_upload_signal_;
  std::shared_ptr<std::mutex> work_lock_ = std::make_shared<std::mutex>();
  std::shared_ptr<AutoDeployState> auto_deploy_ = std::make_shared<AutoDeployState>();
  std::shared_ptr<std::atomic<std::uint32_t>> auto_deploy_timers_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  mutable std::mutex hooks_mutex_;
  std::shared_ptr<platform::Sleeper> auto_deploy_sleeper_;
  AutoDeployCheck auto_deploy_check_;
  AppVersionGate app_version_gate_;
};

using RealBackendHandle = std::shared_ptr<RealBackend>;

}  // namespace qv::backend
