// Publishing a studio version in the demo over real packages and extra files in a temporary
// folder: the checks and their order, the records a publish makes, a draft published again, and
// the upload that the background loop then plays up to the review.
#include <gtest/gtest.h>

#include "demo_studio_fixture.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_studio_uploads.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using backend::UploadPhase;
using backend::VersionState;
using testing::kNeon;
using testing::kPhotoMode;

struct DemoStudioPublishTest : testing::DemoStudioTest {};

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST_F(DemoStudioPublishTest, ChangelogsAreCountedInCharacters) {
  struct Case {
    std::string changelog;
    bool accepted;
  };
  const std::vector<Case> cases{{repeat("a", 20'000), true},
                                {repeat("a", 20'001), false},
                                {repeat("\xC3\xA9", 20'000), true},  // é: 40,000 bytes
                                {repeat("\xF0\x9F\x9A\x97", 20'000), true},
                                {repeat("\xC3\xA9", 20'001), false}};
  int minor = 0;
  for (const auto& c : cases) {
    const auto path = package(fmt::format("1.{}.0", minor++));
    const auto was = before();
    auto published = publish(kPhotoMode, path, {}, c.changelog);
    ASSERT_EQ(published.has_value(), c.accepted) << c.changelog.size();
    if (!c.accepted) {
      EXPECT_EQ(published.error().code, ErrorCode::Validation);
      EXPECT_EQ(published.error().message, "The changelog can be at most 20,000 characters.");
      expect_unchanged(was, "changelog");
    } else {
      EXPECT_EQ(project(kPhotoMode).versions.front().changelog, c.changelog);
    }
  }
}

// Each refusal in the order of the checks; none of them leaves a trace in the state or the events.
TEST_F(DemoStudioPublishTest, RefusalsChangeNothing) {
  const auto good = package("1.0.0");
  const auto empty = extra("empty.qorv", 0);
  testing::write_demo_file(dir / "not-a-zip.qorv", "plain text");
  std::filesystem::create_directories(dir / "a-folder");
  const auto notes = extra("Notes.txt");
  const auto notes_again = extra("more/notes.TXT");
  const auto neon_old = package("0.9.0", "neon-0.9.0.qorv");
  const auto neon_word = package("beta", "neon-beta.qorv");
  const auto neon_draft = package("1.0.0", "neon-1.0.0.qorv");
  change_state([](DemoState& state) {
    auto& photo = *std::ranges::find(state.projects, kPhotoMode, &backend::StudioProject::id);
    backend::StudioVersion processing;
    processing.id = "ver_processing";
    processing.version = "2.0.0";
    processing.status = VersionState::processing;
    photo.versions.push_back(processing);
  });
  const auto photo_processing = package("2.0.0", "photo-2.0.0.qorv");
  const std::vector<std::string> six{"/nowhere/1", "/nowhere/2", "/nowhere/3", "/nowhere/4", "/nowhere/5", "/nowhere/6"};
  const std::vector<std::string> four{extra("a.txt"), extra("b.txt"), extra("c.txt"), extra("d.txt")};

  struct Case {
    std::string label;
    std::string project;
    std::string package;
    std::optional<std::vector<std::string>> extras;
    std::optional<std::string> builds;
    ErrorCode code;
    std::string message;
  };
  const std::vector<Case> cases{
      {"blank builds", kPhotoMode, good, {}, "   ", ErrorCode::Validation,
       "Enter game builds like 1.0.120.0, a list (1.0.120.0, 1.0.121.0) or a range (>=1.0.120.0)."},
      {"letters in builds", kPhotoMode, good, {}, "1.0.a", ErrorCode::Validation,
       "Enter game builds like 1.0.120.0, a list (1.0.120.0, 1.0.121.0) or a range (>=1.0.120.0)."},
      {"six extra files, none looked at", kPhotoMode, good, six, {}, ErrorCode::Validation,
       "A version can have at most 5 extra files."},
      {"extra file missing", kPhotoMode, good, std::vector<std::string>{"/nowhere/x.txt"}, {}, ErrorCode::NotFound,
       "File not found: /nowhere/x.txt"},
      {"extra file is a folder", kPhotoMode, good, std::vector<std::string>{(dir / "a-folder").string()}, {},
       ErrorCode::NotFound, "File not found: " + (dir / "a-folder").string()},
      {"two extra files of one name", kPhotoMode, good, std::vector<std::string>{notes, notes_again}, {},
       ErrorCode::Validation, "Two extra files are named notes.TXT. Rename one of them."},
      {"package missing", kPhotoMode, "/nowhere/pkg.qorv", {}, {}, ErrorCode::NotFound,
       "Package not found: /nowhere/pkg.qorv"},
      // A path is the file it names: a trailing blank names another file, which isn't there.
      {"extra file path with a trailing blank", kPhotoMode, good, std::vector<std::string>{notes + " "}, {},
       ErrorCode::NotFound, "File not found: " + notes + " "},
      {"package path with a trailing blank", kPhotoMode, good + " ", {}, {}, ErrorCode::NotFound,
       "Package not found: " + good + " "},
      {"package is a folder", kPhotoMode, (dir / "a-folder").string(), {}, {}, ErrorCode::Validation,
       "Pick a built .qorv package."},
      {"package is empty", kPhotoMode, empty, {}, {}, ErrorCode::Validation, "Pick a built .qorv package."},
      {"package is no archive", kPhotoMode, (dir / "not-a-zip.qorv").string(), {}, {}, ErrorCode::ArchiveInvalid, ""},
      {"unknown project", "prj_nothing", good, {}, {}, ErrorCode::NotFound, "Project not found."},
      {"the latest version again", kNeon, neon_old, {}, {}, ErrorCode::Validation, "Version 0.9.0 must be higher than 0.9.0."},
      // The package's own check already refuses a version that is no semantic version.
      {"no semantic version", kNeon, neon_word, {}, {}, ErrorCode::ArchiveInvalid,
       "quorvel.json /version: \"beta\" isn't a semantic version."},
      {"version past its draft", kPhotoMode, photo_processing, {}, {}, ErrorCode::Conflict, "Version 2.0.0 already exists."},
      {"too many files with the draft's", kNeon, neon_draft, four, {}, ErrorCode::Validation,
       "The draft of this version already has 2 extra files, and a version can have at most 5. Remove some under "
       "Versions first, or attach fewer."},
  };
  for (const auto& c : cases) {
    const auto was = before();
    const auto events = log->events().size();
    auto published = publish(c.project, c.package, c.extras, "Fixes.", c.builds);
    ASSERT_FALSE(published) << c.label;
    EXPECT_EQ(published.error().code, c.code) << c.label;
    if (!c.message.empty()) {
      EXPECT_EQ(published.error().message, c.message) << c.label;
    }
    expect_unchanged(was, c.label);
    EXPECT_EQ(log->events().size(), events) << c.label;
  }
}

TEST_F(DemoStudioPublishTest, TheGatesComeFirst) {
  const auto path = package("1.0.0");
  go_offline();
  EXPECT_EQ(publish(kPhotoMode, path).error().code, ErrorCode::Offline);
  demo.set_auth_state({backend::AuthExpired{}});
  EXPECT_EQ(publish(kPhotoMode, path).error().message, "Sign in to Quorvel to do this.");
  auto user = demo_auth_user(false);
  user.roles = {core::UserRole::Moderator};
  demo.set_auth_state({backend::AuthSignedIn{user}});
  EXPECT_EQ(publish(kPhotoMode, path).error().code, ErrorCode::PermissionDenied);
}

TEST_F(DemoStudioPublishTest, APublishRecordsTheDraftItsStatusAndItsUpload) {
  const auto path = package("1.0.0");
  const auto size = std::filesystem::file_size(path);
  const auto readme = extra("README.md", 40);
  const auto upper = extra("\xC3\x84.txt", 10);  // Ä and ä differ beyond ASCII: both accepted
  const auto lower = extra("\xC3\xA4.txt", 10);
  auto published = publish(kPhotoMode, path, std::vector<std::string>{readme, upper, lower}, "New.", " 1.0.120.0 ",
                           backend::ReleaseChannel::beta);
  ASSERT_TRUE(published) << published.error().message;
  const std::string version_id = demo_version_id("qorvstudio/vice-photo-mode", "1.0.0");
  EXPECT_EQ(published->version_id, version_id);
  EXPECT_EQ(published->state, UploadPhase::uploading);
  EXPECT_EQ(published->sent_bytes, 0u);
  EXPECT_EQ(published->total_bytes, size + 60);
  ASSERT_EQ(published->files.size(), 4u);
  EXPECT_EQ(published->files[0].upload_id, published->upload_id);
  EXPECT_EQ(published->files[0].role, "primary");
  EXPECT_EQ(published->files[0].filename, "photo-mode.qorv");
  EXPECT_EQ(published->files[1].role, "optional");
  EXPECT_NE(published->files[1].upload_id, published->upload_id);
  EXPECT_EQ(published->files[3].filename, "\xC3\xA4.txt");
  const auto events = log->all<backend::UploadState>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(backend::upload_state_to_json(events[0]), backend::upload_state_to_json(*published));

  const auto photo = project(kPhotoMode);
  ASSERT_TRUE(photo.latest_version);
  EXPECT_EQ(photo.latest_version->id, version_id);
  EXPECT_EQ(photo.latest_version->status, VersionState::uploading);
  const auto& draft = photo.versions.at(0);
  EXPECT_EQ(draft.status, VersionState::uploading);
  EXPECT_EQ(draft.game_builds, "1.0.120.0");
  EXPECT_EQ(draft.channel, backend::ReleaseChannel::beta);
  EXPECT_EQ(draft.size_bytes, size);
  ASSERT_EQ(draft.files.size(), 4u);
  EXPECT_EQ(draft.files[0].id, "fil_" + hash12(published->upload_id));
  EXPECT_EQ(draft.files[1].id, "fil_" + hash12(published->upload_id + "#README.md"));
  EXPECT_EQ(draft.files[1].state, "uploading");
  EXPECT_EQ(draft.files[1].scan_status, "pending");

  auto status = run(demo.studio_version_status(version_id));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, VersionState::uploading);
  ASSERT_EQ(status->steps.size(), 5u);
  EXPECT_EQ(status->steps[0].message, "Uploading (Beta)");
  EXPECT_EQ(status->steps[4].state, backend::VersionStepState::pending);
  EXPECT_FALSE(status->scan);
}

TEST_F(DemoStudioPublishTest, WithoutExtraFilesTheUploadHasNoFileEntries) {
  const auto path = package("1.0.0");
  auto published = publish(kPhotoMode, path);
  ASSERT_TRUE(published) << published.error().message;
  EXPECT_TRUE(published->files.empty());
  EXPECT_EQ(published->total_bytes, std::filesystem::file_size(path));
  const std::string game_build = demo.lock_state()->game_build;
  EXPECT_EQ(project(kPhotoMode).versions.at(0).game_builds, game_build);
}

// Every entry of a new upload starts at 0 bytes and "uploading", an empty extra file too: the
// background loop moves them on, not the publish.
TEST_F(DemoStudioPublishTest, EveryFileOfANewUploadStartsUploading) {
  const auto empty = extra("empty.txt", 0);
  const auto notes = extra("notes.txt", 20);
  auto published = publish(kPhotoMode, package("1.0.0"), std::vector<std::string>{empty, notes});
  ASSERT_TRUE(published) << published.error().message;
  ASSERT_EQ(published->files.size(), 3u);
  for (const auto& file : published->files) {
    EXPECT_EQ(file.sent_bytes, 0u) << file.filename;
    EXPECT_EQ(file.state, UploadPhase::uploading) << file.filename;
    EXPECT_FALSE(file.error) << file.filename;
  }
  EXPECT_EQ(published->files[1].total_bytes, 0u);
  const auto events = log->all<backend::UploadState>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(backend::upload_state_to_json(events[0]), backend::upload_state_to_json(*published));
}

// The 1.0.0 draft keeps its uploaded extra files except one named like a new one, and takes the
// place and the id of the old draft.
TEST_F(DemoStudioPublishTest, ADraftPublishedAgainKeepsItsOtherFiles) {
  const std::string version_id = demo_version_id("qorvstudio/neon-reflections", "1.0.0");
  const auto presets = extra("NIGHT-PRESETS.ZIP", 70);
  auto published = publish(kNeon, package("1.0.0", "neon-1.0.0.qorv"), std::vector<std::string>{presets});
  ASSERT_TRUE(published) << published.error().message;
  EXPECT_EQ(published->version_id, version_id);
  EXPECT_EQ(published->total_bytes, std::filesystem::file_size(dir / "neon-1.0.0.qorv") + 70);
  const auto neon = project(kNeon);
  ASSERT_EQ(neon.versions.size(), 2u);
  EXPECT_EQ(neon.versions[0].id, version_id);
  std::vector<std::string> names;
  for (const auto& file : neon.versions[0].files) names.push_back(file.filename + ":" + file.state);
  EXPECT_EQ(names, (std::vector<std::string>{"neon-1.0.0.qorv:uploading", "install-guide.pdf:uploaded",
                                             "NIGHT-PRESETS.ZIP:uploading"}));
  auto status = run(demo.studio_version_status(version_id));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, VersionState::uploading);
  EXPECT_EQ(status->steps[0].state, backend::VersionStepState::running);
}

TEST(DemoUploadSpeed, AnEighthOfTheTotalWithinItsBounds) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases{
      {0, 65'536},          {1, 65'536},          {524'295, 65'536},          {524'296, 65'537},
      {8'000'000, 1'000'000}, {209'715'200, 26'214'400}, {209'715'208, 26'214'400}, {1ULL << 40, 26'214'400}};
  for (const auto& [total, speed] : cases) EXPECT_EQ(demo_upload_speed(total), speed) << total;
}

// Published, the upload moves on with the background loop until its version waits for review.
TEST_F(DemoStudioPublishTest, TheUploadPlaysForwardUntilTheReview) {
  const auto notes = extra("notes.txt", 100'000);
  auto published = publish(kPhotoMode, package("1.0.0"), std::vector<std::string>{notes});
  ASSERT_TRUE(published) << published.error().message;
  change_state([](DemoState& state) { state.downloads.clear(); });  // only the upload moves
  run(demo.start_background());
  ASSERT_TRUE(log->wait_for([&](const std::vector<testing::DemoEvent>& events) {
    return std::ranges::any_of(events, [](const testing::DemoEvent& e) {
      const auto* changed = std::get_if<testing::VersionStatusChanged>(&e);
      return changed != nullptr && changed->status.status == VersionState::in_review;
    });
  }));
  std::vector<UploadPhase> phases;
  std::uint64_t sent = 0;
  for (const auto& upload : log->all<backend::UploadState>()) {
    EXPECT_EQ(upload.upload_id, published->upload_id);
    EXPECT_GE(upload.sent_bytes, sent);
    sent = upload.sent_bytes;
    if (phases.empty() || phases.back() != upload.state) phases.push_back(upload.state);
  }
  EXPECT_EQ(phases, (std::vector<UploadPhase>{UploadPhase::uploading, UploadPhase::completing, UploadPhase::processing, UploadPhase::done}));
  const auto photo = project(kPhotoMode);
  EXPECT_EQ(photo.status, backend::PublicationStatus::in_review);
  EXPECT_EQ(photo.latest_version->status, VersionState::in_review);
  // The scan's verdict is the version's; the pipeline marks the files uploaded and leaves the
  // scan status they were made with.
  const auto status = run(demo.studio_version_status(photo.versions.at(0).id));
  ASSERT_TRUE(status && status->scan);
  EXPECT_EQ(status->scan->verdict, backend::ScanVerdict::clean);
  for (const auto& file : photo.versions.at(0).files) {
    EXPECT_EQ(file.state, "uploaded") << file.filename;
    EXPECT_EQ(file.scan_status, "pending") << file.filename;
  }
}

}  // namespace
}  // namespace qv::demo
