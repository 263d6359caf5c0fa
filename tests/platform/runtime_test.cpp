#include "qv/platform/async/runtime.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "qv/platform/log.hpp"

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

// A task nobody awaits that fails is reported, named, with the place that started it; one that
// ends well leaves no line.
TEST(Runtime, ADetachedTaskThatFailsIsReportedWithItsName) {
  LogCapture log;
  asio::io_context io;
  const int line = __LINE__ + 1;
  spawn_detached(io.get_executor(), "session start", fail());
  spawn_detached(io.get_executor(), "addition", add(1, 2));
  io.run();
  std::vector<LogRecord> panics;
  for (const auto& r : log.records()) {
    if (r.target == "qv_app::crash") panics.push_back(r);
  }
  ASSERT_EQ(panics.size(), 1u);
  EXPECT_EQ(panics[0].level, LogLevel::error);
  EXPECT_EQ(panics[0].message, "panic: the task session start failed: boom");
  ASSERT_NE(panics[0].field("location"), nullptr);
  EXPECT_TRUE(panics[0].field("location")->ends_with("runtime_test.cpp:" + std::to_string(line))) << *panics[0].field("location");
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
