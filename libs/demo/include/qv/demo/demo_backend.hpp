#pragma once
// The demo backend: the in-memory implementation of the backend interface. The object is a
// handle to one shared record holding the demo state behind its one lock, the event sink, the
// automatic-deploy state, the runtime's executor and the pacing of every simulated delay; copies
// share the record. `create` builds the state once from the built-in data set and the fixed seed;
// it emits nothing and starts no task.
//
// Every operation follows one shape: its gate, its argument checks, one hold of the state lock for
// its look-ups, checks and changes, the release of the lock, then its events, the automatic deploy
// and its jobs, and last its answer. A refused operation leaves the state as it was.
//
// Locks: the state lock is held only for short stretches that never wait and never emit; a holder
// that throws releases it (RAII) and later takers see the state as it was left. The automatic-
// deploy lock is always taken after the state lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "qv/backend/backend.hpp"
#include "qv/backend/demo_auth_mode.hpp"
#include "qv/backend/deploy/auto_deploy_state.hpp"
#include "qv/backend/jobs/ui_event_sink.hpp"
#include "qv/demo/demo_catalog.hpp"
#include "qv/demo/demo_state.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::demo {

// One entry of the demo's first download queue: nothing when `ref` is not in the catalogue;
// otherwise a download of the catalogue record with the id "dl_" + the low 48 bits of the
// reference's FNV-1a hash (12 hex digits), received bytes (size / 100) * percent, state
// downloading at `rate_bps`.
std::optional<DemoDownload> demo_entry_with_id(const std::map<std::string, DemoMod>& catalog, std::string_view ref,
                                               std::uint64_t percent, std::uint64_t rate_bps,
                                               std::string_view created_at);

// How the demo starts signed in, read from "QUORVEL_DEMO_AUTH" by the backend selection.
using DemoAuthMode = backend::DemoAuthMode;

// The demo's personas: the demo creator (handle "qorvstudio", display name "Qorv Studio", the
// creator role), or the new player (no handle, no display name, no roles).
core::AuthUser demo_auth_user(bool new_player);

struct DemoShared {
  std::filesystem::path data_dir;
  std::shared_ptr<backend::UiEventSink> events;  // may be empty: nothing is emitted
  backend::AutoDeployState auto_deploy;  // the automatic deploy after library changes
  double delay_scale = 1.0;  // at least 0.0001
  asio::any_io_executor executor;  // where the demo's tasks run; none: nothing is spawned
  // Where the demo's file work runs (the runtime's blocking pool); none: a thread of its own.
  asio::any_io_executor blocking_executor;
  std::mutex mutex;
  DemoState state;
  std::atomic<bool> background_started{false};
};

// Exclusive access to the demo state while it lives.
class DemoStateLock {
 public:
  DemoStateLock(std::mutex& mutex, DemoState& state) : lock_(mutex), state_(&state) {}
  DemoState* operator->() const { return state_; }
  DemoState& operator*() const { return *state_; }

 private:
  std::unique_lock<std::mutex> lock_;
  DemoState* state_;
};

class DemoBackend final : public backend::Backend {
 public:
  // The demo backend over the built-in catalogue at the size "QUORVEL_DEMO_LIBRARY_SIZE" asks for;
  // its tasks (jobs, the background loop, delayed checks) run on `executor`.
  // Fails (INTERNAL) only when the built-in data set does not read, a defect of the build.
  static std::expected<DemoBackend, AppError> create(std::shared_ptr<backend::UiEventSink> events,
                                                     std::filesystem::path data_dir, double delay_scale,
                                                     DemoAuthMode mode, asio::any_io_executor executor = {});
  // The same over a catalogue already built.
  static DemoBackend from_catalog(DemoCatalog catalog, std::shared_ptr<backend::UiEventSink> events,
                                  std::filesystem::path data_dir, double delay_scale, DemoAuthMode mode,
                                  asio::any_io_executor executor = {});
  // Another handle on a record that still lives.
  static DemoBackend from_shared(std::shared_ptr<DemoShared> shared) { return DemoBackend(std::move(shared)); }

  DemoBackend(const DemoBackend&) = default;
  DemoBackend(DemoBackend&&) noexcept = default;
  DemoBackend& operator=(const DemoBackend&) = default;
  DemoBackend& operator=(DemoBackend&&) noexcept = default;
  ~DemoBackend() override = default;

  DemoStateLock lock_state() const { return {shared_->mutex, shared_->state}; }
  const std::shared_ptr<DemoShared>& shared() const { return shared_; }
  std::weak_ptr<DemoShared> weak() const { return shared_; }

  // Replaces the sign-in state, counts the change and emits "auth://state" after the unlock.
  backend::AuthState set_auth_state(backend::AuthState state) const;
  // A pending sign-in ends: signedIn with the persona when it has a handle, needsProfile when not.
  // Any other state is left alone and nothing is emitted.
  void complete_sign_in() const;
  // The signed-in user, or OFFLINE / NOT_SIGNED_IN. Takes the lock itself.
  std::expected<core::AuthUser, AppError> require_online_user() const;
  // The signed-in user with the creator or admin role, or the errors above, or PERMISSION_DENIED.
  std::expected<core::AuthUser, AppError> require_creator() const;

  // The lightest gate: a present user (signed in, or in the offline grace period), else
  // NOT_SIGNED_IN. Takes the lock itself.
  std::expected<void, AppError> require_present_user() const;

  // Runs `task`, named `name` in the report of its failure, as a task of its own on the demo's
  // executor without waiting for it (nothing without an executor).
  void spawn(std::string name, asio::awaitable<void> task, std::source_location where = std::source_location::current()) const {
    if (shared_->executor) platform::spawn_detached(shared_->executor, std::move(name), std::move(task), where);
  }

  // ---- Events and follow-up work; none of these may be called with the state lock held. ----

  // "library://changed" for the active install (an empty id when none is active) with the refs,
  // then the automatic deploy is scheduled.
  void emit_library_changed(std::vector<std::string> refs) const;
  // "downloads://changed" with the whole queue as the page lists it.
  void emit_downloads_changed() const;
  // Counts a library change and spawns its automatic-deploy check.
  void schedule_auto_deploy() const;
  // The check of one change generation, with its own handle on the backend.
  static asio::awaitable<void> auto_deploy_task(std::uint64_t generation, DemoBackend demo);
  // The same check under the name the background work's events give it.
  static asio::awaitable<void> auto_deploy_check(std::uint64_t generation, DemoBackend demo) {
    return auto_deploy_task(generation, std::move(demo));
  }
  // Appends one queued download per mod (ids "dl_" + a random UUID), emits the changed queue and
  // answers the new ids in order.
  std::vector<std::string> queue_downloads(std::vector<std::pair<DemoCatalogMod, DownloadCompletion>> mods) const;
  // One event through the sink, when there is one.
  template <class Emit>
  void emit(Emit&& emit) const {
    if (shared_->events) std::forward<Emit>(emit)(*shared_->events);
  }

  // ---- The backend interface ----
  bool is_demo() const override { return true; }
  backend::FeatureFlags feature_flags() const override { return backend::demo_feature_flags(); }
  backend::Async<void> start_background() override;
  backend::Async<bool> has_running_work() override;

  backend::AsyncResult<backend::AuthState> auth_state() override;
  backend::AsyncResult<backend::AuthState> auth_sign_in() override;
  backend::AsyncResult<backend::AuthState> auth_cancel_sign_in() override;
  backend::AsyncResult<backend::AuthState> auth_sign_out() override;
  backend::AsyncResult<backend::AuthState> auth_complete_profile(backend::ProfileSetup profile) override;
  backend::AsyncResult<backend::AuthState> account_become_creator() override;
  backend::AsyncResult<backend::CatalogResponse> catalog_get(std::string path) override;
  backend::AsyncResult<void> auth_complete_link(std::string code, std::string state) override;
  backend::AsyncResult<std::vector<backend::DetectedInstall>> games_detect() override;
  backend::AsyncResult<backend::GameInstall> games_add(std::string path) override;
  backend::AsyncResult<std::vector<backend::GameInstall>> games_list() override;
  backend::AsyncResult<backend::GameInstall> games_set_active(std::string id) override;
  backend::AsyncResult<void> games_remove(std::string id) override;
  backend::AsyncResult<backend::GameInstall> games_set_deploy_method(std::string id, backend::DeployMethodPreference method) override;
  backend::AsyncResult<backend::StagingCheck> games_staging_check(std::string id, std::string path) override;
  backend::AsyncResult<backend::JobStarted> games_staging_move(std::string id, std::string path) override;
  backend::AsyncResult<std::vector<backend::LaunchMethod>> launch_methods_list(std::string install_id) override;
  backend::AsyncResult<backend::LaunchSetup> launch_setup_get(std::string install_id) override;
  backend::AsyncResult<backend::LaunchSetup> launch_setup_set(std::string install_id, backend::LaunchChange change) override;
  backend::AsyncResult<backend::ModsListResponse> mods_list(backend::ModsQuery query) override;
  backend::AsyncResult<backend::LibraryModDetail> mod_get(std::string mod_ref) override;
  backend::AsyncResult<void> mods_set_enabled(std::vector<std::string> refs, bool enabled, std::optional<std::string> profile_id) override;
  backend::AsyncResult<void> mods_uninstall(std::vector<std::string> refs) override;
  backend::AsyncResult<void> mod_pin(std::string mod_ref, std::optional<std::string> version) override;
  backend::AsyncResult<void> mod_set_options(std::string mod_ref, backend::OptionValues values) override;
  backend::AsyncResult<std::string> mod_open_folder(std::string mod_ref) override;
  backend::AsyncResult<backend::CompatReportResult> mod_compat_report(std::string mod_ref, bool works) override;
  backend::AsyncResult<backend::LibraryStatusMap> library_status(std::vector<std::string> refs) override;
  backend::AsyncResult<void> social_rate(std::string mod_ref, std::optional<std::uint8_t> stars) override;
  backend::AsyncResult<void> social_follow(backend::FollowTargetKind target_kind, std::string target, bool on) override;
  backend::AsyncResult<backend::PostedComment> social_comment(std::string mod_ref, std::string body, std::optional<std::string> parent_id) override;
  backend::AsyncResult<void> social_comment_pin(std::string comment_id, bool pinned) override;
  backend::AsyncResult<backend::EditedComment> social_comment_edit(std::string comment_id, std::string body) override;
  backend::AsyncResult<void> social_comment_delete(std::string comment_id) override;
  backend::AsyncResult<void> social_report(backend::ReportSubjectKind subject_kind, std::string subject_id, std::string reason, std::optional<std::string> details) override;
  backend::AsyncResult<backend::PublishedCollection> collections_publish(std::string profile_id, std::string name, std::optional<std::string> description, backend::CollectionVisibility visibility, std::optional<std::string> collection_id) override;
  backend::AsyncResult<std::vector<backend::MyCollection>> collections_mine() override;
  backend::AsyncResult<json::JsonValue> collection_get(std::string id) override;
  backend::AsyncResult<backend::CreatedCollection> collections_create(std::string name, std::optional<std::string> description, backend::CollectionVisibility visibility, std::vector<backend::CollectionItemInput> items) override;
  backend::AsyncResult<void> collections_update(std::string id, std::string name, std::optional<std::string> description, backend::CollectionVisibility visibility, std::optional<std::vector<backend::CollectionItemInput>> items) override;
  backend::AsyncResult<backend::CollectionItemsAdded> collections_add_items(std::string id, std::vector<backend::CollectionItemInput> items) override;
  backend::AsyncResult<void> collections_delete(std::string id) override;
  backend::AsyncResult<backend::InstallPlan> collection_install_plan(std::string collection_id) override;
  backend::AsyncResult<backend::JobStarted> collection_install(std::string collection_id, std::optional<std::string> plan_id,
                                                               bool code_consent) override;
  backend::AsyncResult<backend::InstallPlan> profile_missing_plan(std::string profile_id, std::vector<backend::MissingMod> mods) override;
  backend::AsyncResult<backend::JobStarted> profile_missing_install(std::string profile_id, std::vector<backend::MissingMod> mods, std::string plan_id, bool code_consent) override;
  backend::AsyncResult<backend::InstallPlan> install_plan(std::string mod_ref, std::optional<std::string> version) override;
  backend::AsyncResult<backend::JobStarted> install_execute(std::string plan_id, bool code_consent) override;
  backend::AsyncResult<backend::InstallFileOutcome> install_file(std::string path) override;
  backend::AsyncResult<backend::JobStarted> wizard_commit(std::string wizard_id, std::vector<archive::RootMapping> mapping, std::string name) override;
  // A copy of a wizard session the demo keeps; NOT_FOUND when it has none by that id.
  std::expected<backend::WizardSession, AppError> wizard_session(const std::string& wizard_id);
  backend::AsyncResult<backend::LoadOrder> load_order_get(std::optional<std::string> profile_id) override;
  backend::AsyncResult<backend::LoadOrder> load_order_move(std::string mod_ref, std::uint32_t position) override;
  backend::AsyncResult<backend::LoadOrder> load_order_auto_sort() override;
  backend::AsyncResult<backend::LoadOrder> load_order_set_locked(std::string mod_ref, bool locked) override;
  backend::AsyncResult<std::vector<backend::FileConflict>> conflicts_get(std::optional<std::string> profile_id) override;
  backend::AsyncResult<backend::DeployPreview> deploy_preview() override;
  backend::AsyncResult<backend::JobStarted> deploy_run() override;
  backend::AsyncResult<backend::GameState> play(backend::PlayMode mode) override;
  backend::AsyncResult<backend::JobStarted> restore_vanilla() override;
  backend::AsyncResult<std::vector<backend::Profile>> profiles_list() override;
  backend::AsyncResult<backend::Profile> profiles_create(std::string name, std::optional<std::string> copy_from) override;
  backend::AsyncResult<backend::Profile> profiles_rename(std::string id, std::string name) override;
  backend::AsyncResult<void> profiles_delete(std::string id) override;
  backend::AsyncResult<backend::Profile> profiles_switch(std::string id) override;
  backend::AsyncResult<std::string> profiles_export(std::string id) override;
  backend::AsyncResult<backend::ImportedProfile> profiles_import(std::string code) override;
  backend::AsyncResult<std::vector<backend::ModUpdate>> updates_check() override;
  backend::AsyncResult<backend::JobStarted> updates_apply(std::vector<std::string> refs, bool code_consent) override;
  backend::AsyncResult<void> mod_rollback(std::string mod_ref) override;
  backend::AsyncResult<std::vector<core_types::DownloadItem>> downloads_list() override;
  backend::AsyncResult<void> download_pause(std::string id) override;
  backend::AsyncResult<void> download_resume(std::string id) override;
  backend::AsyncResult<void> download_cancel(std::string id) override;
  backend::AsyncResult<backend::Settings> settings_get() override;
  backend::AsyncResult<backend::Settings> settings_set(backend::SettingsPatch patch) override;
  backend::AsyncResult<std::vector<backend::StudioProjectListItem>> studio_projects_list() override;
  backend::AsyncResult<std::vector<backend::FolderEntry>> studio_folder_scan(std::string folder) override;
  backend::AsyncResult<std::vector<backend::PackageIssue>> studio_validate(std::string folder, std::vector<archive::RootMapping> mapping, json::JsonValue manifest) override;
  backend::AsyncResult<backend::PackageBuild> studio_build_package(std::string folder, std::vector<archive::RootMapping> mapping, json::JsonValue manifest) override;
  backend::AsyncResult<backend::JobStarted> studio_test_install(std::string package_path) override;
  backend::AsyncResult<backend::UploadState> studio_publish(std::string project_id, std::string package_path, std::string changelog, backend::ReleaseChannel channel, std::optional<std::string> game_builds, std::optional<std::vector<std::string>> extra_files) override;
  backend::AsyncResult<void> studio_upload_pause(std::string upload_id) override;
  backend::AsyncResult<void> studio_upload_resume(std::string upload_id) override;
  backend::AsyncResult<void> studio_upload_cancel(std::string upload_id) override;
  backend::AsyncResult<backend::VersionStatus> studio_version_status(std::string version_id) override;
  backend::AsyncResult<backend::StudioProject> studio_project_get(std::string project_id) override;
  backend::AsyncResult<backend::StudioProject> studio_project_create(backend::StudioProjectDraft project) override;
  backend::AsyncResult<backend::StudioProject> studio_project_update(std::string project_id, backend::StudioProjectPatch patch) override;
  backend::AsyncResult<backend::StudioMediaItem> studio_media_add(std::string project_id, std::string path) override;
  backend::AsyncResult<void> studio_media_remove(std::string project_id, std::string media_id) override;
  backend::AsyncResult<std::vector<backend::StudioMediaItem>> studio_media_arrange(std::string project_id, std::vector<std::string> order, std::optional<std::string> featured) override;
  backend::AsyncResult<void> studio_version_yank(std::string version_id, std::string reason) override;
  backend::AsyncResult<backend::StudioAnalytics> studio_analytics(std::string project_id, std::uint32_t days) override;
  backend::AsyncResult<void> studio_project_delete(std::string project_id) override;
  backend::AsyncResult<void> studio_project_transfer(std::string project_id, std::string to_handle) override;
  backend::AsyncResult<backend::StudioVersion> studio_version_update(std::string version_id, std::optional<std::string> changelog, std::optional<std::string> game_builds) override;
  backend::AsyncResult<void> studio_version_file_remove(std::string version_id, std::string file_id) override;
  backend::AsyncResult<std::vector<backend::StudioMember>> studio_members_list(std::string project_id) override;
  backend::AsyncResult<backend::StudioMember> studio_member_invite(std::string project_id, std::string handle, backend::MemberRole role) override;
  backend::AsyncResult<backend::StudioMember> studio_member_update(std::string project_id, std::string user_id, backend::MemberRole role) override;
  backend::AsyncResult<void> studio_member_remove(std::string project_id, std::string user_id) override;
  backend::AsyncResult<backend::PlatformNotificationPage> notifications_list(std::optional<std::string> cursor, bool unread_only) override;
  backend::AsyncResult<backend::NotificationsMarked> notifications_mark_read(backend::NotificationIds ids) override;
  backend::AsyncResult<backend::JobStarted> data_dir_move(std::string path) override;
  backend::AsyncResult<std::uint64_t> caches_clear() override;
  backend::AsyncResult<backend::DeployVerifyReport> deploy_verify() override;
  backend::AsyncResult<backend::EnableCheckResult> mods_enable_check(std::vector<std::string> refs) override;
  backend::AsyncResult<void> mod_set_update_policy(std::string mod_ref, backend::UpdatePolicy policy) override;
  backend::AsyncResult<std::vector<backend::LoaderStatus>> loaders_list() override;
  backend::AsyncResult<backend::InstallPlan> loader_install(std::string id) override;
  backend::AsyncResult<json::JsonValue> diagnostics_export() override;
  

 private:
  explicit DemoBackend(std::shared_ptr<DemoShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<DemoShared> shared_;
};

// A simulated delay: milliseconds × the backend's delay scale, never shorter than 1 ms.
std::chrono::nanoseconds scaled_demo_delay(const DemoBackend& backend, std::uint64_t milliseconds);

// One seeded notification, `hours` old at construction; a read one was read an hour after it came.
backend::PlatformNotification make_demo_notification(std::string id, std::string type, std::string title,
                                                     std::string body, std::optional<std::string> href,
                                                     std::int32_t hours, bool read);

}  // namespace qv::demo
