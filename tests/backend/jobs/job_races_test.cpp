// The job runner's end racing a cancel, repeated many times in one run: install jobs whose
// download is cancelled at a random moment, often as it ends, with the real job runner, install
// service and download manager on one runtime, against the fake web API and file server on
// 127.0.0.1. Each job ends exactly once, and the way it ends agrees with what it left behind.
#include "../../net/install_flow_fixture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "../../support/stress_rounds.hpp"
#include "job_fixture.hpp"
#include "qv/backend/install/install_jobs.hpp"
#include "qv/backend/jobs/job_runner.hpp"

namespace qv::backend {
namespace {

class JobRaces : public net::testing::InstallFlowTest {
 protected:
  void SetUp() override {
    InstallFlowTest::SetUp();
    queue = std::static_pointer_cast<net::DownloadQueue>(ports.downloads);
    WiredServices wired;
    wired.ports = ports;
    wired.install = std::make_shared<core::InstallService>(ports);
    wired.downloads = queue;
    backend = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), sink);
    jobtest::run_jobs_on(backend, downloads.runtime(), sleeper);
  }
  void TearDown() override {
    downloads.server.release();
    queue->close();
    downloads.stop_runtime();
    sleeper->drop_all();
  }

  std::shared_ptr<net::DownloadQueue> queue;
  std::shared_ptr<jobtest::RecordingJobSink> sink = std::make_shared<jobtest::RecordingJobSink>();
  std::shared_ptr<jobtest::ManualSleeper> sleeper = std::make_shared<jobtest::ManualSleeper>();
  std::shared_ptr<RealBackend> backend;
};

TEST_F(JobRaces, ACancelRacingAnInstallJobsEndLeavesOneEndThatAgreesWithTheLibrary) {
  const int rounds = qv::testing::stress_rounds(16);
  std::mt19937 random(20261218);
  int cancelled = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::string id = fmt::format("v-job-{}", round);
    const std::string reference = fmt::format("ab/job{}", round);
    auto pkg = publish(id, reference, "1.0.0");
    api.on("POST", "/v1/resolve", net::testing::json_reply(fmt::format(R"({{"plan":[{}]}})", item_json(id, reference, "1.0.0", pkg))));
    auto plan = backend->services()->get().install->plan_install("i1", *manifest::RefParts::from_text(reference), std::nullopt);
    ASSERT_TRUE(plan) << plan.error().message();
    const std::string job = start_install_plan_job(backend, plan->plan_id, false);
    // The download appears once the job reached it; the cancel comes a moment later.
    std::optional<std::string> download;
    ASSERT_TRUE(jobtest::eventually([&] {
      for (const auto& entry : queue->list()) {
        if (entry.version_id == id) download = entry.id;
      }
      return download.has_value();
    }));
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2500));
    ASSERT_TRUE(queue->cancel(*download));

    const JobFinished finished = sink->wait_finished(job);
    const auto installed = repo->get_version("i1", id).value();
    if (finished.ok) {
      EXPECT_TRUE(installed);
      EXPECT_EQ(queue->get(*download)->state, core_types::DownloadState::Done);
    } else {
      ++cancelled;
      ASSERT_TRUE(finished.error);
      EXPECT_EQ(finished.error->message, "The operation was cancelled.");
      EXPECT_FALSE(installed);
      EXPECT_EQ(queue->get(*download)->state, core_types::DownloadState::Cancelled);
    }
    EXPECT_TRUE(jobtest::eventually([&] { return backend->running_jobs.load() == 0; }));
    std::size_t ends = 0;
    for (const auto& f : sink->finished()) ends += f.job_id == job ? 1 : 0;
    EXPECT_EQ(ends, 1u);
  }
  RecordProperty("cancelled", cancelled);
}

}  // namespace
}  // namespace qv::backend
