// The install and update jobs through the runner, over the core's install service on a real
// library, the real archive port, written packages and fakes of the web service and the queue.
#include <gtest/gtest.h>

#include <filesystem>

#include "install_fixture.hpp"
#include "job_fixture.hpp"
#include "qv/backend/install/install_jobs.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/core_types/common/digest.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {
namespace {

class InstallJobs : public core::test::InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    auto view = game_root_definition();
    view.roots["mods"] = gsd::model::GsdRoot{"{gameRoot}/mods", gsd::RootStrategy::FileOverlay, {}, {}, {}};
    view.heuristics.legacy_wizard = {{"mods", {"*.ytd", "*.dds"}}};
    use_definition(view);
    auto p = install_ports();
    WiredServices wired;
    wired.ports = p;
    wired.install = std::make_shared<core::InstallService>(p);
    wired.updates = core::build_core_app(p, *wired.install);
    installer = wired.install;
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), sink);
    jobtest::run_jobs_on(backend, runtime, sleeper);
  }
  void TearDown() override {
    runtime.stop();
    sleeper->drop_all();
  }

  // Two new versions on offer, planned; the plan's id.
  std::string plan_two(bool alpha_runs_code = false) {
    auto a = write_pkg("ab/alpha", "1.0.0", {{"data/a.txt", "alpha"}});
    auto b = write_pkg("ab/beta", "2.0.0", {{"data/b.txt", "beta"}});
    api->graph.plan = {resolved("ab/alpha", "1.0.0", "v-a", a),
                       resolved("ab/beta", "2.0.0", "v-b", b, core::InstallReason::Dependency)};
    api->graph.plan[0].has_code = alpha_runs_code;
    offer(api->graph.plan[0], a);
    offer(api->graph.plan[1], b);
    return installer->plan_install("i1", core::test::ref("ab/alpha"), std::nullopt).value().plan_id;
  }
  std::vector<std::string> lines(const std::string& job_id) {
    std::vector<std::string> out;
    for (const auto& p : sink->progress_of(job_id)) out.push_back(fmt::format("{}/{} {}", p.done, p.total, p.message));
    return out;
  }
  JobFinished finish(const std::string& job_id) { return sink->wait_finished(job_id); }

  platform::Runtime runtime{2, 2};
  std::shared_ptr<jobtest::RecordingJobSink> sink = std::make_shared<jobtest::RecordingJobSink>();
  std::shared_ptr<jobtest::ManualSleeper> sleeper = std::make_shared<jobtest::ManualSleeper>();
  std::shared_ptr<core::InstallService> installer;
  std::shared_ptr<RealBackend> backend;
};

TEST_F(InstallJobs, APlanInstallsWithProgressPerItemAndCanBeExecutedOnce) {
  const std::string plan_id = plan_two();
  const std::string first = start_install_plan_job(backend, plan_id, false);
  const JobFinished done = finish(first);
  ASSERT_TRUE(done.ok) << done.error->message;
  EXPECT_EQ(lines(first), (std::vector<std::string>{"0/6 Downloading Mod ab/alpha 1.0.0", "1/6 Verifying Mod ab/alpha",
                                                    "2/6 Installing Mod ab/alpha", "3/6 ",
                                                    "3/6 Downloading Mod ab/beta 2.0.0", "4/6 Verifying Mod ab/beta",
                                                    "5/6 Installing Mod ab/beta", "6/6 "}));
  for (const auto& p : sink->progress_of(first)) EXPECT_EQ(p.kind, JobKind::install);
  EXPECT_TRUE(repo->get_version("i1", "v-b").value());

  const std::string second = start_install_plan_job(backend, plan_id, false);
  const JobFinished again = finish(second);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error->code, ErrorCode::NotFound);
  EXPECT_EQ(again.error->message, fmt::format("Install plan `{}` was not found.", plan_id));
  EXPECT_TRUE(lines(second).empty());
}

TEST_F(InstallJobs, APlanThatRunsCodeNeedsConsentAndStaysStoredWhenRefused) {
  const std::string plan_id = plan_two(true);
  const JobFinished refused = finish(start_install_plan_job(backend, plan_id, false));
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error->code, ErrorCode::PermissionDenied);
  EXPECT_EQ(refused.error->message,
            "Permission denied: this mod runs code in your game; confirm that you trust it to install it");
  EXPECT_TRUE(downloads->enqueued.empty());
  EXPECT_TRUE(finish(start_install_plan_job(backend, plan_id, true)).ok);
}

TEST_F(InstallJobs, ADamagedDownloadFailsWithTheCoresTextAndItsDigestsInTheDetails) {
  const std::string plan_id = plan_two();
  // What arrives for alpha is not the file that was planned: another package of the same name,
  // one letter changed.
  const auto planned = api->graph.plan[0];
  std::filesystem::create_directories(packages / "arrived");
  const auto arrived = write_pkg("ab/alpha", "1.0.0", {{"data/a.txt", "alpHa"}}, "", "arrived/ab-alpha-1.0.0.qorv");
  downloads->files[planned.version_id] = arrived.path;
  const JobFinished done = finish(start_install_plan_job(backend, plan_id, false));
  ASSERT_FALSE(done.ok);
  EXPECT_EQ(done.error->code, ErrorCode::HashMismatch);
  // Of the same size, so that the digests differ: the core's text names both, and so do the details.
  const std::string expected = core_types::digest_hex(planned.sha256);
  const std::string actual = core_types::digest_hex(arrived.sha256);
  EXPECT_EQ(done.error->message,
            fmt::format("`ab-alpha-1.0.0.qorv` is corrupted: expected {}, got {}.", expected, actual));
  ASSERT_TRUE(done.error->details);
  EXPECT_EQ(json::to_compact(*done.error->details),
            fmt::format(R"({{"actual":"{}","expected":"{}","file":"ab-alpha-1.0.0.qorv"}})", actual, expected));
  EXPECT_FALSE(repo->get_version("i1", "v-a").value());
}

TEST_F(InstallJobs, ADownloadIsPlannedAgainAtItsExactVersionAndInstalledOnlyWithoutCode) {
  // What a resumed download or a start after an install cut short runs: a new plan nobody saw.
  // A version that runs code (here one an update without consent had begun to fetch) is not
  // installed on a consent nobody gave; the same version without code is.
  struct Case {
    bool runs_code;
    bool installed;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.runs_code ? "runs code" : "no code");
    plan_two(c.runs_code);
    api->requests.clear();
    const JobFinished done =
        finish(start_download_install_job(backend, core::test::ref("ab/alpha"), *platform::Version::parse("1.0.0")));
    ASSERT_EQ(api->requests.size(), 1u);
    ASSERT_EQ(api->requests[0].requirements.size(), 1u);
    EXPECT_EQ(api->requests[0].requirements[0].range,
              manifest::exact_version_requirement(*platform::Version::parse("1.0.0")));
    EXPECT_EQ(done.ok, c.installed);
    EXPECT_EQ(repo->get_version("i1", "v-a").value().has_value(), c.installed);
    if (!c.installed) {
      ASSERT_TRUE(done.error);
      EXPECT_EQ(done.error->code, ErrorCode::PermissionDenied);
      EXPECT_EQ(done.error->message,
                "Permission denied: this mod runs code in your game; confirm that you trust it to install it");
      EXPECT_TRUE(downloads->enqueued.empty());
    }
  }
}

TEST_F(InstallJobs, WithoutAGameInstallTheJobsFailBeforeAnythingElse) {
  ASSERT_TRUE(core::remove_game_install_records(*repo, "i1"));
  const auto pkg = write_pkg("ab/alpha", "1.0.0");
  for (const std::string& id :
       {start_download_install_job(backend, core::test::ref("ab/alpha"), *platform::Version::parse("1.0.0")),
        start_install_job(backend, pkg.path), start_updates_apply_job(backend, {core::test::ref("ab/alpha")}, false)}) {
    const JobFinished done = finish(id);
    ASSERT_FALSE(done.ok);
    EXPECT_EQ(done.error->code, ErrorCode::GameNotFound);
    EXPECT_EQ(done.error->message, "The game could not be found: no game install was added yet");
    EXPECT_TRUE(lines(id).empty());
  }
  EXPECT_TRUE(api->requests.empty());
}

TEST_F(InstallJobs, APackageFileInstallsAndAPlainArchiveIsSentToTheWizard) {
  const auto pkg = write_pkg("ab/alpha", "1.0.0");
  const std::string id = start_install_job(backend, pkg.path);
  ASSERT_TRUE(finish(id).ok);
  EXPECT_EQ(lines(id), (std::vector<std::string>{"0/2 Checking the package", "1/2 Installing", "2/2 "}));

  const std::string plain = start_install_job(backend, write_zip("plain.zip", {{"Cars/car.ytd", "1"}}));
  const JobFinished refused = finish(plain);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error->code, ErrorCode::ArchiveInvalid);
  EXPECT_EQ(refused.error->message, "This archive has no manifest; install it as a plain archive.");
  EXPECT_FALSE(refused.error->details);
  EXPECT_TRUE(lines(plain).empty());
  auto lock = installer->lock_state();
  EXPECT_EQ(installer->state().wizards.size(), 1u);
}

TEST_F(InstallJobs, AWizardIsCommittedOnce) {
  core_types::CancelFlag cancel{false};
  auto opened = core::install_package_file(*installer, "i1", write_zip("plain.zip", {{"Cars/car.ytd", "1"}}), {}, cancel);
  ASSERT_TRUE(opened);
  const std::string wizard_id = std::get<core::WizardSession>(*opened).wizard_id;
  const std::vector<archive::RootMapping> mapping{{"", "mods:/"}};
  const std::string first = start_wizard_install_job(backend, wizard_id, mapping, "Night Traffic");
  ASSERT_TRUE(finish(first).ok);
  EXPECT_EQ(lines(first), (std::vector<std::string>{"0/2 Extracting", "1/2 Installing", "2/2 "}));
  const std::string second = start_wizard_install_job(backend, wizard_id, mapping, "Night Traffic");
  const JobFinished again = finish(second);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error->message, fmt::format("Install wizard `{}` was not found.", wizard_id));
  EXPECT_TRUE(lines(second).empty());
}

TEST_F(InstallJobs, UpdatesAreRefusedByTheCoreWithItsOwnWords) {
  add("ab/pinned", "v1", "1.0.0");
  pin("ab/pinned", "1.0.0");
  const JobFinished pinned = finish(start_updates_apply_job(backend, {core::test::ref("ab/pinned")}, true));
  ASSERT_FALSE(pinned.ok);
  EXPECT_EQ(pinned.error->message, "ab/pinned is pinned. Unpin it to update it.");
  // A failed update schedules no automatic deploy.
  EXPECT_EQ(backend->auto_deploy().generation(), 0u);
  EXPECT_TRUE(finish(start_updates_apply_job(backend, {}, false)).ok);
  EXPECT_TRUE(jobtest::eventually([&] { return backend->auto_deploy().generation() == 1; }));
}

TEST_F(InstallJobs, RecoveryModeFailsEveryInstallWorkWithTheCause) {
  auto failed = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, LibraryFailure{"library.db: gone", true}, sink);
  failed->attach_runtime(runtime);
  const AppError cause{ErrorCode::Internal, "The app couldn't open its library: library.db: gone", std::nullopt};
  for (const std::string& id :
       {start_install_plan_job(failed, "plan", true),
        start_download_install_job(failed, core::test::ref("ab/alpha"), *platform::Version::parse("1.0.0")),
        start_install_job(failed, "/nowhere.qorv"), start_wizard_install_job(failed, "w", {}, "n"),
        start_updates_apply_job(failed, {}, true)}) {
    const JobFinished done = finish(id);
    EXPECT_EQ(done.error, cause);
    EXPECT_TRUE(lines(id).empty());
  }
}

TEST_F(InstallJobs, ThePlannedInstallStepDoesNothingWithoutAPlan) {
  auto none = platform::run_sync(runtime, run_planned_install(std::nullopt, *installer, {}, false));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto missing = platform::run_sync(runtime, run_planned_install(std::string("gone"), *installer, {}, false));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

}  // namespace
}  // namespace qv::backend
