// A creator's versions in the demo: the status record, changelog and builds updates, yanking and
// removing extra files, with the checks that refuse each and what a refusal leaves behind.
#include "demo_studio_fixture.hpp"

#include <gtest/gtest.h>

#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_studio_seed.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using backend::VersionState;
using testing::kNeon;

const std::string kNeonDraft = demo_version_id("qorvstudio/neon-reflections", "1.0.0");
const std::string kNeonReview = demo_version_id("qorvstudio/neon-reflections", "0.9.0");
const std::string kBuildsText =
    "Enter game builds like 1.0.120.0, a list (1.0.120.0, 1.0.121.0) or a range (>=1.0.120.0).";

struct DemoStudioVersionsTest : testing::DemoStudioTest {
  // The first published seed project and its newest version's id.
  std::pair<std::string, std::string> published_project() {
    auto locked = demo.lock_state();
    for (const auto& p : locked->projects) {
      if (!p.versions.empty() && p.versions[0].status == VersionState::published) return {p.id, p.versions[0].id};
    }
    ADD_FAILURE() << "no published project in the seed";
    return {};
  }

  std::string updated_at(const std::string& project_id) { return project(project_id).updated_at; }

  // Marks the project's change time so that a later touch shows.
  void age(const std::string& project_id) {
    change_state([&](DemoState& state) {
      std::ranges::find(state.projects, project_id, &backend::StudioProject::id)->updated_at = "2000-01-01T00:00:00Z";
    });
  }
};

TEST_F(DemoStudioVersionsTest, UpdatesChangeOnlyWhatIsGiven) {
  age(kNeon);
  auto updated = run(demo.studio_version_update(kNeonDraft, std::string(20'000, 'c'), std::string("  >=1.0.120.0 ")));
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->changelog, std::string(20'000, 'c'));
  EXPECT_EQ(updated->game_builds, ">=1.0.120.0");
  EXPECT_EQ(updated->status, VersionState::draft);
  EXPECT_NE(updated_at(kNeon), "2000-01-01T00:00:00Z");

  std::string two_byte;
  for (int i = 0; i < 20'000; ++i) two_byte += "\xC3\xA9";
  ASSERT_TRUE(run(demo.studio_version_update(kNeonDraft, two_byte, std::nullopt)));
  age(kNeon);
  auto untouched = run(demo.studio_version_update(kNeonDraft, std::nullopt, std::nullopt));
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->changelog, two_byte);
  EXPECT_EQ(untouched->game_builds, ">=1.0.120.0");
  EXPECT_NE(updated_at(kNeon), "2000-01-01T00:00:00Z");
}

TEST_F(DemoStudioVersionsTest, RefusedUpdatesChangeNothing) {
  struct Case {
    std::string version_id;
    std::optional<std::string> changelog;
    std::optional<std::string> builds;
    ErrorCode code;
    std::string message;
  };
  const std::vector<Case> cases{
      {kNeonDraft, std::string(20'001, 'c'), {}, ErrorCode::Validation, "The changelog can be at most 20,000 characters."},
      {kNeonDraft, {}, "", ErrorCode::Validation, kBuildsText},
      {kNeonDraft, {}, "   ", ErrorCode::Validation, kBuildsText},
      {kNeonDraft, {}, "1.0.120.0 beta", ErrorCode::Validation, kBuildsText},
      {kNeonDraft, {}, "x.x", ErrorCode::Validation, kBuildsText},
      {kNeonDraft, {}, std::string(201, '1'), ErrorCode::Validation, kBuildsText},
      {"ver_nothing", "Fine.", "1.0", ErrorCode::NotFound, "Version not found."},
  };
  for (const auto& c : cases) {
    const auto was = before();
    auto answer = run(demo.studio_version_update(c.version_id, c.changelog, c.builds));
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error().code, c.code);
    EXPECT_EQ(answer.error().message, c.message);
    expect_unchanged(was, c.message);
  }
}

TEST_F(DemoStudioVersionsTest, YankingAPublishedVersion) {
  const auto [project_id, version_id] = published_project();
  change_state([&](DemoState& state) { state.versions.at(version_id).review = backend::VersionReview{}; });
  ASSERT_TRUE(run(demo.studio_version_yank(version_id, "   Crashes on start.  ")));
  const auto yanked = project(project_id);
  EXPECT_EQ(yanked.versions[0].status, VersionState::yanked);
  EXPECT_EQ(yanked.versions[0].yank_reason, "Crashes on start.");
  EXPECT_EQ(yanked.latest_version->status, VersionState::yanked);
  auto status = run(demo.studio_version_status(version_id));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, VersionState::yanked);
  EXPECT_EQ(status->review->note, "Yanked by the creator: Crashes on start.");
}

TEST_F(DemoStudioVersionsTest, RefusedYanksChangeNothing) {
  const auto [project_id, version_id] = published_project();
  struct Case {
    std::string version_id;
    std::string reason;
    ErrorCode code;
    std::string message;
  };
  const std::string why = "Tell players why (3 to 500 characters).";
  const std::vector<Case> cases{
      {version_id, "  ab  ", ErrorCode::Validation, why},
      {version_id, std::string(501, 'r'), ErrorCode::Validation, why},
      {"ver_nothing", "A reason.", ErrorCode::NotFound, "Version not found."},
      {kNeonReview, "A reason.", ErrorCode::Conflict, "Only published versions can be yanked."},
  };
  for (const auto& c : cases) {
    const auto was = before();
    auto answer = run(demo.studio_version_yank(c.version_id, c.reason));
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error().code, c.code);
    EXPECT_EQ(answer.error().message, c.message);
    expect_unchanged(was, c.message);
  }
  EXPECT_TRUE(run(demo.studio_version_yank(version_id, std::string(500, 'r'))));
}

TEST_F(DemoStudioVersionsTest, RemovingExtraFiles) {
  const std::string presets = "fil_" + hash12(kNeonDraft + "#presets");
  const std::string guide = "fil_" + hash12(kNeonDraft + "#guide");
  const std::string readme = "fil_" + hash12(kNeonReview + "#readme");
  const std::string review_package = "fil_" + hash12(kNeonReview);
  change_state([&](DemoState& state) {
    auto& neon = *std::ranges::find(state.projects, kNeon, &backend::StudioProject::id);
    neon.versions[0].files.push_back(demo_draft_file("draft-package", "primary", "neon-1.0.0.qorv", 100, "uploaded"));
  });
  const std::string draft_package = "fil_" + hash12("draft-package");

  struct Case {
    std::string version_id;
    std::string file_id;
    ErrorCode code;
    std::string message;
  };
  const std::vector<Case> refusals{
      {kNeonDraft, "fil_nothing", ErrorCode::NotFound, "File not found."},
      {kNeonDraft, draft_package, ErrorCode::Conflict, "The package can't be removed. Publish a new package instead."},
      {kNeonReview, review_package, ErrorCode::Conflict, "The package can't be removed. Publish a new package instead."},
      {kNeonReview, readme, ErrorCode::Conflict,
       "Only extra files of a version that isn't processed or published yet can be removed."},
      {"ver_nothing", presets, ErrorCode::NotFound, "Version not found."},
  };
  for (const auto& c : refusals) {
    age(kNeon);
    const auto was = before();
    auto answer = run(demo.studio_version_file_remove(c.version_id, c.file_id));
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error().code, c.code) << c.message;
    EXPECT_EQ(answer.error().message, c.message);
    if (c.version_id == "ver_nothing") {
      expect_unchanged(was, c.message);
    } else {
      // The one trace a refusal leaves: the version was found, so its project counts as touched.
      EXPECT_NE(updated_at(kNeon), "2000-01-01T00:00:00Z") << c.message;
      EXPECT_EQ(project(kNeon).versions.at(0).files.size(), 3u) << c.message;
    }
  }

  ASSERT_TRUE(run(demo.studio_version_file_remove(kNeonDraft, presets)));
  std::vector<std::string> left;
  const auto neon = project(kNeon);
  for (const auto& file : neon.versions.at(0).files) left.push_back(file.id);
  EXPECT_EQ(left, (std::vector<std::string>{guide, draft_package}));
}

TEST_F(DemoStudioVersionsTest, FilesWaitForTheirUpload) {
  auto published = publish(kNeon, package("1.0.0", "neon-1.0.0.qorv"));
  ASSERT_TRUE(published) << published.error().message;
  const auto guide = "fil_" + hash12(kNeonDraft + "#guide");
  for (auto pause_first : {false, true}) {
    if (pause_first) {
      ASSERT_TRUE(run(demo.studio_upload_pause(published->upload_id)));
    }
    auto answer = run(demo.studio_version_file_remove(kNeonDraft, guide));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, ErrorCode::Conflict);
    EXPECT_EQ(answer.error().message, "Wait for the upload of this version to finish, or cancel it.");
  }
}

TEST_F(DemoStudioVersionsTest, GatesOfTheVersionOperations) {
  go_offline();
  EXPECT_EQ(run(demo.studio_version_status(kNeonDraft)).error().code, ErrorCode::Offline);
  EXPECT_EQ(run(demo.studio_version_update(kNeonDraft, std::nullopt, std::nullopt)).error().code, ErrorCode::Offline);
  auto user = demo_auth_user(false);
  user.roles = {core::UserRole::Admin};
  demo.set_auth_state({backend::AuthSignedIn{user}});
  EXPECT_TRUE(run(demo.studio_version_update(kNeonDraft, std::nullopt, std::nullopt)));
  user.roles = {core::UserRole::Moderator};
  demo.set_auth_state({backend::AuthSignedIn{user}});
  EXPECT_TRUE(run(demo.studio_version_status(kNeonDraft)));
  for (auto code : {run(demo.studio_version_yank(kNeonDraft, "Reason")).error().code,
                    run(demo.studio_version_file_remove(kNeonDraft, "fil_x")).error().code}) {
    EXPECT_EQ(code, ErrorCode::PermissionDenied);
  }
  EXPECT_EQ(run(demo.studio_version_status("ver_nothing")).error().message, "Version not found.");
}

}  // namespace
}  // namespace qv::demo
