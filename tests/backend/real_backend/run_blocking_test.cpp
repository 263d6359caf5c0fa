// Blocking work of the real backend: it runs on the blocking pool and the awaiting task resumes
// on its own worker with the answer; a work that throws or never runs answers INTERNAL with the
// runtime's text for its task; a wait that gives up leaves the work running to its end.
#include "qv/backend/real_backend/run_blocking.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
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

// The number in "task {n} ..." of a failed task's text; 0 when the text has none.
std::uint64_t task_number(const std::string& message) {
  std::smatch m;
  static const std::regex number(R"(^task ([0-9]+) )");
  return std::regex_search(message, m, number) ? std::stoull(m[1]) : 0;
}

// A throwing work is also a panic: reported once, with the work's name and the place that handed
// it over; the answer is the runtime's text for the task, whatever the work was named.
TEST(RunBlocking, AWorkThatThrowsAnswersTheRuntimesTextForItsTaskAndIsReported) {
  platform::Runtime runtime(1, 1);
  struct Case {
    std::string name;
    std::function<int()> work;
    std::string what;
    std::string after_number;
    std::string panic;
  };
  const Case cases[] = {
      {"an exception, named work", [] () -> int { throw std::runtime_error("disk on fire"); }, "reading the file",
       R"( panicked with message "disk on fire")", "panic: reading the file failed: disk on fire"},
      {"anything else, named work", [] () -> int { throw 7; }, "reading the file", " panicked",
       "panic: reading the file failed: (no message)"},
      {"an exception", [] () -> int { throw std::runtime_error("disk on fire"); }, "", R"( panicked with message "disk on fire")",
       "panic: the background work failed: disk on fire"},
      {"anything else", [] () -> int { throw 7; }, "", " panicked", "panic: the background work failed: (no message)"},
      {"a text to escape", [] () -> int { throw std::runtime_error("say \"hi\" \\ back\nnext \xC3\xA9t\xC3\xA9"); }, "",
       R"( panicked with message "say \"hi\" \\ back\nnext )" "\xC3\xA9t\xC3\xA9\"",
       "panic: the background work failed: say \"hi\" \\ back\nnext \xC3\xA9t\xC3\xA9"},
      {"an empty text", [] () -> int { throw std::runtime_error(""); }, "", R"( panicked with message "")",
       "panic: the background work failed: "},
  };
  std::uint64_t last = 0;
  for (const Case& c : cases) {
    platform::LogCapture log;
    const int line = __LINE__ + 1;
    auto waited = run_blocking(runtime, c.work, c.what);
    auto answer = platform::run_sync(runtime, std::move(waited));
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().code, ErrorCode::Internal) << c.name;
    const std::uint64_t task = task_number(answer.error().message);
    EXPECT_GT(task, last) << c.name << ": " << answer.error().message;
    last = task;
    EXPECT_EQ(answer.error().message, "task " + std::to_string(task) + c.after_number) << c.name;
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

// Tasks are numbered as they are handed over, one counter for every pool: a task handed to a
// second pool takes the next number.
TEST(RunBlocking, EachTaskTakesTheNextNumberWhateverItsPool) {
  platform::Runtime runtime(1, 1);
  asio::thread_pool other(1);
  auto fail = [] () -> int { throw std::runtime_error("x"); };
  auto first = platform::run_sync(runtime, run_blocking(runtime, fail));
  auto second = platform::run_sync(runtime, run_blocking(other.get_executor(), fail));
  auto third = platform::run_sync(runtime, run_blocking(runtime, fail));
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  ASSERT_FALSE(third);
  const std::uint64_t n = task_number(first.error().message);
  ASSERT_GE(n, 1u) << first.error().message;
  EXPECT_EQ(task_number(second.error().message), n + 1) << second.error().message;
  EXPECT_EQ(task_number(third.error().message), n + 2) << third.error().message;
  other.join();
}

// A pool that drops the work unrun (it is shut down first) cancels the task: the wait still ends,
// with INTERNAL "task {n} was cancelled", and nothing is reported as a panic.
TEST(RunBlocking, AWorkThePoolDropsUnrunAnswersThatItsTaskWasCancelled) {
  platform::LogCapture log;
  asio::io_context waiter;
  auto dead = std::make_unique<asio::io_context>();
  bool ran = false;
  std::optional<std::expected<int, AppError>> answer;
  asio::co_spawn(waiter, [&]() -> asio::awaitable<void> {
    auto waited = run_blocking(dead->get_executor(), [&ran] { ran = true; return 1; });
    answer = co_await std::move(waited);
  }, asio::detached);
  // Runs the waiter up to its wait: the work is handed over and nothing else is ready.
  waiter.poll();
  waiter.restart();
  ASSERT_FALSE(answer);
  dead.reset();
  waiter.run();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().code, ErrorCode::Internal);
  const std::uint64_t task = task_number(answer->error().message);
  ASSERT_GE(task, 1u) << answer->error().message;
  EXPECT_EQ(answer->error().message, "task " + std::to_string(task) + " was cancelled");
  EXPECT_FALSE(answer->error().details);
  EXPECT_TRUE(log.records().empty());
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
