// Waiting for a platform task from a plain thread: outcomes pass through, a cancel flag set
// before the wait starts nothing, one set while the task waits cancels the task's await.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/core/session/platform_task_wait.hpp"

namespace qv::core {
namespace {

PlatformTask<int> answer(CoreResult<int> outcome, bool* started) {
  *started = true;
  co_return outcome;
}

TEST(PlatformTaskWait, HandsBackTheTasksOutcome) {
  const std::vector<CoreResult<int>> outcomes{7, std::unexpected(CoreError::offline("no network")),
                                              std::unexpected(CoreError::cancelled())};
  for (const auto& outcome : outcomes) {
    bool started = false;
    EXPECT_EQ(wait_platform_task(answer(outcome, &started)), outcome);
    EXPECT_TRUE(started);
  }
}

TEST(PlatformTaskWait, AFlagSetBeforeTheWaitStartsNothing) {
  CancelFlag cancel{true};
  bool started = false;
  auto result = wait_platform_task(answer(7, &started), &cancel);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<error_kind::Cancelled>());
  EXPECT_FALSE(started);
}

// Sets the flag itself, then waits for a timer that never fires; notes how the wait ended.
PlatformTask<int> wait_forever(CancelFlag& cancel, std::error_code& ended_with, bool& ran_to_end) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::steady_clock::duration::max());
  cancel = true;
  std::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  ended_with = ec;
  ran_to_end = true;
  co_return 7;
}

TEST(PlatformTaskWait, AFlagSetWhileTheTaskWaitsCancelsItsAwait) {
  CancelFlag cancel{false};
  std::error_code ended_with;
  bool ran_to_end = false;
  auto result = wait_platform_task(wait_forever(cancel, ended_with, ran_to_end), &cancel);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<error_kind::Cancelled>());
  EXPECT_TRUE(ran_to_end);  // the task was awaited to its end, its answer dropped
  EXPECT_EQ(ended_with, asio::error::operation_aborted);
}

PlatformTask<int> throws() {
  throw std::runtime_error("decoder broke");
  co_return 7;
}

TEST(PlatformTaskWait, ATaskThatThrowsIsAnInternalError) {
  auto thrown = wait_platform_task(throws());
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(thrown.error().is<error_kind::Internal>());
  EXPECT_NE(thrown.error().message().find("decoder broke"), std::string::npos) << thrown.error().message();
}

}  // namespace
}  // namespace qv::core
