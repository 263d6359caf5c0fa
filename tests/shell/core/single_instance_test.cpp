#include "qv/shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "qv/shell/context_thread.hpp"
#include "temp_dir.hpp"

namespace qv::shell {
namespace {

using store::test::TempDir;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 5000) > 0;
}

TEST(SingleInstance, SecondStartHandsItsArgumentsOver) {
  TempDir tmp;
  auto socket = tmp.path() / "instance.sock";
  EXPECT_FALSE(hand_over_to_running_instance(socket, {"quorvel"}));  // nobody runs yet

  auto listener = InstanceListener::listen(socket);
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_FALSE(InstanceListener::listen(socket));  // one listener at a time
  ASSERT_TRUE(readable(listener->fd()));
  EXPECT_FALSE(listener->accept_one());  // that check connected and handed nothing over

  const std::vector<std::string> args{"/usr/bin/quorvel", "quorvel://mod/ab/cd", "", "é"};
  std::thread second([&] { EXPECT_TRUE(hand_over_to_running_instance(socket, args)); });
  ASSERT_TRUE(readable(listener->fd()));
  auto received = listener->accept_one();
  second.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(*received, args);

  // More than 64 KiB is not read.
  std::thread flood([&] { hand_over_to_running_instance(socket, {std::string(kMaxHandoverBytes + 10, 'x')}); });
  ASSERT_TRUE(readable(listener->fd()));
  auto big = listener->accept_one();
  flood.join();
  EXPECT_FALSE(big);
}

TEST(SingleInstance, StaleSocketFileIsReplaced) {
  TempDir tmp;
  auto socket = tmp.path() / "instance.sock";
  { auto first = InstanceListener::listen(socket); }
  store::test::write_file(socket, "");  // a file left behind
  EXPECT_TRUE(InstanceListener::listen(socket));
}

TEST(ContextThread, BuildsOnABigStackAndReportsFailures) {
  std::size_t depth = 0;
  // A frame of 4 MiB would overflow a default 8 MiB-or-less thread only with margin; use 6 MiB.
  EXPECT_TRUE(run_on_context_thread([&]() -> std::expected<void, std::string> {
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    depth = sizeof big;
    return {};
  }));
  EXPECT_EQ(depth, 6u * 1024 * 1024);
  auto failed = run_on_context_thread([]() -> std::expected<void, std::string> { return std::unexpected("bad version"); });
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().thread_not_created);
  EXPECT_EQ(failed.error().message, "the generated context failed during its creation: bad version");
  auto threw = run_on_context_thread([]() -> std::expected<void, std::string> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(threw);
  EXPECT_EQ(threw.error().message, "the generated context failed during its creation: boom");
}

}  // namespace
}  // namespace qv::shell
