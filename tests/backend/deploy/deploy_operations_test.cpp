// The real backend's deploy operations over a real library.db: what each refuses before a job
// exists, the job ids they answer, and the restore of the vanilla game without a session, without
// the library or without an install, from the deploy journals the data folder remembers.
#include <gtest/gtest.h>

#include <string>

#include "deploy_fixture.hpp"
#include "job_fixture.hpp"
#include "library_backend_fixture.hpp"
#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend::test {
namespace {

namespace fs = std::filesystem;

class DeployOperations : public LibraryBackendTest {
 protected:
  void SetUp() override {
    LibraryBackendTest::SetUp();
    fs::create_directories(data_dir());
    backend = with_sink(library_wiring(library_ports()));
  }

  fs::path data_dir() const { return dir.path() / "app-data"; }

  std::shared_ptr<RealBackend> with_sink(RealBackend::LibraryState library) {
    shell_core::StartupConfig config;
    config.data_dir = data_dir();
    auto made = std::make_shared<RealBackend>(std::move(config), std::nullopt, std::move(library), sink);
    made->attach_runtime(runtime);
    return made;
  }

  // A staging folder with a journal, remembered in the data folder as the deploy does.
  void remember_a_journal() {
    const fs::path staging = dir.path() / "remembered-staging";
    core::test::write_file(staging / "journal" / "deployed.json", "{}");
    core_types::StoredInstall install;
    install.id = "gone";
    install.staging_root = staging;
    remember_deploy_journal_folders(data_dir(), {install});
  }

  void forget_the_install() { ASSERT_TRUE(repo->delete_install("i1")); }

  // Waits for the job's end, so that nothing of it outlives the test.
  void expect_job(const std::string& id, JobKind kind) {
    ASSERT_EQ(id.size(), 36u) << id;
    EXPECT_TRUE(id.starts_with("job_")) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 4), std::string::npos) << id;
    EXPECT_EQ(id[4 + 12], '4') << id;  // the UUID's version
    sink->wait_finished(id);
    const auto progress = sink->progress_of(id);
    for (const auto& p : progress) EXPECT_EQ(p.kind, kind);
    EXPECT_TRUE(jobtest::eventually([&] { return backend_in_use->running_jobs.load() == 0; }));
  }

  std::shared_ptr<jobtest::RecordingJobSink> sink = std::make_shared<jobtest::RecordingJobSink>();
  std::shared_ptr<RealBackend> backend_in_use;
};

const AppError kNoInstall{ErrorCode::GameNotFound, "The game could not be found: no game install was added yet", {}};
const AppError kNoLibrary{ErrorCode::Internal, "The app couldn't open its library: library.db: disk I/O error", {}};

TEST_F(DeployOperations, RestoreVanillaSignedOutStartsARestoreJobThroughTheLibrary) {
  sign_out();
  backend_in_use = backend;
  auto started = run(backend->restore_vanilla());
  ASSERT_TRUE(started) << started.error().message;
  expect_job(started->job_id, JobKind::restore);
  EXPECT_TRUE(sink->finished().at(0).ok) << sink->finished().at(0).error->message;
}

TEST_F(DeployOperations, DeployRunWithoutAnInstallStartsNoJob) {
  forget_the_install();
  EXPECT_EQ(run(backend->deploy_run()).error(), kNoInstall);
  EXPECT_EQ(backend->running_jobs.load(), 0u);
  EXPECT_TRUE(sink->finished().empty());
  sign_out();
  EXPECT_EQ(run(backend->deploy_run()).error().code, ErrorCode::NotSignedIn);
}

// Without the library or without an install, the remembered journals decide: none gives the
// failure kept, one starts a restore from the journals and says why in a warning.
TEST_F(DeployOperations, RestoreVanillaWithoutTheLibraryOrAnInstallUsesTheRememberedJournals) {
  struct Case {
    bool recovery;
    bool journal;
    AppError kept;
  };
  for (const Case& c : {Case{true, false, kNoLibrary}, Case{true, true, kNoLibrary}, Case{false, false, kNoInstall},
                        Case{false, true, kNoInstall}}) {
    SCOPED_TRACE(::testing::Message() << "recovery " << c.recovery << ", journal " << c.journal);
    fs::remove_all(data_dir());
    fs::create_directories(data_dir());
    if (c.journal) remember_a_journal();
    if (!c.recovery) {
      if (repo->get_install("i1").value()) forget_the_install();
    }
    backend_in_use = c.recovery ? with_sink(LibraryFailure{"library.db: disk I/O error", true}) : backend;
    platform::LogCapture log;
    auto started = run(backend_in_use->restore_vanilla());
    const std::string warning = "restoring vanilla from the deploy journals without the library: " + app_error_text(c.kept);
    if (!c.journal) {
      EXPECT_EQ(started.error(), c.kept);
      EXPECT_FALSE(log.has_message(warning));
      EXPECT_EQ(backend_in_use->running_jobs.load(), 0u);
      continue;
    }
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(log.has_message(warning));
    expect_job(started->job_id, JobKind::restore);
    EXPECT_EQ(sink->messages_of(started->job_id).at(0),
              "Restoring from " + (dir.path() / "remembered-staging").string());
  }
}

}  // namespace
}  // namespace qv::backend::test
