// Waiting for a platform task from a plain thread: outcomes pass through, a cancel flag set
// before the wait starts nothing, one set while the task waits cancels the task's await, and a
// wait on the runtime's blocking pool for a service that never answers ends when the runtime stops.
#include "qv/platform/http/http_async.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>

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
#include "qv/platform/async/runtime.hpp"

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


// A port on 127.0.0.1 whose connections the kernel takes into the backlog and nobody ever
// answers: a service that hangs.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port_ = ntohs(a.sin_port);
  }
  ~SilentPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/revocations"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

// Two requests one after the other, as a call whose token is renewed first: the second is sent
// after the runtime was told to stop.
PlatformTask<int> ask_twice(std::shared_ptr<const platform::http::Client> client, asio::any_io_executor transfers,
                            std::string url, std::promise<void>& asking) {
  for (int i = 0; i < 2; ++i) {
    platform::http::Request request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(300);
    if (i == 0) asking.set_value();
    auto answer = co_await platform::http::async_send(client, transfers, std::move(request), asio::use_awaitable);
    if (answer) co_return std::unexpected(CoreError::internal("the silent service answered"));
  }
  co_return std::unexpected(CoreError::offline("no answer"));
}

TEST(PlatformTaskWait, AWaitOnTheBlockingPoolEndsWhenTheRuntimeStops) {
  SilentPort silent;
  ASSERT_TRUE(silent.ok());
  platform::Runtime runtime(1, 1, 2);
  auto client = std::make_shared<const platform::http::Client>();
  std::promise<void> asking;
  std::promise<CoreResult<int>> outcome;
  auto waited = outcome.get_future();
  asio::post(runtime.blocking_executor(), [&] {
    outcome.set_value(wait_platform_task(ask_twice(client, runtime.transfer_executor(), silent.url(), asking)));
  });
  asking.get_future().wait();
  runtime.stop();  // the blocking thread is joined here: it must not wait for a transfer nobody runs
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto result = waited.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<error_kind::Offline>()) << result.error().message();
}

}  // namespace
}  // namespace qv::core
