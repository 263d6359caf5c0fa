#pragma once
// A backend for tests: every operation without a default body fails with INTERNAL "not served";
// the twelve default bodies stay the interface's own. Tests derive from it and override what they
// exercise.
#include "qv/backend/backend.hpp"
#include "qv/backend/backend_records.hpp"

namespace qv::backend::testing {

class StubBackend : public Backend {
 public:
  explicit StubBackend(bool demo = true, FeatureFlags flags = {}) : demo_(demo), flags_(std::move(flags)) {}
  bool is_demo() const override { return demo_; }
  FeatureFlags feature_flags() const override { return flags_; }

  static AppError not_served() { return AppError{ErrorCode::Internal, "not served", std::nullopt}; }

  Async<void> start_background() override;
  AsyncResult<AuthState> auth_state() override;
  AsyncResult<AuthState> auth_sign_in() override;
  AsyncResult<AuthState> auth_cancel_sign_in() override;
  AsyncResult<AuthState> auth_sign_out() override;
  AsyncResult<AuthState> auth_complete_profile(ProfileSetup) override;
  AsyncResult<AuthState> account_become_creator() override;
  AsyncResult<CatalogResponse> catalog_get(std::string) override;
  AsyncResult<void> auth_complete_link(std::string, std::string) override;
  AsyncResult<std::vector<DetectedInstall>> games_detect() override;
  AsyncResult<GameInstall> games_add(std::string) override;
  AsyncResult<std::vector<GameInstall>> games_list() override;
  AsyncResult<GameInstall> games_set_active(std::string) override;
  AsyncResult<void> games_remove(std::string) override;
  AsyncResult<GameInstall> games_set_deploy_method(std::string, DeployMethodPreference) override;
  AsyncResult<StagingCheck> games_staging_check(std::string, std::string) override;
  AsyncResult<JobStarted> games_staging_move(std::string, std::string) override;
  AsyncResult<std::vector<LaunchMethod>> launch_methods_list(std::string) override;
  AsyncResult<LaunchSetup> launch_setup_get(std::string) override;
  AsyncResult<LaunchSetup> launch_setup_set(std::string, LaunchChange) override;
  AsyncResult<ModsListResponse> mods_list(ModsQuery) override;
  AsyncResult<LibraryModDetail> mod_get(std::string) override;
  AsyncResult<void> mods_set_enabled(std::vector<std::string>, bool, std::optional<std::string>) override;
  AsyncResult<void> mods_uninstall(std::vector<std::string>) override;
  AsyncResult<void> mod_pin(std::string, std::optional<std::string>) override;
  AsyncResult<void> mod_set_options(std::string, OptionValues) override;
  AsyncResult<std::string> mod_open_folder(std::string) override;
  AsyncResult<CompatReportResult> mod_compat_report(std::string, bool) override;
  AsyncResult<LibraryStatusMap> library_status(std::vector<std::string>) override;
  AsyncResult<void> social_rate(std::string, std::optional<std::uint8_t>) override;
  AsyncResult<void> social_follow(FollowTargetKind, std::string, bool) override;
  AsyncResult<PostedComment> social_comment(std::string, std::string, std::optional<std::string>) override;
  AsyncResult<void> social_comment_pin(std::string, bool) override;
  AsyncResult<EditedComment> social_comment_edit(std::string, std::string) override;
  AsyncResult<void> social_comment_delete(std::string) override;
  AsyncResult<void> social_report(ReportSubjectKind, std::string, std::string, std::optional<std::string>) override;
  AsyncResult<PublishedCollection> collections_publish(std::string, std::string, std::optional<std::string>, CollectionVisibility, std::optional<std::string>) override;
  AsyncResult<std::vector<MyCollection>> collections_mine() override;
  AsyncResult<json::JsonValue> collection_get(std::string) override;
  AsyncResult<CreatedCollection> collections_create(std::string, std::optional<std::string>, CollectionVisibility, std::vector<CollectionItemInput>) override;
  AsyncResult<void> collections_update(std::string, std::string, std::optional<std::string>, CollectionVisibility, std::optional<std::vector<CollectionItemInput>>) override;
  AsyncResult<CollectionItemsAdded> collections_add_items(std::string, std::vector<CollectionItemInput>) override;
  AsyncResult<void> collections_delete(std::string) override;
  AsyncResult<InstallPlan> collection_install_plan(std::string) override;
  AsyncResult<JobStarted> collection_install(std::string, std::optional<std::string>, bool) override;
  AsyncResult<InstallPlan> profile_missing_plan(std::string, std::vector<backend::MissingMod>) override;
  AsyncResult<JobStarted> profile_missing_install(std::string, std::vector<backend::MissingMod>, std::string, bool) override;
  AsyncResult<InstallPlan> install_plan(std::string, std::optional<std::string>) override;
  AsyncResult<JobStarted> install_execute(std::string, bool) override;
  AsyncResult<InstallFileOutcome> install_file(std::string) override;
  AsyncResult<JobStarted> wizard_commit(std::string, std::vector<archive::RootMapping>, std::string) override;
  AsyncResult<LoadOrder> load_order_get(std::optional<std::string>) override;
  AsyncResult<LoadOrder> load_order_move(std::string, std::uint32_t) override;
  AsyncResult<LoadOrder> load_order_auto_sort() override;
  AsyncResult<LoadOrder> load_order_set_locked(std::string, bool) override;
  AsyncResult<std::vector<FileConflict>> conflicts_get(std::optional<std::string>) override;
  AsyncResult<DeployPreview> deploy_preview() override;
  AsyncResult<JobStarted> deploy_run() override;
  AsyncResult<GameState> play(PlayMode) override;
  AsyncResult<JobStarted> restore_vanilla() override;
  AsyncResult<std::vector<Profile>> profiles_list() override;
  AsyncResult<Profile> profiles_create(std::string, std::optional<std::string>) override;
  AsyncResult<Profile> profiles_rename(std::string, std::string) override;
  AsyncResult<void> profiles_delete(std::string) override;
  AsyncResult<Profile> profiles_switch(std::string) override;
  AsyncResult<std::string> profiles_export(std::string) override;
  AsyncResult<ImportedProfile> profiles_import(std::string) override;
  AsyncResult<std::vector<ModUpdate>> updates_check() override;
  AsyncResult<JobStarted> updates_apply(std::vector<std::string>, bool) override;
  AsyncResult<void> mod_rollback(std::string) override;
  AsyncResult<std::vector<core_types::DownloadItem>> downloads_list() override;
  AsyncResult<void> download_pause(std::string) override;
  AsyncResult<void> download_resume(std::string) override;
  AsyncResult<void> download_cancel(std::string) override;
  AsyncResult<Settings> settings_get() override;
  AsyncResult<Settings> settings_set(SettingsPatch) override;
  AsyncResult<std::vector<StudioProjectListItem>> studio_projects_list() override;
  AsyncResult<std::vector<FolderEntry>> studio_folder_scan(std::string) override;
  AsyncResult<std::vector<PackageIssue>> studio_validate(std::string, std::vector<archive::RootMapping>, json::JsonValue) override;
  AsyncResult<PackageBuild> studio_build_package(std::string, std::vector<archive::RootMapping>, json::JsonValue) override;
  AsyncResult<JobStarted> studio_test_install(std::string) override;
  AsyncResult<UploadState> studio_publish(std::string, std::string, std::string, ReleaseChannel, std::optional<std::string>, std::optional<std::vector<std::string>>) override;
  AsyncResult<void> studio_upload_pause(std::string) override;
  AsyncResult<void> studio_upload_resume(std::string) override;
  AsyncResult<void> studio_upload_cancel(std::string) override;
  AsyncResult<VersionStatus> studio_version_status(std::string) override;
  AsyncResult<StudioProject> studio_project_get(std::string) override;
  AsyncResult<StudioProject> studio_project_create(StudioProjectDraft) override;
  AsyncResult<StudioProject> studio_project_update(std::string, StudioProjectPatch) override;
  AsyncResult<StudioMediaItem> studio_media_add(std::string, std::string) override;
  AsyncResult<void> studio_media_remove(std::string, std::string) override;
  AsyncResult<std::vector<StudioMediaItem>> studio_media_arrange(std::string, std::vector<std::string>, std::optional<std::string>) override;
  AsyncResult<void> studio_version_yank(std::string, std::string) override;
  AsyncResult<StudioAnalytics> studio_analytics(std::string, std::uint32_t) override;
  AsyncResult<void> studio_project_delete(std::string) override;
  AsyncResult<void> studio_project_transfer(std::string, std::string) override;
  AsyncResult<StudioVersion> studio_version_update(std::string, std::optional<std::string>, std::optional<std::string>) override;
  AsyncResult<void> studio_version_file_remove(std::string, std::string) override;
  AsyncResult<std::vector<StudioMember>> studio_members_list(std::string) override;
  AsyncResult<StudioMember> studio_member_invite(std::string, std::string, MemberRole) override;
  AsyncResult<StudioMember> studio_member_update(std::string, std::string, MemberRole) override;
  AsyncResult<void> studio_member_remove(std::string, std::string) override;
  AsyncResult<PlatformNotificationPage> notifications_list(std::optional<std::string>, bool) override;
  AsyncResult<NotificationsMarked> notifications_mark_read(NotificationIds) override;
  AsyncResult<JobStarted> data_dir_move(std::string) override;
  AsyncResult<std::uint64_t> caches_clear() override;
  AsyncResult<DeployVerifyReport> deploy_verify() override;
  AsyncResult<EnableCheckResult> mods_enable_check(std::vector<std::string>) override;
  AsyncResult<void> mod_set_update_policy(std::string, UpdatePolicy) override;
  AsyncResult<std::vector<LoaderStatus>> loaders_list() override;
  AsyncResult<InstallPlan> loader_install(std::string) override;
  Async<bool> has_running_work() override;
  AsyncResult<json::JsonValue> diagnostics_export() override;

 private:
  bool demo_;
  FeatureFlags flags_;
};

}  // namespace qv::backend::testing
