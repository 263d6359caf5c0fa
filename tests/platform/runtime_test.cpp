#include "qv/platform/runtime.hpp"

#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

namespace qv::platform {
namespace {

asio::awaitable<int> add(int a, int b) { co_return a + b; }

asio::awaitable<void> fail() {
  throw std::runtime_error("boom");
  co_return;
}

TEST(Runtime, RunsCoroutinesToCompletionFromAPlainThread) {
  Runtime rt(2, 2);
  EXPECT_EQ(rt.worker_count(), 2u);
  EXPECT_EQ(rt.blocking_count(), 2u);
  EXPECT_EQ(run_sync(rt, add(2, 3)), 5);
  EXPECT_THROW(run_sync(rt, fail()), std::runtime_error);

  // A timer on the task executor: I/O objects work on the runtime.
  auto wait = [&]() -> asio::awaitable<std::string> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await timer.async_wait(asio::use_awaitable);
    co_return "done";
  };
  EXPECT_EQ(run_sync(rt, wait()), "done");
}

TEST(Runtime, DefaultsToOneWorkerPerProcessor) {
  Runtime rt;
  EXPECT_EQ(rt.worker_count(), processor_count());
  EXPECT_GE(rt.blocking_count(), 4u);
}

TEST(Runtime, BlockingWorkRunsOffTheTaskWorkersAndComesBack) {
  Runtime rt(1, 2);
  auto body = [&]() -> asio::awaitable<std::set<std::thread::id>> {
    std::set<std::thread::id> seen;
    const auto task_thread = std::this_thread::get_id();
    const auto blocking_thread =
        co_await run_blocking(rt, [] { return std::this_thread::get_id(); });
    seen.insert(blocking_thread);
    EXPECT_NE(blocking_thread, task_thread);
    EXPECT_EQ(std::this_thread::get_id(), task_thread);  // resumed on the task worker
    bool threw = false;
    try {
      co_await run_blocking(rt, []() -> int { throw std::logic_error("bad"); });
    } catch (const std::logic_error&) {
      threw = true;
    }
    EXPECT_TRUE(threw);
    co_await run_blocking(rt, [] {});  // void results
    co_return seen;
  };
  EXPECT_EQ(run_sync(rt, body()).size(), 1u);
}

TEST(Runtime, StopJoinsAndIsIdempotent) {
  Runtime rt(2, 1);
  EXPECT_EQ(run_sync(rt, add(1, 1)), 2);
  rt.stop();
  rt.stop();
}

}  // namespace
}  // namespace qv::platform
