#pragma once
// The one seam between the shell and the application logic. Every command that needs the
// application calls the operation of its own name; the shell's own tasks (start-up, tray, deep
// links, program update, program facts) use it too. Two implementations: the real backend, wired
// from the core services, and the demo backend over an in-memory data set.
//
// All operations but is_demo and feature_flags are coroutines on the program's runtime: a call
// copies its arguments into the task and runs nothing until the caller awaits it, and the caller
// keeps the backend alive until then. Operations may be called concurrently from any worker.
// Results are a value or an AppError; start_background, web_handoff, app_update_status and
// has_running_work cannot fail.
//
// Records are declared here by name only, so that including the interface stays cheap; include
// a record's own header to use it.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/account/profile_setup.hpp"
#include "qv/backend/backend_fwd.hpp"
#include "qv/backend/feature_flags.hpp"
#include "qv/backend/library_records/library_status.hpp"
#include "qv/backend/settings/platform_notifications.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/shared/operation_choices.hpp"
#include "qv/manifest/options/options.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::archive {
struct RootMapping;
}
namespace qv::game {
struct LarpConfigView;
struct Change;
}
namespace qv::core_types {
struct CollectionItem;
struct DownloadItem;
}
namespace qv::core {
struct LaunchSetup;
struct LaunchSetupChange;
}

namespace qv::backend {

struct AuthState;
struct MissingMod;
struct AutoUpdateReport;
struct PackageBuild;
struct CatalogResponse;
struct CollectionItemInput;
struct CollectionItemsAdded;
struct CompatReportResult;
struct CreatedCollection;
class DeployMethodPreference;
struct StudioProject;
struct StudioProjectListItem;
struct DeployPreview;
struct DeployVerifyReport;
struct DetectedInstall;
struct EditedComment;
struct EnableCheckResult;
struct FileConflict;
struct GameInstall;
struct GameState;
struct ImportedProfile;
struct LaunchChange;
struct LaunchMethod;
struct LaunchSetup;
struct Profile;
struct InstallPlan;
struct JobStarted;
struct LibraryHealth;
struct LibraryModDetail;
struct LoadOrder;
struct LoaderStatus;
struct ModUpdate;
struct RevokedMod;
struct ModsListResponse;
struct ModsQuery;
struct MyCollection;
struct PackageIssue;
struct PostedComment;
struct PublishedCollection;
struct Settings;
struct SettingsPatch;
struct StagingCheck;
struct StudioAnalytics;
struct StudioMediaItem;
struct StudioMember;
struct StudioProjectDraft;
struct StudioProjectPatch;
struct StudioVersion;
struct UploadState;
struct VersionStatus;
struct WizardSession;
struct InstallFileOutcome;
struct FolderEntry;
class ReleaseChannel;
class UpdatePolicy;

template <class T>
using Async = asio::awaitable<T>;
template <class T>
using AsyncResult = asio::awaitable<std::expected<T, AppError>>;

using OptionValues = manifest::OptionValues;
using LibraryStatusMap = std::map<std::string, LibraryStatus>;

class Backend {
 public:
  virtual ~Backend() = default;

  // Synchronous: the real backend answers false, the demo true.
  virtual bool is_demo() const = 0;
  // Synchronous: the flags of this backend (real_feature_flags or demo_feature_flags).
  virtual FeatureFlags feature_flags() const = 0;

  // The operations in their declared order. Those without "= 0" have a default body (the demo's
  // answer), which the real backend replaces.
  virtual Async<void> start_background() = 0;
  virtual AsyncResult<AuthState> auth_state() = 0;
  virtual AsyncResult<AuthState> auth_sign_in() = 0;
  virtual AsyncResult<AuthState> auth_cancel_sign_in() = 0;
  virtual AsyncResult<AuthState> auth_sign_out() = 0;
  virtual AsyncResult<AuthState> auth_complete_profile(ProfileSetup profile) = 0;
  virtual AsyncResult<AuthState> account_become_creator() = 0;
  virtual AsyncResult<CatalogResponse> catalog_get(std::string path) = 0;
  virtual AsyncResult<void> auth_complete_link(std::string code, std::string state) = 0;
  virtual Async<void> web_handoff(HandoffKind kind);
  virtual AsyncResult<std::vector<DetectedInstall>> games_detect() = 0;
  virtual AsyncResult<GameInstall> games_add(std::string path) = 0;
  virtual AsyncResult<std::vector<GameInstall>> games_list() = 0;
  virtual AsyncResult<GameInstall> games_set_active(std::string id) = 0;
  virtual AsyncResult<void> games_remove(std::string id) = 0;
  virtual AsyncResult<GameInstall> games_set_deploy_method(std::string id, DeployMethodPreference method) = 0;
  virtual AsyncResult<StagingCheck> games_staging_check(std::string id, std::string path) = 0;
  virtual AsyncResult<JobStarted> games_staging_move(std::string id, std::string path) = 0;
  virtual AsyncResult<game::LarpConfigView> larp_game_directory_sync(std::string install_id, std::string revision);
  virtual AsyncResult<std::string> larp_folder_open(std::string install_id, std::string folder);
  virtual AsyncResult<std::vector<LaunchMethod>> launch_methods_list(std::string install_id) = 0;
  virtual AsyncResult<LaunchSetup> launch_setup_get(std::string install_id) = 0;
  virtual AsyncResult<game::LarpConfigView> larp_config_get(std::string install_id);
  virtual AsyncResult<game::LarpConfigView> larp_config_save(std::string install_id, game::Change change);
  virtual AsyncResult<LaunchSetup> launch_setup_set(std::string install_id, LaunchChange change) = 0;
  virtual AsyncResult<ModsListResponse> mods_list(ModsQuery query) = 0;
  virtual AsyncResult<LibraryModDetail> mod_get(std::string mod_ref) = 0;
  virtual AsyncResult<void> mods_set_enabled(std::vector<std::string> refs, bool enabled, std::optional<std::string> profile_id) = 0;
  virtual AsyncResult<void> mods_uninstall(std::vector<std::string> refs) = 0;
  virtual AsyncResult<void> mod_pin(std::string mod_ref, std::optional<std::string> version) = 0;
  virtual AsyncResult<void> mod_set_options(std::string mod_ref, OptionValues values) = 0;
  virtual AsyncResult<std::string> mod_open_folder(std::string mod_ref) = 0;
  virtual AsyncResult<CompatReportResult> mod_compat_report(std::string mod_ref, bool works) = 0;
  virtual AsyncResult<LibraryStatusMap> library_status(std::vector<std::string> refs) = 0;
  virtual AsyncResult<void> social_rate(std::string mod_ref, std::optional<std::uint8_t> stars) = 0;
  virtual AsyncResult<void> social_follow(FollowTargetKind target_kind, std::string target, bool on) = 0;
  virtual AsyncResult<PostedComment> social_comment(std::string mod_ref, std::string body, std::optional<std::string> parent_id) = 0;
  virtual AsyncResult<void> social_comment_pin(std::string comment_id, bool pinned) = 0;
  virtual AsyncResult<EditedComment> social_comment_edit(std::string comment_id, std::string body) = 0;
  virtual AsyncResult<void> social_comment_delete(std::string comment_id) = 0;
  virtual AsyncResult<void> social_report(ReportSubjectKind subject_kind, std::string subject_id, std::string reason, std::optional<std::string> details) = 0;
  virtual AsyncResult<PublishedCollection> collections_publish(std::string profile_id, std::string name, std::optional<std::string> description, CollectionVisibility visibility, std::optional<std::string> collection_id) = 0;
  virtual AsyncResult<std::vector<MyCollection>> collections_mine() = 0;
  virtual AsyncResult<json::JsonValue> collection_get(std::string id) = 0;
  virtual AsyncResult<CreatedCollection> collections_create(std::string name, std::optional<std::string> description, CollectionVisibility visibility, std::vector<CollectionItemInput> items) = 0;
  virtual AsyncResult<void> collections_update(std::string id, std::string name, std::optional<std::string> description, CollectionVisibility visibility, std::optional<std::vector<CollectionItemInput>> items) = 0;
  virtual AsyncResult<CollectionItemsAdded> collections_add_items(std::string id, std::vector<CollectionItemInput> items) = 0;
  virtual AsyncResult<void> collections_delete(std::string id) = 0;
  virtual AsyncResult<InstallPlan> collection_install_plan(std::string collection_id) = 0;
  // The plan id is optional, as the collection install itself takes it (without one, or with a
  // blank one, the job plans the collection's items anew); the list of operations names a text.
  virtual AsyncResult<JobStarted> collection_install(std::string collection_id, std::optional<std::string> plan_id,
                                                     bool code_consent) = 0;
  virtual AsyncResult<InstallPlan> profile_missing_plan(std::string profile_id, std::vector<MissingMod> mods) = 0;
  virtual AsyncResult<JobStarted> profile_missing_install(std::string profile_id, std::vector<MissingMod> mods, std::string plan_id, bool code_consent) = 0;
  virtual AsyncResult<InstallPlan> install_plan(std::string mod_ref, std::optional<std::string> version) = 0;
  virtual AsyncResult<JobStarted> install_execute(std::string plan_id, bool code_consent) = 0;
  virtual AsyncResult<InstallFileOutcome> install_file(std::string path) = 0;
  virtual AsyncResult<JobStarted> wizard_commit(std::string wizard_id, std::vector<archive::RootMapping> mapping, std::string name) = 0;
  virtual AsyncResult<LoadOrder> load_order_get(std::optional<std::string> profile_id) = 0;
  virtual AsyncResult<LoadOrder> load_order_move(std::string mod_ref, std::uint32_t position) = 0;
  virtual AsyncResult<LoadOrder> load_order_auto_sort() = 0;
  virtual AsyncResult<LoadOrder> load_order_set_locked(std::string mod_ref, bool locked) = 0;
  virtual AsyncResult<std::vector<FileConflict>> conflicts_get(std::optional<std::string> profile_id) = 0;
  virtual AsyncResult<DeployPreview> deploy_preview() = 0;
  virtual AsyncResult<JobStarted> deploy_run() = 0;
  virtual AsyncResult<GameState> play(PlayMode mode) = 0;
  virtual AsyncResult<JobStarted> restore_vanilla() = 0;
  virtual AsyncResult<std::vector<Profile>> profiles_list() = 0;
  virtual AsyncResult<Profile> profiles_create(std::string name, std::optional<std::string> copy_from) = 0;
  virtual AsyncResult<Profile> profiles_rename(std::string id, std::string name) = 0;
  virtual AsyncResult<void> profiles_delete(std::string id) = 0;
  virtual AsyncResult<Profile> profiles_switch(std::string id) = 0;
  virtual AsyncResult<std::string> profiles_export(std::string id) = 0;
  virtual AsyncResult<ImportedProfile> profiles_import(std::string code) = 0;
  virtual AsyncResult<std::vector<ModUpdate>> updates_check() = 0;
  virtual AsyncResult<JobStarted> updates_apply(std::vector<std::string> refs, bool code_consent) = 0;
  virtual AsyncResult<void> mod_rollback(std::string mod_ref) = 0;
  virtual AsyncResult<std::vector<core_types::DownloadItem>> downloads_list() = 0;
  virtual AsyncResult<void> download_pause(std::string id) = 0;
  virtual AsyncResult<void> download_resume(std::string id) = 0;
  virtual AsyncResult<void> download_cancel(std::string id) = 0;
  virtual AsyncResult<Settings> settings_get() = 0;
  virtual AsyncResult<Settings> settings_set(SettingsPatch patch) = 0;
  virtual AsyncResult<std::vector<StudioProjectListItem>> studio_projects_list() = 0;
  virtual AsyncResult<std::vector<FolderEntry>> studio_folder_scan(std::string folder) = 0;
  virtual AsyncResult<std::vector<PackageIssue>> studio_validate(std::string folder, std::vector<archive::RootMapping> mapping, json::JsonValue manifest) = 0;
  virtual AsyncResult<PackageBuild> studio_build_package(std::string folder, std::vector<archive::RootMapping> mapping, json::JsonValue manifest) = 0;
  virtual AsyncResult<JobStarted> studio_test_install(std::string package_path) = 0;
  virtual AsyncResult<UploadState> studio_publish(std::string project_id, std::string package_path, std::string changelog, ReleaseChannel channel, std::optional<std::string> game_builds, std::optional<std::vector<std::string>> extra_files) = 0;
  virtual AsyncResult<void> studio_upload_pause(std::string upload_id) = 0;
  virtual AsyncResult<void> studio_upload_resume(std::string upload_id) = 0;
  virtual AsyncResult<void> studio_upload_cancel(std::string upload_id) = 0;
  virtual AsyncResult<VersionStatus> studio_version_status(std::string version_id) = 0;
  virtual AsyncResult<StudioProject> studio_project_get(std::string project_id) = 0;
  virtual AsyncResult<StudioProject> studio_project_create(StudioProjectDraft project) = 0;
  virtual AsyncResult<StudioProject> studio_project_update(std::string project_id, StudioProjectPatch patch) = 0;
  virtual AsyncResult<StudioMediaItem> studio_media_add(std::string project_id, std::string path) = 0;
  virtual AsyncResult<void> studio_media_remove(std::string project_id, std::string media_id) = 0;
  virtual AsyncResult<std::vector<StudioMediaItem>> studio_media_arrange(std::string project_id, std::vector<std::string> order, std::optional<std::string> featured) = 0;
  virtual AsyncResult<void> studio_version_yank(std::string version_id, std::string reason) = 0;
  virtual AsyncResult<StudioAnalytics> studio_analytics(std::string project_id, std::uint32_t days) = 0;
  virtual AsyncResult<void> studio_project_delete(std::string project_id) = 0;
  virtual AsyncResult<void> studio_project_transfer(std::string project_id, std::string to_handle) = 0;
  virtual AsyncResult<StudioVersion> studio_version_update(std::string version_id, std::optional<std::string> changelog, std::optional<std::string> game_builds) = 0;
  virtual AsyncResult<void> studio_version_file_remove(std::string version_id, std::string file_id) = 0;
  virtual AsyncResult<std::vector<StudioMember>> studio_members_list(std::string project_id) = 0;
  virtual AsyncResult<StudioMember> studio_member_invite(std::string project_id, std::string handle, MemberRole role) = 0;
  virtual AsyncResult<StudioMember> studio_member_update(std::string project_id, std::string user_id, MemberRole role) = 0;
  virtual AsyncResult<void> studio_member_remove(std::string project_id, std::string user_id) = 0;
  virtual AsyncResult<PlatformNotificationPage> notifications_list(std::optional<std::string> cursor, bool unread_only) = 0;
  virtual AsyncResult<NotificationsMarked> notifications_mark_read(NotificationIds ids) = 0;
  virtual AsyncResult<JobStarted> data_dir_move(std::string path) = 0;
  virtual AsyncResult<std::uint64_t> caches_clear() = 0;
  virtual AsyncResult<DeployVerifyReport> deploy_verify() = 0;
  virtual AsyncResult<EnableCheckResult> mods_enable_check(std::vector<std::string> refs) = 0;
  virtual AsyncResult<void> mod_set_update_policy(std::string mod_ref, UpdatePolicy policy) = 0;
  virtual AsyncResult<std::vector<LoaderStatus>> loaders_list() = 0;
  virtual AsyncResult<InstallPlan> loader_install(std::string id) = 0;
  virtual AsyncResult<std::vector<RevokedMod>> revocations_list();
  virtual AsyncResult<void> revocations_dismiss(std::vector<std::string> version_ids);
  virtual AsyncResult<std::optional<AutoUpdateReport>> updates_auto_report();
  virtual Async<std::optional<std::string>> app_update_status();
  virtual Async<bool> has_running_work() = 0;
  virtual AsyncResult<json::JsonValue> diagnostics_export() = 0;
  virtual AsyncResult<std::string> diagnostics_share();
  virtual AsyncResult<LibraryHealth> library_health();
  virtual AsyncResult<void> library_reset();
};

}  // namespace qv::backend
