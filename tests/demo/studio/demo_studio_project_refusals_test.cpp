// Every refused project or member operation of the demo studio leaves the demo as it was: each case
// prepares a fresh signed-in demo, is refused with its code and message, and the whole demo state,
// the studio (projects, members, version statuses, uploads) and the event log compare equal before
// and after.
#include "demo_state_snapshot.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "demo_event_log.hpp"
#include "demo_studio_operations_fixture.hpp"
#include "demo_studio_snapshot.hpp"
#include "demo_test_backend.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using backend::MemberRole;
using backend::ListingStatus;
using backend::PublicationStatus;

constexpr const char* kRefusalDraft = "prj_photomode";       // a draft without versions
constexpr const char* kRefusalInReview = "prj_neonreflect";  // versions in draft and in review

struct StudioRefusalCase {
  const char* what;
  std::function<void(DemoState&)> prepare;
  std::function<AppError(DemoBackend&, platform::Runtime&)> call;
  ErrorCode code;
  std::string message;
};

template <class T>
AppError studio_refused(platform::Runtime& runtime, asio::awaitable<std::expected<T, AppError>> op) {
  return testing::studio_refusal_of(testing::run_op(runtime, std::move(op)));
}

void studio_no_preparation(DemoState&) {}

backend::StudioProject& refusal_project(DemoState& state, std::string_view id) {
  return *std::ranges::find(state.projects, id, &backend::StudioProject::id);
}

TEST(DemoStudioProjectRefusalsTest, RefusedProjectAndMemberOperationsChangeNothing) {
  const std::string sign_in = "Sign in to Quorvel to do this.";
  const std::vector<StudioRefusalCase> cases{
      {"list while signed out", [](DemoState& s) { s.auth.state = backend::AuthSignedOut{}; },
       [](DemoBackend& d, platform::Runtime& r) { return studio_refused(r, d.studio_projects_list()); },
       ErrorCode::NotSignedIn, sign_in},
      {"get while offline",
       [](DemoState& s) { s.auth.state = backend::AuthOfflineGrace{demo_auth_user(false), "2030-01-01T00:00:00Z"}; },
       [](DemoBackend& d, platform::Runtime& r) { return studio_refused(r, d.studio_project_get(kRefusalDraft)); },
       ErrorCode::Offline, "You're offline. This needs a connection to Quorvel."},
      {"create as a moderator",
       [](DemoState& s) {
         auto user = demo_auth_user(false);
         user.roles = {core::UserRole::Moderator};
         s.auth.state = backend::AuthSignedIn{user};
       },
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_project_create(testing::studio_draft("fresh")));
       },
       ErrorCode::PermissionDenied, "Creator Studio is for creators. Become a creator first."},
      {"create at a taken ref", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_project_create(testing::studio_draft("neon-reflections")));
       },
       ErrorCode::Conflict, "You already have a project at qorvstudio/neon-reflections."},
      {"create with a bad slug", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_project_create(testing::studio_draft("-fresh")));
       },
       ErrorCode::Validation, "The URL name uses lowercase letters, digits and dashes (2 to 63 characters)."},
      {"publish without a published version", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) {
         backend::StudioProjectPatch patch;
         patch.name = "Renamed";
         patch.visibility = ListingStatus::published;
         return studio_refused(r, d.studio_project_update(kRefusalInReview, patch));
       },
       ErrorCode::Validation, "Publish a version before making the project visible."},
      {"update a removed project", [](DemoState& s) { refusal_project(s, kRefusalDraft).status = PublicationStatus::removed; },
       [](DemoBackend& d, platform::Runtime& r) {
         backend::StudioProjectPatch patch;
         patch.visibility = ListingStatus::archived;
         return studio_refused(r, d.studio_project_update(kRefusalDraft, patch));
       },
       ErrorCode::PermissionDenied, "This project was removed by moderators and can't be edited."},
      {"update a project whose stored tags are bad",
       [](DemoState& s) { refusal_project(s, kRefusalDraft).tags = {"Bad Tag"}; },
       [](DemoBackend& d, platform::Runtime& r) {
         backend::StudioProjectPatch patch;
         patch.summary = "New summary.";
         patch.license_text = "Terms.";
         return studio_refused(r, d.studio_project_update(kRefusalDraft, patch));
       },
       ErrorCode::Validation, "Use at most 10 tags (lowercase letters, digits and dashes, up to 24 characters)."},
      {"delete with a yanked version",
       [](DemoState& s) {
         backend::StudioVersion yanked;
         yanked.id = "ver_yanked";
         yanked.status = backend::VersionState::yanked;
         refusal_project(s, kRefusalInReview).versions.push_back(yanked);
       },
       [](DemoBackend& d, platform::Runtime& r) { return studio_refused(r, d.studio_project_delete(kRefusalInReview)); },
       ErrorCode::Conflict, "Projects with published versions can't be deleted. Yank the versions instead."},
      {"delete with a paused upload",
       [](DemoState& s) {
         DemoUpload upload;
         upload.upload.upload_id = "upl_paused";
         upload.upload.state = backend::UploadPhase::paused;
         upload.projectId = kRefusalInReview;
         s.uploads.insert_or_assign("upl_paused", upload);
       },
       [](DemoBackend& d, platform::Runtime& r) { return studio_refused(r, d.studio_project_delete(kRefusalInReview)); },
       ErrorCode::Conflict, "An upload for this project is still running."},
      {"delete an unknown project", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) { return studio_refused(r, d.studio_project_delete("prj_none")); },
       ErrorCode::NotFound, "Project not found."},
      {"transfer to oneself", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_project_transfer(kRefusalDraft, "qorvstudio"));
       },
       ErrorCode::Validation, "You already own this project."},
      {"transfer an unknown project", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_project_transfer("prj_none", "someone"));
       },
       ErrorCode::NotFound, "Project not found."},
      {"members of an unknown project", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) { return studio_refused(r, d.studio_members_list("PRJ_PHOTOMODE")); },
       ErrorCode::NotFound, "Project not found."},
      {"invite oneself", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_member_invite(kRefusalDraft, "qorvstudio", MemberRole::maintainer));
       },
       ErrorCode::Conflict, "@qorvstudio is already on the team."},
      {"invite into a full project",
       [](DemoState& s) {
         auto& members = s.project_members[kRefusalDraft];
         for (int i = 0; i < 20; ++i) {
           members.push_back({fmt::format("usr_{}", i), fmt::format("member-{}", i), std::nullopt, std::nullopt,
                              i == 0 ? MemberRole::owner : MemberRole::uploader, i != 0});
         }
       },
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_member_invite(kRefusalDraft, "newcomer", MemberRole::uploader));
       },
       ErrorCode::Validation, "A project can have at most 20 members."},
      {"make a member the owner", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_member_update(kRefusalDraft, "usr_none", MemberRole::owner));
       },
       ErrorCode::Validation, "Transfer the project to make someone else the owner."},
      {"change the owner's role", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_member_update(kRefusalDraft, demo_auth_user(false).id, MemberRole::uploader));
       },
       ErrorCode::Conflict, "The owner's role can't be changed."},
      {"remove the owner", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) {
         return studio_refused(r, d.studio_member_remove(kRefusalDraft, demo_auth_user(false).id));
       },
       ErrorCode::Conflict, "A project needs its owner."},
      {"remove an unknown member", studio_no_preparation,
       [](DemoBackend& d, platform::Runtime& r) { return studio_refused(r, d.studio_member_remove(kRefusalDraft, "usr_none")); },
       ErrorCode::NotFound, "Member not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Runtime runtime{2, 1};
    auto log = std::make_shared<testing::DemoEventLog>();
    DemoBackend demo = testing::make_test_demo(runtime, log, DemoAuthMode::signed_in);
    c.prepare(*demo.lock_state());
    const auto before = testing::snapshot_demo_state(demo);
    const auto studio_before = testing::studio_state_text(demo);
    const auto events_before = log->events().size();
    const AppError error = c.call(demo, runtime);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
    EXPECT_TRUE(testing::snapshot_demo_state(demo) == before);
    EXPECT_EQ(testing::studio_state_text(demo), studio_before);
    EXPECT_EQ(log->events().size(), events_before);
  }
}

}  // namespace
}  // namespace qv::demo
