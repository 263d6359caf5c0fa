// Blocking work of the real backend: it runs on the blocking pool and the awaiting task resumes
// on its own worker with the answer; failures of the work itself become INTERNAL; a wait that
// gives up leaves the work running to its end.
#include "qv/backend/real_backend/run_blocking.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {
namespace {

struct Seen {
  std::thread::id task_thread;
  std::thread::id resumed_on;
  std::expected<std::thread::id, AppError> pool_thread;
  std::expected<void, AppError> nothing;
  std::expected<int, AppError> refused;
};

TEST(RunBlocking, RunsOffTheTaskWorkerAndResumesOnIt) {
  platform::Runtime runtime(1, 2);
  bool ran = false;
  const AppError refusal{ErrorCode::Conflict, "in use", json::JsonValue(json::Object{{"cancelled", true}})};
  auto body = [&]() -> asio::awaitable<Seen> {
    Seen seen;
    seen.task_thread = std::this_thread::get_id();
    auto on_pool = run_blocking(runtime, [] { return std::this_thread::get_id(); });
    seen.pool_thread = co_await std::move(on_pool);
    seen.resumed_on = std::this_thread::get_id();
    auto nothing = run_blocking(runtime, [&ran] { ran = true; });
    seen.nothing = co_await std::move(nothing);
    auto refusing = run_blocking(runtime, [refusal]() -> std::expected<int, AppError> { return std::unexpected(refusal); });
    seen.refused = co_await std::move(refusing);
    co_return seen;
  };
  const Seen seen = platform::run_sync(runtime, body());
  ASSERT_TRUE(seen.pool_thread);
  EXPECT_NE(*seen.pool_thread, seen.task_thread);
  EXPECT_EQ(seen.resumed_on, seen.task_thread);
  EXPECT_TRUE(seen.nothing);
  EXPECT_TRUE(ran);
  // A work's own AppError comes back unchanged, details and all.
  ASSERT_FALSE(seen.refused);
  EXPECT_EQ(seen.refused.error(), refusal);
}

// A throwing work is also a panic: reported once, with the place that handed the work over.
TEST(RunBlocking, AWorkThatThrowsAnswersInternalWithoutDetailsAndIsReported) {
  platform::Runtime runtime(1, 1);
  struct Case {
    std::string name;
    std::function<int()> work;
    std::string what;
    std::string message;
    std::string panic;
  };
  const Case cases[] = {
      {"an exception, named work", [] () -> int { throw std::runtime_error("disk on fire"); }, "reading the file",
       "reading the file failed: disk on fire", "panic: reading the file failed: disk on fire"},
      {"anything else, named work", [] () -> int { throw 7; }, "reading the file", "reading the file ended without a result",
       "panic: reading the file failed: (no message)"},
      {"an exception", [] () -> int { throw std::runtime_error("disk on fire"); }, "", "disk on fire",
       "panic: the background work failed: disk on fire"},
      {"anything else", [] () -> int { throw 7; }, "", "the background work ended without a result",
       "panic: the background work failed: (no message)"},
  };
  for (const Case& c : cases) {
    platform::LogCapture log;
    const int line = __LINE__ + 1;
    auto waited = run_blocking(runtime, c.work, c.what);
    auto answer = platform::run_sync(runtime, std::move(waited));
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().code, ErrorCode::Internal) << c.name;
    EXPECT_EQ(answer.error().message, c.message) << c.name;
    EXPECT_FALSE(answer.error().details) << c.name;
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].level, platform::LogLevel::error) << c.name;
    EXPECT_EQ(records[0].message, c.panic) << c.name;
    ASSERT_NE(records[0].field("location"), nullptr);
    EXPECT_TRUE(records[0].field("location")->ends_with("run_blocking_test.cpp:" + std::to_string(line))) << *records[0].field("location");
  }
  // The pool thread survives a throwing work.
  auto after = run_blocking(runtime, [] { return 3; });
  EXPECT_EQ(platform::run_sync(runtime, std::move(after)), 3);
}

TEST(RunBlocking, AWaitThatGivesUpLeavesTheWorkRunningToItsEnd) {
  platform::Runtime runtime(2, 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto race = [&]() -> asio::awaitable<std::size_t> {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
    auto work = run_blocking(runtime, [released, finished] {
      released.wait();
      finished->store(true);
    });
    auto waits = std::move(work) || timer.async_wait(asio::use_awaitable);
    auto first = co_await std::move(waits);
    co_return first.index();
  };
  EXPECT_EQ(platform::run_sync(runtime, race()), 1u);
  EXPECT_FALSE(finished->load());
  release.set_value();
  // The pool's one thread takes the next work only after the first one has ended.
  auto after = run_blocking(runtime, [finished] { return finished->load(); });
  EXPECT_EQ(platform::run_sync(runtime, std::move(after)), true);
}

}  // namespace
}  // namespace qv::backend
