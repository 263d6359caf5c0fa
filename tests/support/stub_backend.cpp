// The stub's coroutine bodies, compiled once for each test program instead of in every test file
// that includes the stub.
#include "stub_backend.hpp"

#include <expected>

#include "qv/backend/library_records/missing_mod.hpp"

namespace qv::backend::testing {

Async<void> StubBackend::start_background() { co_return; }
AsyncResult<AuthState> StubBackend::auth_state() { co_return std::unexpected(not_served()); }
AsyncResult<AuthState> StubBackend::auth_sign_in() { co_return std::unexpected(not_served()); }
AsyncResult<AuthState> StubBackend::auth_cancel_sign_in() { co_return std::unexpected(not_served()); }
AsyncResult<AuthState> StubBackend::auth_sign_out() { co_return std::unexpected(not_served()); }
AsyncResult<AuthState> StubBackend::auth_complete_profile(ProfileSetup) { co_return std::unexpected(not_served()); }
AsyncResult<AuthState> StubBackend::account_become_creator() { co_return std::unexpected(not_served()); }
AsyncResult<CatalogResponse> StubBackend::catalog_get(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::auth_complete_link(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<DetectedInstall>> StubBackend::games_detect() { co_return std::unexpected(not_served()); }
AsyncResult<GameInstall> StubBackend::games_add(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<GameInstall>> StubBackend::games_list() { co_return std::unexpected(not_served()); }
AsyncResult<GameInstall> StubBackend::games_set_active(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::games_remove(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<GameInstall> StubBackend::games_set_deploy_method(std::string, DeployMethodPreference) { co_return std::unexpected(not_served()); }
AsyncResult<StagingCheck> StubBackend::games_staging_check(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::games_staging_move(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<LaunchMethod>> StubBackend::launch_methods_list(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<LaunchSetup> StubBackend::launch_setup_get(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<LaunchSetup> StubBackend::launch_setup_set(std::string, LaunchChange) { co_return std::unexpected(not_served()); }
AsyncResult<ModsListResponse> StubBackend::mods_list(ModsQuery) { co_return std::unexpected(not_served()); }
AsyncResult<LibraryModDetail> StubBackend::mod_get(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::mods_set_enabled(std::vector<std::string>, bool, std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::mods_uninstall(std::vector<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::mod_pin(std::string, std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::mod_set_options(std::string, OptionValues) { co_return std::unexpected(not_served()); }
AsyncResult<std::string> StubBackend::mod_open_folder(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<CompatReportResult> StubBackend::mod_compat_report(std::string, bool) { co_return std::unexpected(not_served()); }
AsyncResult<LibraryStatusMap> StubBackend::library_status(std::vector<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::social_rate(std::string, std::optional<std::uint8_t>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::social_follow(FollowTargetKind, std::string, bool) { co_return std::unexpected(not_served()); }
AsyncResult<PostedComment> StubBackend::social_comment(std::string, std::string, std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::social_comment_pin(std::string, bool) { co_return std::unexpected(not_served()); }
AsyncResult<EditedComment> StubBackend::social_comment_edit(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::social_comment_delete(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::social_report(ReportSubjectKind, std::string, std::string, std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<PublishedCollection> StubBackend::collections_publish(std::string, std::string, std::optional<std::string>, CollectionVisibility, std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<MyCollection>> StubBackend::collections_mine() { co_return std::unexpected(not_served()); }
AsyncResult<json::JsonValue> StubBackend::collection_get(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<CreatedCollection> StubBackend::collections_create(std::string, std::optional<std::string>, CollectionVisibility, std::vector<CollectionItemInput>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::collections_update(std::string, std::string, std::optional<std::string>, CollectionVisibility, std::optional<std::vector<CollectionItemInput>>) { co_return std::unexpected(not_served()); }
AsyncResult<CollectionItemsAdded> StubBackend::collections_add_items(std::string, std::vector<CollectionItemInput>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::collections_delete(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<InstallPlan> StubBackend::collection_install_plan(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::collection_install(std::string, std::optional<std::string>, bool) { co_return std::unexpected(not_served()); }
AsyncResult<InstallPlan> StubBackend::profile_missing_plan(std::string, std::vector<backend::MissingMod>) { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::profile_missing_install(std::string, std::vector<backend::MissingMod>, std::string, bool) { co_return std::unexpected(not_served()); }
AsyncResult<InstallPlan> StubBackend::install_plan(std::string, std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::install_execute(std::string, bool) { co_return std::unexpected(not_served()); }
AsyncResult<InstallFileOutcome> StubBackend::install_file(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::wizard_commit(std::string, std::vector<archive::RootMapping>, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<LoadOrder> StubBackend::load_order_get(std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<LoadOrder> StubBackend::load_order_move(std::string, std::uint32_t) { co_return std::unexpected(not_served()); }
AsyncResult<LoadOrder> StubBackend::load_order_auto_sort() { co_return std::unexpected(not_served()); }
AsyncResult<LoadOrder> StubBackend::load_order_set_locked(std::string, bool) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<FileConflict>> StubBackend::conflicts_get(std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<DeployPreview> StubBackend::deploy_preview() { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::deploy_run() { co_return std::unexpected(not_served()); }
AsyncResult<GameState> StubBackend::play(PlayMode) { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::restore_vanilla() { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<Profile>> StubBackend::profiles_list() { co_return std::unexpected(not_served()); }
AsyncResult<Profile> StubBackend::profiles_create(std::string, std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<Profile> StubBackend::profiles_rename(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::profiles_delete(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<Profile> StubBackend::profiles_switch(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::string> StubBackend::profiles_export(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<ImportedProfile> StubBackend::profiles_import(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<ModUpdate>> StubBackend::updates_check() { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::updates_apply(std::vector<std::string>, bool) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::mod_rollback(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<core_types::DownloadItem>> StubBackend::downloads_list() { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::download_pause(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::download_resume(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::download_cancel(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<Settings> StubBackend::settings_get() { co_return std::unexpected(not_served()); }
AsyncResult<Settings> StubBackend::settings_set(SettingsPatch) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<StudioProjectListItem>> StubBackend::studio_projects_list() { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<FolderEntry>> StubBackend::studio_folder_scan(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<PackageIssue>> StubBackend::studio_validate(std::string, std::vector<archive::RootMapping>, json::JsonValue) { co_return std::unexpected(not_served()); }
AsyncResult<PackageBuild> StubBackend::studio_build_package(std::string, std::vector<archive::RootMapping>, json::JsonValue) { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::studio_test_install(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<UploadState> StubBackend::studio_publish(std::string, std::string, std::string, ReleaseChannel, std::optional<std::string>, std::optional<std::vector<std::string>>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::studio_upload_pause(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::studio_upload_resume(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::studio_upload_cancel(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<VersionStatus> StubBackend::studio_version_status(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<StudioProject> StubBackend::studio_project_get(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<StudioProject> StubBackend::studio_project_create(StudioProjectDraft) { co_return std::unexpected(not_served()); }
AsyncResult<StudioProject> StubBackend::studio_project_update(std::string, StudioProjectPatch) { co_return std::unexpected(not_served()); }
AsyncResult<StudioMediaItem> StubBackend::studio_media_add(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::studio_media_remove(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<StudioMediaItem>> StubBackend::studio_media_arrange(std::string, std::vector<std::string>, std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::studio_version_yank(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<StudioAnalytics> StubBackend::studio_analytics(std::string, std::uint32_t) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::studio_project_delete(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::studio_project_transfer(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<StudioVersion> StubBackend::studio_version_update(std::string, std::optional<std::string>, std::optional<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::studio_version_file_remove(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<StudioMember>> StubBackend::studio_members_list(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<StudioMember> StubBackend::studio_member_invite(std::string, std::string, MemberRole) { co_return std::unexpected(not_served()); }
AsyncResult<StudioMember> StubBackend::studio_member_update(std::string, std::string, MemberRole) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::studio_member_remove(std::string, std::string) { co_return std::unexpected(not_served()); }
AsyncResult<PlatformNotificationPage> StubBackend::notifications_list(std::optional<std::string>, bool) { co_return std::unexpected(not_served()); }
AsyncResult<NotificationsMarked> StubBackend::notifications_mark_read(NotificationIds) { co_return std::unexpected(not_served()); }
AsyncResult<JobStarted> StubBackend::data_dir_move(std::string) { co_return std::unexpected(not_served()); }
AsyncResult<std::uint64_t> StubBackend::caches_clear() { co_return std::unexpected(not_served()); }
AsyncResult<DeployVerifyReport> StubBackend::deploy_verify() { co_return std::unexpected(not_served()); }
AsyncResult<EnableCheckResult> StubBackend::mods_enable_check(std::vector<std::string>) { co_return std::unexpected(not_served()); }
AsyncResult<void> StubBackend::mod_set_update_policy(std::string, UpdatePolicy) { co_return std::unexpected(not_served()); }
AsyncResult<std::vector<LoaderStatus>> StubBackend::loaders_list() { co_return std::unexpected(not_served()); }
AsyncResult<InstallPlan> StubBackend::loader_install(std::string) { co_return std::unexpected(not_served()); }
Async<bool> StubBackend::has_running_work() { co_return false; }
AsyncResult<json::JsonValue> StubBackend::diagnostics_export() { co_return std::unexpected(not_served()); }

}  // namespace qv::backend::testing
