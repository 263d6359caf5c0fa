#include "qv/platform/async/runtime.hpp"

#include <chrono>
#include <stdexcept>
#include <string>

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

TEST(Runtime, StopJoinsAndIsIdempotent) {
  Runtime rt(2, 1);
  EXPECT_EQ(run_sync(rt, add(1, 1)), 2);
  rt.stop();
  rt.stop();
}

}  // namespace
}  // namespace qv::platform
