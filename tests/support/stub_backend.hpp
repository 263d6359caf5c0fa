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

  Async<void> start_background() override { co_return; }
  AsyncResult<AuthState> auth_state() override { co_return std::unexpected(not_served()); }
  AsyncResult<AuthState> auth_sign_in() override { co_return std::unexpected(not_served()); }
  AsyncResult<AuthState> auth_cancel_sign_in() override { co_return std::unexpected(not_served()); }
  AsyncResult<AuthState> auth_sign_out() override { co_return std::unexpected(not_served()); }
  AsyncResult<AuthState> auth_complete_profile(ProfileSetup) override { co_return std::unexpected(not_served()); }
  AsyncResult<AuthState> account_become_creator() override { co_return std::unexpected(not_served()); }
  AsyncResult<CatalogResponse> catalog_get(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> auth_complete_link(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<DetectedInstall>> games_detect() override { co_return std::unexpected(not_served()); }
  AsyncResult<GameInstall> games_add(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<GameInstall>> games_list() override { co_return std::unexpected(not_served()); }
  AsyncResult<GameInstall> games_set_active(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> games_remove(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<GameInstall> games_set_deploy_method(std::string, DeployMethodPreference) override { co_return std::unexpected(not_served()); }
  AsyncResult<StagingCheck> games_staging_check(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> games_staging_move(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<LaunchMethod>> launch_methods_list(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<LaunchSetup> launch_setup_get(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<LaunchSetup> launch_setup_set(std::string, LaunchChange) override { co_return std::unexpected(not_served()); }
  AsyncResult<ModsListResponse> mods_list(ModsQuery) override { co_return std::unexpected(not_served()); }
  AsyncResult<LibraryModDetail> mod_get(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> mods_set_enabled(std::vector<std::string>, bool, std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> mods_uninstall(std::vector<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> mod_pin(std::string, std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> mod_set_options(std::string, OptionValues) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::string> mod_open_folder(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<CompatReportTally> mod_compat_report(std::string, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<LibraryStatusMap> library_status(std::vector<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> social_rate(std::string, std::optional<std::uint8_t>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> social_follow(FollowTargetKind, std::string, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<PostedComment> social_comment(std::string, std::string, std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> social_comment_pin(std::string, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<EditedComment> social_comment_edit(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> social_comment_delete(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> social_report(ReportSubjectKind, std::string, std::string, std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<PublishedCollection> collections_publish(std::string, std::string, std::optional<std::string>, CollectionVisibility, std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<MyCollection>> collections_mine() override { co_return std::unexpected(not_served()); }
  AsyncResult<json::Value> collection_get(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<CreatedCollection> collections_create(std::string, std::optional<std::string>, CollectionVisibility, std::vector<CollectionItemInput>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> collections_update(std::string, std::string, std::optional<std::string>, CollectionVisibility, std::optional<std::vector<CollectionItemInput>>) override { co_return std::unexpected(not_served()); }
  AsyncResult<CollectionItemsAdded> collections_add_items(std::string, std::vector<CollectionItemInput>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> collections_delete(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<InstallPlan> collection_install_plan(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> collection_install(std::string, std::optional<std::string>, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<InstallPlan> profile_missing_plan(std::string, std::vector<core::MissingMod>) override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> profile_missing_install(std::string, std::vector<core::MissingMod>, std::string, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<InstallPlan> install_plan(std::string, std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> install_execute(std::string, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<InstallFileOutcome> install_file(std::string, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> wizard_commit(std::string, std::vector<archive::RootMapping>, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<WizardPreview> wizard_preview(std::string, std::vector<archive::RootMapping>) override { co_return std::unexpected(not_served()); }
  AsyncResult<LoadOrder> load_order_get(std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<LoadOrder> load_order_move(std::string, std::uint32_t) override { co_return std::unexpected(not_served()); }
  AsyncResult<LoadOrder> load_order_auto_sort() override { co_return std::unexpected(not_served()); }
  AsyncResult<LoadOrder> load_order_set_locked(std::string, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<FileConflict>> conflicts_get(std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<DeployPreview> deploy_preview() override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> deploy_run() override { co_return std::unexpected(not_served()); }
  AsyncResult<GameState> play(PlayMode) override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> restore_vanilla() override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<Profile>> profiles_list() override { co_return std::unexpected(not_served()); }
  AsyncResult<Profile> profiles_create(std::string, std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<Profile> profiles_rename(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> profiles_delete(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<Profile> profiles_switch(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::string> profiles_export(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<ImportedProfile> profiles_import(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<ModUpdate>> updates_check() override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> updates_apply(std::vector<std::string>, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> mod_rollback(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<core_types::DownloadItem>> downloads_list() override { co_return std::unexpected(not_served()); }
  AsyncResult<void> download_pause(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> download_resume(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> download_cancel(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<Settings> settings_get() override { co_return std::unexpected(not_served()); }
  AsyncResult<Settings> settings_set(SettingsPatch) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<StudioProjectListItem>> studio_projects_list() override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<FolderEntry>> studio_folder_scan(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<PackageIssue>> studio_validate(std::string, std::vector<archive::RootMapping>, json::Value) override { co_return std::unexpected(not_served()); }
  AsyncResult<PackageBuild> studio_build_package(std::string, std::vector<archive::RootMapping>, json::Value) override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> studio_test_install(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<UploadState> studio_publish(std::string, std::string, std::string, ReleaseChannel, std::optional<std::string>, std::optional<std::vector<std::string>>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> studio_upload_pause(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> studio_upload_resume(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> studio_upload_cancel(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<VersionStatus> studio_version_status(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<StudioProject> studio_project_get(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<StudioProject> studio_project_create(StudioProjectDraft) override { co_return std::unexpected(not_served()); }
  AsyncResult<StudioProject> studio_project_update(std::string, StudioProjectPatch) override { co_return std::unexpected(not_served()); }
  AsyncResult<StudioMediaItem> studio_media_add(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> studio_media_remove(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<StudioMediaItem>> studio_media_arrange(std::string, std::vector<std::string>, std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> studio_version_yank(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<StudioAnalytics> studio_analytics(std::string, std::uint32_t) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> studio_project_delete(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> studio_project_transfer(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<StudioVersion> studio_version_update(std::string, std::optional<std::string>, std::optional<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> studio_version_file_remove(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<StudioMember>> studio_members_list(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<StudioMember> studio_member_invite(std::string, std::string, MemberRole) override { co_return std::unexpected(not_served()); }
  AsyncResult<StudioMember> studio_member_update(std::string, std::string, MemberRole) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> studio_member_remove(std::string, std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<PlatformNotificationPage> notifications_list(std::optional<std::string>, bool) override { co_return std::unexpected(not_served()); }
  AsyncResult<NotificationsMarked> notifications_mark_read(NotificationIds) override { co_return std::unexpected(not_served()); }
  AsyncResult<JobStarted> data_dir_move(std::string) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::uint64_t> caches_clear() override { co_return std::unexpected(not_served()); }
  AsyncResult<DeployVerifyReport> deploy_verify() override { co_return std::unexpected(not_served()); }
  AsyncResult<EnableCheckResult> mods_enable_check(std::vector<std::string>) override { co_return std::unexpected(not_served()); }
  AsyncResult<void> mod_set_update_policy(std::string, UpdatePolicy) override { co_return std::unexpected(not_served()); }
  AsyncResult<std::vector<LoaderStatus>> loaders_list() override { co_return std::unexpected(not_served()); }
  AsyncResult<InstallPlan> loader_install(std::string) override { co_return std::unexpected(not_served()); }
  Async<bool> has_running_work() override { co_return false; }
  AsyncResult<json::Value> diagnostics_export() override { co_return std::unexpected(not_served()); }

 private:
  bool demo_;
  FeatureFlags flags_;
};

}  // namespace qv::backend::testing
