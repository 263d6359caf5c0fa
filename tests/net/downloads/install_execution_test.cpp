// The core's plan execution end to end: the platform client against a fake of the web API, the
// download manager against a file server, both on 127.0.0.1, the real archive port and library.db.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <mutex>
#include <thread>

#include "../../support/stress_rounds.hpp"
#include "install_flow_fixture.hpp"

namespace qv::net::testing {
namespace {

namespace fs = std::filesystem;

class InstallExecution : public InstallFlowTest {
 protected:
  std::string plan_two() {
    auto a = publish("v-a", "ab/alpha", "1.0.0");
    auto b = publish("v-b", "ab/beta", "2.0.0");
    api.on("POST", "/v1/resolve",
           json_reply(fmt::format(R"({{"plan":[{},{}]}})", item_json("v-a", "ab/alpha", "1.0.0", a),
                                  item_json("v-b", "ab/beta", "2.0.0", b))));
    auto plan = service->plan_install("i1", manifest::RefParts{"ab", "alpha"}, std::nullopt);
    EXPECT_TRUE(plan) << plan.error().message();
    return plan ? plan->plan_id : std::string();
  }

  core::ProgressSink recorder() {
    return core::ProgressSink([this](std::uint64_t done, std::uint64_t total, std::string_view text) {
      progress.push_back(fmt::format("{}/{} {}", done, total, text));
    });
  }

  std::vector<std::string> progress;
};

TEST_F(InstallExecution, DownloadsVerifiesAndStagesEachVersion) {
  const auto plan_id = plan_two();
  auto done = core::execute_install_plan(*service, plan_id, false, recorder(), nullptr, nullptr);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(progress, (std::vector<std::string>{"0/6 Downloading Mod ab/alpha 1.0.0", "1/6 Verifying Mod ab/alpha",
                                                "2/6 Installing Mod ab/alpha", "3/6 ", "3/6 Downloading Mod ab/beta 2.0.0",
                                                "4/6 Verifying Mod ab/beta", "5/6 Installing Mod ab/beta", "6/6 "}));
  ASSERT_EQ(done->size(), 2u);
  EXPECT_EQ((*done)[0].id, "v-a");
  EXPECT_EQ((*done)[1].id, "v-b");
  for (const auto& [id, folder] : {std::pair{"v-a", "ab/alpha/1.0.0"}, {"v-b", "ab/beta/2.0.0"}}) {
    const fs::path staged = downloads.root() / "library/staging" / folder;
    EXPECT_EQ(read_file(staged / "data" / (std::string(id) + ".txt")), id);
    EXPECT_TRUE(fs::exists(staged / "quorvel.json"));
  }
  // The downloaded packages stay in the install's downloads folder.
  EXPECT_TRUE(fs::exists(downloads.root() / "library/downloads"));
  EXPECT_EQ(repo->get_profile("p1").value()->entries.size(), 2u);

  auto again = core::execute_install_plan(*service, plan_id, false, {}, nullptr, nullptr);
  EXPECT_EQ(again.error().message(), fmt::format("Install plan `{}` was not found.", plan_id));
}

// The ticket asks for the file the resolution named, whatever its id reads: an empty id is sent
// as it came, not left out.
TEST_F(InstallExecution, TheTicketRequestNamesTheResolvedFile) {
  struct Case {
    std::string version_id;
    std::string file_id;
    std::string body;
  };
  const std::vector<Case> cases{
      {"v-named", "f-v-named", R"({"versionId":"v-named","fileId":"f-v-named"})"},
      {"v-blank", "", R"({"versionId":"v-blank","fileId":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version_id);
    const std::string reference = "ab/" + c.version_id.substr(2);
    auto pkg = publish(c.version_id, reference, "1.0.0");
    std::string item = item_json(c.version_id, reference, "1.0.0", pkg);
    const std::string given = fmt::format(R"("fileId":"f-{}")", c.version_id);
    item.replace(item.find(given), given.size(), fmt::format(R"("fileId":"{}")", c.file_id));
    api.on("POST", "/v1/resolve", json_reply(fmt::format(R"({{"plan":[{}]}})", item)));
    auto plan = service->plan_install("i1", *manifest::RefParts::from_text(reference), std::nullopt);
    ASSERT_TRUE(plan) << plan.error().message();
    const auto before = api.requests_to("POST", "/v1/downloads").size();
    auto done = core::execute_install_plan(*service, plan->plan_id, false, {}, nullptr, nullptr);
    ASSERT_TRUE(done) << done.error().message();
    const auto tickets = api.requests_to("POST", "/v1/downloads");
    ASSERT_EQ(tickets.size(), before + 1);
    EXPECT_EQ(tickets.back().body, c.body);
  }
}

TEST_F(InstallExecution, CancelDuringTheSecondDownloadKeepsTheFirstVersion) {
  const auto plan_id = plan_two();
  Fault hold;
  hold.hold = true;
  downloads.server.always("v-b.qorv", hold);
  auto cancel = std::make_shared<core_types::CancelFlag>(false);
  std::thread canceller([&] {
    eventually([&] { return !downloads.server.seen("v-b.qorv").empty(); });
    cancel->store(true);
  });
  auto done = core::execute_install_plan(*service, plan_id, false, recorder(), nullptr, cancel);
  canceller.join();
  downloads.server.release();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "The operation was cancelled.");
  EXPECT_TRUE(repo->get_version("i1", "v-a").value());
  EXPECT_FALSE(repo->get_version("i1", "v-b").value());
  EXPECT_EQ(repo->get_profile("p1").value()->entries.size(), 1u);
  EXPECT_EQ(progress.back(), "3/6 Downloading Mod ab/beta 2.0.0");
}

// Two installs of one version at the same moment, as two install jobs run them: each run fetches,
// verifies and stages it as planned (the download queue merges the downloads that overlap), and
// both end with the version, staged once in the library.
TEST_F(InstallExecution, TwoInstallsOfOneVersionAtOnceBothEndWithIt) {
  const int rounds = qv::testing::stress_rounds(10);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::string id = fmt::format("v-twice-{}", round);
    const std::string reference = fmt::format("ab/twice{}", round);
    auto pkg = publish(id, reference, "1.0.0");
    api.on("POST", "/v1/resolve", json_reply(fmt::format(R"({{"plan":[{}]}})", item_json(id, reference, "1.0.0", pkg))));
    const auto ref = *manifest::RefParts::from_text(reference);
    auto first = service->plan_install("i1", ref, std::nullopt);
    auto second = service->plan_install("i1", ref, std::nullopt);
    ASSERT_TRUE(first && second);
    auto execute = [this](std::string plan_id) {
      return std::async(std::launch::async, [this, plan_id] {
        return core::execute_install_plan(*service, plan_id, false, {}, nullptr, nullptr);
      });
    };
    auto one = execute(first->plan_id);
    auto two = execute(second->plan_id);
    auto done_one = one.get();
    auto done_two = two.get();
    ASSERT_TRUE(done_one) << done_one.error().message();
    ASSERT_TRUE(done_two) << done_two.error().message();
    EXPECT_GE(downloads.server.seen(pkg.name).size(), 1u);
    ASSERT_EQ(done_one->size(), 1u);
    ASSERT_EQ(done_two->size(), 1u);
    EXPECT_EQ((*done_one)[0].id, id);
    EXPECT_EQ((*done_two)[0].id, id);
    EXPECT_TRUE(repo->get_version("i1", id).value());
  }
  EXPECT_EQ(repo->get_profile("p1").value()->entries.size(), static_cast<std::size_t>(rounds));
}

// A run that reaches a version while another run still downloads it goes through the same steps
// as the first: its own download (taken over by the queue), verification and staging, each
// reported, rather than waiting silently for the other run to end.
TEST_F(InstallExecution, ASecondRunAtAVersionBeingDownloadedReportsItsOwnSteps) {
  auto pkg = publish("v-shared", "ab/shared", "1.0.0");
  api.on("POST", "/v1/resolve",
         json_reply(fmt::format(R"({{"plan":[{}]}})", item_json("v-shared", "ab/shared", "1.0.0", pkg))));
  const manifest::RefParts ref{"ab", "shared"};
  auto first = service->plan_install("i1", ref, std::nullopt);
  auto second = service->plan_install("i1", ref, std::nullopt);
  ASSERT_TRUE(first && second);
  Fault hold;
  hold.hold = true;
  downloads.server.always(pkg.name, hold);

  std::mutex lock;
  std::vector<std::string> reports;
  core::ProgressSink second_progress([&](std::uint64_t done, std::uint64_t total, std::string_view text) {
    std::lock_guard guard(lock);
    reports.push_back(fmt::format("{}/{} {}", done, total, text));
  });
  auto one = std::async(std::launch::async, [&] {
    return core::execute_install_plan(*service, first->plan_id, false, {}, nullptr, nullptr);
  });
  EXPECT_TRUE(eventually([&] { return !downloads.server.seen(pkg.name).empty(); }));
  auto two = std::async(std::launch::async, [&] {
    return core::execute_install_plan(*service, second->plan_id, false, second_progress, nullptr, nullptr);
  });
  EXPECT_TRUE(eventually([&] {
    std::lock_guard guard(lock);
    return !reports.empty();
  }));
  downloads.server.release();
  auto done_one = one.get();
  auto done_two = two.get();
  ASSERT_TRUE(done_one) << done_one.error().message();
  ASSERT_TRUE(done_two) << done_two.error().message();
  EXPECT_EQ(reports, (std::vector<std::string>{"0/3 Downloading Mod ab/shared 1.0.0", "1/3 Verifying Mod ab/shared",
                                               "2/3 Installing Mod ab/shared", "3/3 "}));
  ASSERT_EQ(done_two->size(), 1u);
  EXPECT_EQ((*done_two)[0].id, "v-shared");
}

}  // namespace
}  // namespace qv::net::testing
