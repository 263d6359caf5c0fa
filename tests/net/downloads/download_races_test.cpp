// The download manager's concurrent roads, each repeated many times in one run: throttled
// downloads whose limits change while a transfer runs, and pause, resume and cancel racing the end
// of a transfer. Every download is waited for as an install waits for it, from a thread of its own.
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "../../support/stress_rounds.hpp"
#include "download_fixture.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/net/downloads/download_paths.hpp"

// Faults are written with designated initializers naming only the switches they turn on.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qv::net::testing {
namespace {

using S = DownloadState;
using Outcome = core_types::CoreResult<std::filesystem::path>;

std::future<Outcome> wait_in_thread(const std::shared_ptr<DownloadQueue>& q, const std::string& id) {
  return std::async(std::launch::async, [q, id] { return q->wait(id, nullptr); });
}

// One download at a time at 256 KiB/s, then, while the second transfer runs, three at a time with
// no limit: both files arrive whole and every wait ends.
TEST(DownloadRaces, ThrottledDownloadsKeepTheirBytesWhenTheLimitsChangeMidTransfer) {
  const int rounds = qv::testing::stress_rounds(8);
  const auto one = pattern(96 * 1024, 'a');
  const auto two = pattern(160 * 1024, 'c');
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    DownloadHarness h;
    h.server.put("one.zip", one);
    h.server.put("two.zip", two);
    auto config = h.config();
    config.concurrency = 1;
    config.bandwidth_limit = 256 * 1024;
    auto q = h.start(config);
    const auto a = *q->enqueue(h.request("one.zip", one));
    const auto b = *q->enqueue(h.request("two.zip", two));
    // Each download waited for by several installs at once, each wait racing the change counter
    // against its own 100 ms timer while the throttled transfer's progress ticks nearly as often.
    std::vector<std::future<Outcome>> waits;
    for (int i = 0; i < 3; ++i) {
      waits.push_back(wait_in_thread(q, a));
      waits.push_back(wait_in_thread(q, b));
    }
    // The second transfer is under way once both have had bytes and one of them is not done.
    ASSERT_TRUE(eventually([&] {
      auto ea = q->get(a);
      auto eb = q->get(b);
      if (!ea || !eb || ea->received_bytes == 0 || eb->received_bytes == 0) return false;
      return ea->state == S::Downloading || eb->state == S::Downloading;
    }));
    q->set_limits(3, std::nullopt);
    for (std::size_t i = 0; i < waits.size(); ++i) {
      ASSERT_EQ(waits[i].wait_for(10s), std::future_status::ready);
      auto path = waits[i].get();
      ASSERT_TRUE(path) << path.error().message();
      EXPECT_TRUE(read_file(*path) == (i % 2 == 0 ? one : two));
    }
    EXPECT_EQ(q->limiter().rate(), 0u);
  }
}

// A pause, a pause and resume, or a cancel sent at a random moment of a short transfer, often as
// it ends: the download ends exactly one way, and the wait says which. A done download has the
// whole file, a cancelled one leaves no partial file, and the job lets go of the download.
TEST(DownloadRaces, PauseResumeAndCancelRacingTheEndOfATransferLeaveOneTrueOutcome) {
  const int rounds = qv::testing::stress_rounds(45);
  DownloadHarness h;
  auto q = h.start();
  std::mt19937 random(20261218);
  enum class Action { PauseResume, Cancel, PauseWaitResume };
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const auto action = static_cast<Action>(round % 3);
    const std::string name = "race-" + std::to_string(round) + ".zip";
    const auto bytes = pattern(48 * 1024 + static_cast<std::size_t>(round), static_cast<char>('a' + round % 20));
    h.server.put(name, bytes);
    const auto id = *q->enqueue(h.request(name, bytes));
    auto waiting = wait_in_thread(q, id);
    // Now and then at once, before the download's job has started.
    if (round % 4 != 1) std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    switch (action) {
      case Action::PauseResume:
        (void)q->pause(id);
        (void)q->resume(id);
        break;
      case Action::Cancel:
        (void)q->cancel(id);
        break;
      case Action::PauseWaitResume:
        (void)q->pause(id);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
        (void)q->resume(id);
        break;
    }
    if (waiting.wait_for(10s) != std::future_status::ready) {
      // A download left in a state no job works on: cancelled, so that the wait ends and the
      // test reports it instead of hanging.
      ADD_FAILURE() << "the wait did not end; the download is "
                    << core_types::download_state_display_name(q->get(id)->state);
      (void)q->cancel(id);
      (void)waiting.wait_for(10s);
      return;
    }
    const auto outcome = waiting.get();
    const auto entry = q->get(id);
    ASSERT_TRUE(entry);
    const auto final_path = h.downloads() / name;
    if (outcome) {
      EXPECT_EQ(entry->state, S::Done);
      EXPECT_TRUE(read_file(*outcome) == bytes);
    } else {
      EXPECT_EQ(action, Action::Cancel) << outcome.error().message();
      EXPECT_EQ(outcome.error(), core_types::CoreError::cancelled());
      EXPECT_EQ(entry->state, S::Cancelled);
      // Also when the cancel came before the job had started: no job fetches it afterwards.
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(q->get(id)->state, S::Cancelled);
      EXPECT_FALSE(std::filesystem::exists(final_path));
    }
    // The job lets go: the download can leave the list, and no partial file stays behind.
    EXPECT_TRUE(eventually([&] { return q->remove(id).has_value(); }));
    EXPECT_FALSE(std::filesystem::exists(partial_path(final_path)));
  }
}

}  // namespace
}  // namespace qv::net::testing
