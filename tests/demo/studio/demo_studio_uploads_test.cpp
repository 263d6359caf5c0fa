// Pausing, resuming and cancelling a demo upload in each of its states, what a cancel does to the
// version and its project, and the gates of the three operations.
#include <gtest/gtest.h>

#include "demo_studio_fixture.hpp"
#include "qv/demo/demo_background.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using backend::UploadPhase;
using backend::VersionState;
using testing::kNeon;
using testing::kPhotoMode;

enum class Op { pause, resume, cancel };

struct DemoStudioUploadsTest : testing::DemoStudioTest {
  int published_count = 0;

  // A fresh upload to the photo-mode project (each of a higher version) with one extra file.
  backend::UploadState start_upload(const std::string& project_id = kPhotoMode, const std::string& version = "") {
    const auto path = package(version.empty() ? fmt::format("1.{}.0", published_count++) : version);
    auto published = publish(project_id, path, std::vector<std::string>{extra("notes.txt", 100)});
    EXPECT_TRUE(published) << published.error().message;
    return published ? *published : backend::UploadState{};
  }

  // Puts the upload into `phase` with `sent` bytes, as the loop would have left it.
  void put(const std::string& upload_id, UploadPhase phase, std::uint64_t sent) {
    change_state([&](DemoState& state) {
      auto& upload = state.uploads.at(upload_id);
      upload.upload.state = phase;
      upload.upload.sent_bytes = std::min(sent, upload.upload.total_bytes);
      update_demo_upload_files(upload);
    });
  }

  std::expected<void, AppError> apply(Op op, const std::string& id) {
    switch (op) {
      case Op::pause: return run(demo.studio_upload_pause(id));
      case Op::resume: return run(demo.studio_upload_resume(id));
      default: return run(demo.studio_upload_cancel(id));
    }
  }

  UploadPhase phase_of(const std::string& upload_id) { return demo.lock_state()->uploads.at(upload_id).upload.state; }
};

TEST_F(DemoStudioUploadsTest, EachOperationInEachState) {
  struct Case {
    Op op;
    UploadPhase from;
    std::optional<UploadPhase> to;  // none: refused
    std::string refusal;
  };
  const std::string no_pause = "Only running uploads can be paused.";
  const std::string no_resume = "This upload can't be resumed.";
  const std::string no_cancel = "This upload can't be cancelled anymore.";
  using enum UploadPhase::Value;
  const std::vector<Case> cases{
      {Op::pause, uploading, paused, ""},       {Op::pause, paused, paused, ""},
      {Op::pause, completing, {}, no_pause},    {Op::pause, processing, {}, no_pause},
      {Op::pause, failed, {}, no_pause},        {Op::pause, done, {}, no_pause},
      {Op::resume, paused, uploading, ""},      {Op::resume, uploading, uploading, ""},
      {Op::resume, completing, {}, no_resume},  {Op::resume, failed, {}, no_resume},
      {Op::resume, done, {}, no_resume},        {Op::cancel, uploading, failed, ""},
      {Op::cancel, paused, failed, ""},         {Op::cancel, completing, failed, ""},
      {Op::cancel, processing, {}, no_cancel},  {Op::cancel, failed, {}, no_cancel},
      {Op::cancel, done, {}, no_cancel},
  };
  for (const auto& c : cases) {
    const auto upload = start_upload();
    put(upload.upload_id, c.from, 30);
    const auto label = fmt::format("op {} from {}", static_cast<int>(c.op), c.from.text());
    const auto was = before();
    const auto events = log->all<backend::UploadState>().size();
    auto answer = apply(c.op, upload.upload_id);
    if (!c.to) {
      ASSERT_FALSE(answer) << label;
      EXPECT_EQ(answer.error().code, ErrorCode::Conflict) << label;
      EXPECT_EQ(answer.error().message, c.refusal) << label;
      expect_unchanged(was, label);
      EXPECT_EQ(log->all<backend::UploadState>().size(), events) << label;
      continue;
    }
    ASSERT_TRUE(answer) << label << ": " << answer.error().message;
    EXPECT_EQ(phase_of(upload.upload_id), *c.to) << label;
    // Even a change to the same state is reported, with the stored record.
    const auto sent = log->all<backend::UploadState>();
    ASSERT_EQ(sent.size(), events + 1) << label;
    EXPECT_EQ(sent.back().state, *c.to) << label;
    EXPECT_EQ(sent.back().sent_bytes, 30u) << label;
    // 30 of the extra file's 100 bytes: it shows the upload's pause or failure, else it is sending.
    const UploadPhase extra_file = *c.to == paused || *c.to == failed ? *c.to : UploadPhase(uploading);
    EXPECT_EQ(sent.back().files.at(1).state, extra_file) << label;
  }
}

TEST_F(DemoStudioUploadsTest, ACancelSetsEveryUnfinishedFileFailed) {
  const auto partly = start_upload();
  put(partly.upload_id, UploadPhase::uploading, 60);  // 60 of the extra file's 100 bytes
  ASSERT_TRUE(run(demo.studio_upload_cancel(partly.upload_id)));
  auto files = log->all<backend::UploadState>().back().files;
  for (const auto& file : files) {
    EXPECT_EQ(file.state, UploadPhase::failed) << file.filename;
    EXPECT_EQ(file.error, "Upload cancelled.") << file.filename;
  }

  const auto sent = start_upload();
  put(sent.upload_id, UploadPhase::completing, sent.total_bytes);
  ASSERT_TRUE(run(demo.studio_upload_cancel(sent.upload_id)));
  files = log->all<backend::UploadState>().back().files;
  EXPECT_EQ(files.at(0).state, UploadPhase::failed);
  EXPECT_EQ(files.at(0).error, "Upload cancelled.");
  EXPECT_EQ(files.at(1).state, UploadPhase::done);
  EXPECT_FALSE(files.at(1).error);
}

// The cancelled version leaves its project; its status still answers, as a draft whose upload failed.
TEST_F(DemoStudioUploadsTest, ACancelledVersionLeavesItsProjectButKeepsItsStatus) {
  const auto only = start_upload();
  ASSERT_TRUE(run(demo.studio_upload_cancel(only.upload_id)));
  const auto photo = project(kPhotoMode);
  EXPECT_TRUE(photo.versions.empty());
  EXPECT_FALSE(photo.latest_version);
  auto status = run(demo.studio_version_status(only.version_id));
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->status, VersionState::draft);
  EXPECT_EQ(status->steps.at(0).state, backend::VersionStepState::failed);
  EXPECT_EQ(status->steps.at(0).message, "Upload cancelled.");
  EXPECT_TRUE(status->steps.at(0).at);
  EXPECT_EQ(status->steps.at(1).state, backend::VersionStepState::pending);
  auto removal = run(demo.studio_version_file_remove(only.version_id, "fil_any"));
  EXPECT_EQ(removal.error().message, "Version not found.");

  // Neon's latest falls back to its newest remaining version, the 1.0.0 draft.
  const auto neon_upload = start_upload(kNeon, "1.1.0");
  ASSERT_EQ(project(kNeon).latest_version->version, "1.1.0");
  ASSERT_TRUE(run(demo.studio_upload_cancel(neon_upload.upload_id)));
  const auto neon = project(kNeon);
  ASSERT_TRUE(neon.latest_version);
  EXPECT_EQ(neon.latest_version->version, "1.0.0");
  EXPECT_EQ(neon.latest_version->status, VersionState::draft);
  EXPECT_EQ(neon.versions.size(), 2u);
}

TEST_F(DemoStudioUploadsTest, GatesAndLookUps) {
  const auto upload = start_upload();
  go_offline();
  EXPECT_EQ(run(demo.studio_version_status(upload.version_id)).error().code, ErrorCode::Offline);
  EXPECT_TRUE(run(demo.studio_upload_pause(upload.upload_id)));
  EXPECT_TRUE(run(demo.studio_upload_resume(upload.upload_id)));
  EXPECT_TRUE(run(demo.studio_upload_cancel(upload.upload_id)));

  std::string upper = upload.upload_id;
  std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
  for (Op op : {Op::pause, Op::resume, Op::cancel}) {
    auto answer = apply(op, upper);
    EXPECT_EQ(answer.error().code, ErrorCode::NotFound);
    EXPECT_EQ(answer.error().message, "Upload not found.");
  }

  demo.set_auth_state({backend::AuthSignedOut{}});
  for (Op op : {Op::pause, Op::resume, Op::cancel}) {
    auto answer = apply(op, "upl_nothing");  // the user is asked for before the upload is looked up
    EXPECT_EQ(answer.error().code, ErrorCode::NotSignedIn);
    EXPECT_EQ(answer.error().message, "Sign in to Quorvel to do this.");
  }
}

// A paused upload stays where it is while the loop ticks, and moves on once resumed.
TEST_F(DemoStudioUploadsTest, APausedUploadWaitsForItsResume) {
  const auto upload = start_upload();
  ASSERT_TRUE(run(demo.studio_upload_pause(upload.upload_id)));
  {
    auto locked = demo.lock_state();
    for (std::uint64_t tick = 1; tick <= 3; ++tick) EXPECT_TRUE(demo_tick(*locked, tick).uploads.empty());
    EXPECT_EQ(locked->uploads.at(upload.upload_id).upload.sent_bytes, 0u);
  }
  ASSERT_TRUE(run(demo.studio_upload_resume(upload.upload_id)));
  auto locked = demo.lock_state();
  const auto outcome = demo_tick(*locked, 4);
  ASSERT_EQ(outcome.uploads.size(), 1u);
  EXPECT_GT(outcome.uploads[0].sent_bytes, 0u);
}

// A new upload is moved by the first tick after its publish, whatever tick the loop stands at: an
// upload small enough to be sent in one tick is completing after that tick.
TEST_F(DemoStudioUploadsTest, ANewUploadMovesWithTheFirstTickWhereverTheLoopStands) {
  for (const std::uint64_t last_tick : {0u, 1u, 40u}) {
    SCOPED_TRACE(last_tick);
    {
      auto locked = demo.lock_state();
      if (last_tick > 0) demo_tick(*locked, last_tick);
    }
    const auto upload = start_upload();  // a few hundred bytes: one tick's worth
    auto locked = demo.lock_state();
    EXPECT_EQ(locked->uploads.at(upload.upload_id).upload.sent_bytes, 0u);
    const auto moved = demo_tick(*locked, last_tick + 1);
    ASSERT_EQ(moved.uploads.size(), 1u);
    EXPECT_EQ(moved.uploads[0].upload_id, upload.upload_id);
    EXPECT_EQ(moved.uploads[0].state, UploadPhase::completing);
    EXPECT_EQ(moved.uploads[0].sent_bytes, moved.uploads[0].total_bytes);
    locked->uploads.clear();  // the next case's tick sees only its own upload
  }
}

}  // namespace
}  // namespace qv::demo
