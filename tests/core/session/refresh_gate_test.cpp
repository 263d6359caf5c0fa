#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "qv/core/session/refresh_gate.hpp"

namespace qv::core {
namespace {

TEST(RefreshGate, ReleaseWakesEveryWaiterOnceInOrder) {
  RefreshGate gate;
  ASSERT_TRUE(gate.begin_or_wait([] { FAIL() << "the first caller refreshes, it does not wait"; }));
  std::vector<int> woken;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_FALSE(gate.begin_or_wait([&woken, &gate, i] {
      // The lock is free again when a waiter runs: it can look at the gate at once.
      EXPECT_FALSE(gate.refreshing());
      woken.push_back(i);
    }));
  }
  EXPECT_EQ(gate.waiting(), 3u);
  release_refresh_gate(gate);
  EXPECT_EQ(woken, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(gate.refreshing());
  EXPECT_EQ(gate.waiting(), 0u);
  release_refresh_gate(gate);  // nothing left to wake
  EXPECT_EQ(woken.size(), 3u);
}

TEST(RefreshGate, ReleaseWithoutWaitersOnlyClearsTheFlag) {
  RefreshGate gate;
  release_refresh_gate(gate);
  EXPECT_FALSE(gate.refreshing());
  ASSERT_TRUE(gate.begin_or_wait({}));
  EXPECT_TRUE(gate.refreshing());
  release_refresh_gate(gate);
  EXPECT_FALSE(gate.refreshing());
  EXPECT_TRUE(gate.begin_or_wait({}));
}

TEST(RefreshGate, AnAbandonedRefreshStillReleases) {
  RefreshGate gate;
  int woken = 0;
  auto refresh = [&](bool fail) -> bool {
    if (!gate.begin_or_wait({})) return false;
    RefreshGateHold hold(gate);
    EXPECT_FALSE(gate.begin_or_wait([&] { ++woken; }));
    if (fail) throw std::runtime_error("dropped half-way");
    return true;
  };
  EXPECT_THROW(refresh(true), std::runtime_error);
  EXPECT_FALSE(gate.refreshing());
  EXPECT_EQ(woken, 1);
  EXPECT_TRUE(refresh(false));
  EXPECT_FALSE(gate.refreshing());
  EXPECT_EQ(woken, 2);
}

TEST(RefreshGate, OneRefreshAtATimeAcrossThreads) {
  // Each task refreshes once: it either runs the refresh or waits for the running one to end and
  // then tries again. At most one refresh may run at any moment, and every task ends.
  RefreshGate gate;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> refreshes{0};
  auto task = [&] {
    while (true) {
      std::mutex m;
      std::condition_variable cv;
      bool woken = false;
      if (gate.begin_or_wait([&] {
            std::lock_guard lock(m);
            woken = true;
            cv.notify_one();
          })) {
        RefreshGateHold hold(gate);
        int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --running;
        ++refreshes;
        return;
      }
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return woken; });
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back(task);
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(refreshes.load(), 8);
  EXPECT_FALSE(gate.refreshing());
}

}  // namespace
}  // namespace qv::core
