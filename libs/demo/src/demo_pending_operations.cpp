// The operations whose demo bodies come with the later parts of the demo. Each answers INTERNAL
// "This isn't available in the demo yet." until its own body replaces it here.
#include "qv/backend/backend_records.hpp"
#include "qv/demo/demo_backend.hpp"

namespace qv::demo {

namespace {

std::unexpected<AppError> not_in_demo_yet() {
  return std::unexpected(demo_error(backend::ErrorCode::Internal, "This isn't available in the demo yet."));
}

}  // namespace

// clang-format off
backend::AsyncResult<std::vector<core::DetectedInstall>> DemoBackend::games_detect() { co_return not_in_demo_yet(); }
backend::AsyncResult<core::GameInstall> DemoBackend::games_add(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<std::vector<core::GameInstall>> DemoBackend::games_list() { co_return not_in_demo_yet(); }
backend::AsyncResult<core::GameInstall> DemoBackend::games_set_active(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::games_remove(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<core::GameInstall> DemoBackend::games_set_deploy_method(std::string, core::DeployPreference) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::StagingCheck> DemoBackend::games_staging_check(std::string, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::JobStarted> DemoBackend::games_staging_move(std::string, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<std::vector<core::LaunchMethod>> DemoBackend::launch_methods_list(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<core::LaunchSetup> DemoBackend::launch_setup_get(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<core::LaunchSetup> DemoBackend::launch_setup_set(std::string, core::LaunchSetupChange) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::social_rate(std::string, std::optional<std::uint8_t>) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::social_follow(backend::FollowTargetKind, std::string, bool) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::PostedComment> DemoBackend::social_comment(std::string, std::string, std::optional<std::string>) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::social_comment_pin(std::string, bool) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::EditedComment> DemoBackend::social_comment_edit(std::string, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::social_comment_delete(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::social_report(backend::ReportSubjectKind, std::string, std::string, std::optional<std::string>) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::PublishedCollection> DemoBackend::collections_publish(std::string, std::string, std::optional<std::string>, backend::Visibility, std::optional<std::string>) { co_return not_in_demo_yet(); }
backend::AsyncResult<std::vector<backend::MyCollection>> DemoBackend::collections_mine() { co_return not_in_demo_yet(); }
backend::AsyncResult<json::Value> DemoBackend::collection_get(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::CreatedCollection> DemoBackend::collections_create(std::string, std::optional<std::string>, backend::Visibility, std::vector<backend::CollectionItemInput>) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::collections_update(std::string, std::string, std::optional<std::string>, backend::Visibility, std::optional<std::vector<backend::CollectionItemInput>>) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::CollectionItemsAdded> DemoBackend::collections_add_items(std::string, std::vector<backend::CollectionItemInput>) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::collections_delete(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::InstallPlan> DemoBackend::collection_install_plan(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::JobStarted> DemoBackend::collection_install(std::string, std::string, bool) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::InstallFileOutcome> DemoBackend::install_file(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::JobStarted> DemoBackend::wizard_commit(std::string, std::vector<archive::RootMapping>, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<core::GameState> DemoBackend::play(backend::PlayMode) { co_return not_in_demo_yet(); }
backend::AsyncResult<std::vector<backend::StudioProject>> DemoBackend::studio_projects_list() { co_return not_in_demo_yet(); }
backend::AsyncResult<std::vector<backend::ArchiveTreeNode>> DemoBackend::studio_folder_scan(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<std::vector<backend::PackageIssue>> DemoBackend::studio_validate(std::string, std::vector<archive::RootMapping>, json::Value) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::BuiltPackage> DemoBackend::studio_build_package(std::string, std::vector<archive::RootMapping>, json::Value) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::JobStarted> DemoBackend::studio_test_install(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::UploadState> DemoBackend::studio_publish(std::string, std::string, std::string, backend::ReleaseChannel, std::optional<std::string>, std::optional<std::vector<std::string>>) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::studio_upload_pause(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::studio_upload_resume(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::studio_upload_cancel(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::VersionStatus> DemoBackend::studio_version_status(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::StudioProject> DemoBackend::studio_project_get(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::StudioProject> DemoBackend::studio_project_create(backend::StudioProjectDraft) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::StudioProject> DemoBackend::studio_project_update(std::string, backend::StudioProjectPatch) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::StudioMediaItem> DemoBackend::studio_media_add(std::string, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::studio_media_remove(std::string, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<std::vector<backend::StudioMediaItem>> DemoBackend::studio_media_arrange(std::string, std::vector<std::string>, std::optional<std::string>) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::studio_version_yank(std::string, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::StudioAnalytics> DemoBackend::studio_analytics(std::string, std::uint32_t) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::studio_project_delete(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::studio_project_transfer(std::string, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::StudioVersion> DemoBackend::studio_version_update(std::string, std::optional<std::string>, std::optional<std::string>) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::studio_version_file_remove(std::string, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<std::vector<backend::StudioMember>> DemoBackend::studio_members_list(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::StudioMember> DemoBackend::studio_member_invite(std::string, std::string, backend::MemberRole) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::StudioMember> DemoBackend::studio_member_update(std::string, std::string, backend::MemberRole) { co_return not_in_demo_yet(); }
backend::AsyncResult<void> DemoBackend::studio_member_remove(std::string, std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<backend::JobStarted> DemoBackend::data_dir_move(std::string) { co_return not_in_demo_yet(); }
backend::AsyncResult<std::uint64_t> DemoBackend::caches_clear() { co_return not_in_demo_yet(); }
backend::AsyncResult<json::Value> DemoBackend::diagnostics_export() { co_return not_in_demo_yet(); }
// clang-format on

}  // namespace qv::demo
