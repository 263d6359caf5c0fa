// The runtime's waiting pieces: semaphore, change counter, single-value channel, and a transfer
// interrupted at once from another thread.
#include "qv/platform/async/async_semaphore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include "../support/loopback_server.hpp"
#include "qv/platform/async/async_notifier.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/async/watch_channel.hpp"
#include "qv/platform/http/http_client.hpp"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

TEST(AsyncSemaphore, ServesWaitersInOrderAndLetsACancelledWaitGo) {
  Runtime rt(2, 2);
  auto sem = AsyncSemaphore::create(1);
  auto run = [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> order;
    auto first = co_await sem->acquire();
    // A wait that loses to a timer leaves the queue and takes nothing.
    auto lost = co_await (sem->acquire() || TimerSleeper::sleep_for(10ms));
    order.push_back(static_cast<int>(lost.index()));
    first.reset();
    auto again = co_await sem->acquire(1);
    order.push_back(again.has_value() ? 1 : 0);
    again->retire();  // the only permit is gone for good
    sem->add_permits(2);
    auto two = co_await sem->acquire(2);
    order.push_back(static_cast<int>(two->count()));
    sem->close();
    two.reset();
    auto closed = co_await sem->acquire();
    order.push_back(closed.has_value() ? 1 : 0);
    co_return order;
  };
  EXPECT_EQ(run_sync(rt, run()), (std::vector<int>{1, 1, 2, 0}));
}

TEST(WatchChannel, KeepsTheLatestValueAndTellsWhenTheSenderIsGone) {
  Runtime rt(2, 2);
  auto [tx, rx] = make_watch_channel<int>(0);
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.send(2));
  auto read = [&rx = rx]() -> asio::awaitable<std::pair<bool, int>> {
    const bool alive = co_await rx.changed();
    co_return std::pair{alive, rx.current()};
  };
  EXPECT_EQ(run_sync(rt, read()), (std::pair{true, 2}));
  { auto gone = std::move(tx); }
  EXPECT_EQ(run_sync(rt, read()), (std::pair{false, 2}));

  auto [tx2, rx2] = make_watch_channel<int>(0);
  { auto gone = std::move(rx2); }
  EXPECT_FALSE(tx2.send(3));
  EXPECT_FALSE(tx2.receiver_alive());
}

TEST(AsyncNotifier, WakesWaitersAndHonoursCancellation) {
  Runtime rt(2, 2);
  AsyncNotifier n;
  auto waited = [&]() -> asio::awaitable<int> {
    auto r = co_await (n.changed(n.version()) || TimerSleeper::sleep_for(5ms));
    co_return static_cast<int>(r.index());
  };
  EXPECT_EQ(run_sync(rt, waited()), 1);  // nothing changed: the timer wins
  // The version the waiter saw is read before the notice is sent: a waiter that only starts after
  // the notice (a busy machine) still ends with it instead of waiting out its timer.
  const auto seen = n.version();
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    n.notify();
  });
  auto woken = [&]() -> asio::awaitable<int> {
    auto r = co_await (n.changed(seen) || TimerSleeper::sleep_for(5s));
    co_return static_cast<int>(r.index());
  };
  EXPECT_EQ(run_sync(rt, woken()), 0);
  t.join();
}

TEST(Spawn, TheHalvesOfACombinedWaitNeverRunAtTheSameTime) {
  Runtime rt(4, 2);
  std::atomic<bool> inside{false};
  std::atomic<bool> overlapped{false};
  // Each half keeps the flag for a moment and then yields to the pool; on the bare pool the two
  // halves land on two threads and meet inside.
  auto half = [&](int rounds) -> asio::awaitable<int> {
    for (int i = 0; i < rounds; ++i) {
      if (inside.exchange(true)) overlapped = true;
      std::this_thread::sleep_for(20us);
      inside = false;
      auto executor = co_await asio::this_coro::executor;
      co_await asio::post(executor, asio::use_awaitable);
    }
    co_return rounds;
  };
  auto both = [&]() -> asio::awaitable<int> {
    auto [a, b] = co_await (half(300) && half(300));
    co_return a + b;
  };
  for (int run = 0; run < 5; ++run) EXPECT_EQ(run_sync(rt, both()), 600);
  EXPECT_FALSE(overlapped.load());
}

// A task started from inside another runs beside it, on a strand of its own, not after it.
TEST(Spawn, ATaskStartedFromATaskRunsBesideIt) {
  Runtime rt(2, 2);
  auto outer = [&]() -> asio::awaitable<bool> {
    auto inner = []() -> asio::awaitable<int> { co_return 7; };
    auto answer = spawn(co_await asio::this_coro::executor, inner(), asio::use_future);
    // Holds this task's strand while it waits: a strand nested in this one could not run the inner task.
    co_return answer.wait_for(5s) == std::future_status::ready && answer.get() == 7;
  };
  EXPECT_TRUE(run_sync(rt, outer()));
}

// A change and a timer that end at the same moment, again and again: the change wins and cancels
// the timer just as the timer completes on another thread. Every race ends with one winner and
// the loser's timer gone quietly.
TEST(Spawn, AChangeAndATimerEndingAtOnceLeaveOneWinner) {
  Runtime rt(4, 2);
  AsyncNotifier changes;
  std::atomic<bool> done{false};
  std::thread notifier([&] {
    while (!done.load()) {
      changes.notify();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  constexpr int kRaces = 4000;
  // How often the change won and how often the timer did.
  auto races = [&]() -> asio::awaitable<std::pair<int, int>> {
    std::pair<int, int> wins{0, 0};
    for (int i = 0; i < kRaces; ++i) {
      auto r = co_await (changes.changed(changes.version()) || TimerSleeper::sleep_for(std::chrono::microseconds(i % 80)));
      ++(r.index() == 0 ? wins.first : wins.second);
    }
    co_return wins;
  };
  auto a = std::async(std::launch::async, [&] { return run_sync(rt, races()); });
  auto b = std::async(std::launch::async, [&] { return run_sync(rt, races()); });
  const auto [changed_a, timed_a] = a.get();
  const auto [changed_b, timed_b] = b.get();
  done = true;
  notifier.join();
  EXPECT_EQ(changed_a + timed_a + changed_b + timed_b, 2 * kRaces);
  EXPECT_GT(changed_a + changed_b, 0);
  EXPECT_GT(timed_a + timed_b, 0);
}

TEST(TransferInterrupter, StopsATransferWaitingForDataAtOnce) {
  qv::testing::LoopbackServer srv;
  srv.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("x", 1);
      std::this_thread::sleep_for(2s);
      return false;
    });
  });
  srv.start();
  http::Client client;
  http::Request req;
  req.url = srv.base_url() + "slow";
  req.interrupter = std::make_shared<http::TransferInterrupter>();
  req.on_body = [&](std::string_view) { return true; };
  std::thread stopper([i = req.interrupter] {
    std::this_thread::sleep_for(300ms);
    i->interrupt();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = client.send(req);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, http::ErrorKind::Aborted);
  EXPECT_LT(took, 1200ms);  // not the next idle progress tick of about a second
  EXPECT_TRUE(req.interrupter->sleep_for(1h));  // interrupted: no sleep
}

}  // namespace
}  // namespace qv::platform
