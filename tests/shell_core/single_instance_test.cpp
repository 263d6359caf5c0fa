#include "qv/shell_core/single_instance.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <new>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include "qv/shell_core/context_thread.hpp"
#include "temp_dir.hpp"

namespace qv::shell_core {
namespace {

using store::test::TempDir;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 5000) > 0;
}

TEST(SingleInstance, SecondStartHandsItsArgumentsOver) {
  TempDir tmp;
  auto socket = tmp.path() / "instance.sock";
  EXPECT_EQ(hand_over_to_running_instance(socket, {"quorvel"}), false);  // nobody runs yet

  auto listener = InstanceListener::listen(socket);
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_FALSE(InstanceListener::listen(socket));  // one listener at a time
  ASSERT_TRUE(readable(listener->fd()));
  EXPECT_FALSE(listener->accept_one());  // that check connected and handed nothing over

  const std::vector<std::string> args{"/usr/bin/quorvel", "quorvel://mod/ab/cd", "", "é"};
  std::thread second([&] { EXPECT_EQ(hand_over_to_running_instance(socket, args), true); });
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

namespace fs = std::filesystem;

platform::EnvLookup socket_env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

fs::perms folder_mode(const fs::path& p) { return fs::symlink_status(p).permissions(); }

TEST(SingleInstance, TheSocketFolderIsThisUsersOwn) {
  TempDir tmp;
  const fs::path own = tmp.path() / ("quorvel-" + std::to_string(::getuid()));
  auto env = socket_env({{"TMPDIR", tmp.path().string()}});

  // Made private when missing, and set back to private when it is ours but open.
  auto made = instance_socket_path(env);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, own / "instance.sock");
  EXPECT_EQ(folder_mode(own), fs::perms::owner_all);
  fs::permissions(own, fs::perms::all);
  ASSERT_TRUE(instance_socket_path(env));
  EXPECT_EQ(folder_mode(own), fs::perms::owner_all);

  // A link in its place is refused, even to a folder of ours.
  fs::remove(own);
  fs::create_directory(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", own);
  auto linked = instance_socket_path(env);
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("is not a folder of its own"), std::string::npos) << linked.error();
  fs::remove(own);

  // A file in its place too.
  store::test::write_file(own, "");
  EXPECT_FALSE(instance_socket_path(env));
  fs::remove(own);

  // XDG_RUNTIME_DIR is used when it is ours and closed to others, else the temporary folder.
  fs::create_directory(tmp.path() / "run");
  fs::permissions(tmp.path() / "run", fs::perms::owner_all);
  auto runtime = instance_socket_path(socket_env({{"XDG_RUNTIME_DIR", (tmp.path() / "run").string()}, {"TMPDIR", tmp.path().string()}}));
  ASSERT_TRUE(runtime);
  EXPECT_EQ(*runtime, tmp.path() / "run" / "quorvel" / "instance.sock");
  EXPECT_EQ(folder_mode(tmp.path() / "run" / "quorvel"), fs::perms::owner_all);
  fs::permissions(tmp.path() / "run", fs::perms::all);
  auto open_runtime = instance_socket_path(socket_env({{"XDG_RUNTIME_DIR", (tmp.path() / "run").string()}, {"TMPDIR", tmp.path().string()}}));
  ASSERT_TRUE(open_runtime);
  EXPECT_EQ(*open_runtime, own / "instance.sock");
  // The same when it is closed to others but a folder above it is open to everyone: another user
  // could put a folder of theirs in its place.
  fs::create_directories(tmp.path() / "open" / "run");
  fs::permissions(tmp.path() / "open", fs::perms::all);
  fs::permissions(tmp.path() / "open" / "run", fs::perms::owner_all);
  auto below_open = instance_socket_path(
      socket_env({{"XDG_RUNTIME_DIR", (tmp.path() / "open" / "run").string()}, {"TMPDIR", tmp.path().string()}}));
  ASSERT_TRUE(below_open);
  EXPECT_EQ(*below_open, own / "instance.sock");
}

// Another local user: the tests below need root to act as one, and skip otherwise.
struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
  static std::optional<OtherUser> find() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
    return OtherUser{pw->pw_uid, pw->pw_gid};
  }
};

TEST(SingleInstance, AFolderMadeBeforehandByAnotherUserIsRefused) {
  auto other = OtherUser::find();
  if (!other) GTEST_SKIP() << "needs root and the user nobody";
  TempDir tmp;
  const fs::path squatted = tmp.path() / ("quorvel-" + std::to_string(::getuid()));
  fs::create_directory(squatted);
  ASSERT_EQ(::chown(squatted.c_str(), other->uid, other->gid), 0);
  fs::permissions(squatted, fs::perms::all);
  auto refused = instance_socket_path(socket_env({{"TMPDIR", tmp.path().string()}}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("belongs to the user " + std::to_string(other->uid)), std::string::npos)
      << refused.error();
  EXPECT_EQ(folder_mode(squatted), fs::perms::all);  // left as it was

  // The same for a runtime folder of another user: the temporary folder is used instead.
  fs::remove(squatted);
  fs::create_directory(tmp.path() / "run");
  ASSERT_EQ(::chown((tmp.path() / "run").c_str(), other->uid, other->gid), 0);
  fs::permissions(tmp.path() / "run", fs::perms::owner_all);
  auto fallback = instance_socket_path(socket_env({{"XDG_RUNTIME_DIR", (tmp.path() / "run").string()}, {"TMPDIR", tmp.path().string()}}));
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(*fallback, squatted / "instance.sock");
}

TEST(SingleInstance, ASecondStartNeverHandsItsLinkToAnotherUsersSocket) {
  auto other = OtherUser::find();
  if (!other) GTEST_SKIP() << "needs root and the user nobody";
  TempDir tmp;
  // A folder both users can reach, and the other user's listener in it.
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path folder = tmp.path() / "shared";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), other->uid, other->gid), 0);
  const fs::path socket = folder / "instance.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket.native().size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, socket.c_str(), socket.native().size() + 1);
  int ready[2];
  int report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(report), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As the other user: listen, and tell how many bytes the first connection brought (-1: none came).
    if (::setgid(other->gid) != 0 || ::setuid(other->uid) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    long got = -1;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) > 0) {
      int c = ::accept(fd, nullptr, nullptr);
      got = 0;
      char buffer[256];
      for (pollfd q{c, POLLIN, 0}; ::poll(&q, 1, 3000) > 0;) {
        auto n = ::read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        got += n;
      }
    }
    (void)!::write(report[1], &got, sizeof got);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(report[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  auto handed = hand_over_to_running_instance(socket, {"/usr/bin/quorvel", "quorvel://collection/secret-collection-id"});
  ASSERT_FALSE(handed);
  EXPECT_NE(handed.error().find("is not of this user (" + std::to_string(other->uid) + ")"), std::string::npos)
      << handed.error();
  long got = -2;
  ASSERT_EQ(::read(report[0], &got, sizeof got), static_cast<ssize_t>(sizeof got));
  EXPECT_EQ(got, 0);  // it connected, and nothing was sent

  // This program then runs on its own, in place of the other user's socket.
  auto listener = InstanceListener::listen(socket);
  EXPECT_TRUE(listener) << listener.error();

  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(ready[0]);
  ::close(report[0]);
}

TEST(SingleInstance, TheRunningProgramTakesNothingFromAnotherUsersStart) {
  auto other = OtherUser::find();
  if (!other) GTEST_SKIP() << "needs root and the user nobody";
  TempDir tmp;
  // The socket and its folder opened to everyone, so that only the running program's own check
  // stands between the other user's start and the link it carries.
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path folder = tmp.path() / "run";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  const fs::path socket = folder / "instance.sock";
  auto listener = InstanceListener::listen(socket);
  ASSERT_TRUE(listener) << listener.error();
  fs::permissions(socket, fs::perms::all);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As the other user: a second start's whole hand-over, then wait for the answer byte.
    if (::setgid(other->gid) != 0 || ::setuid(other->uid) != 0) ::_exit(2);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket.c_str(), socket.native().size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    static constexpr char kHandover[] = "/usr/bin/quorvel\0quorvel://install/ab/cd@1.0.0?src=web";
    // The program may close the connection before the hand-over is written: that too takes nothing.
    const ssize_t sent = ::send(fd, kHandover, sizeof kHandover, MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(sizeof kHandover)) ::_exit(sent < 0 && (errno == EPIPE || errno == ECONNRESET) ? 0 : 4);
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    pollfd p{fd, POLLIN, 0};
    // 0: the program closed the connection without its answer byte (unread, so it may be reset).
    ::_exit(::poll(&p, 1, 5000) > 0 && ::read(fd, &answer, 1) <= 0 ? 0 : 5);
  }
  ASSERT_TRUE(readable(listener->fd()));
  EXPECT_FALSE(listener->accept_one());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A start of this user still gets through afterwards.
  const std::vector<std::string> args{"/usr/bin/quorvel", "quorvel://mod/ab/cd"};
  std::thread second([&] { EXPECT_EQ(hand_over_to_running_instance(socket, args), true); });
  ASSERT_TRUE(readable(listener->fd()));
  auto received = listener->accept_one();
  second.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(*received, args);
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

TEST(ContextThreadDeathTest, MemoryRunningOutEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)run_on_context_thread([]() -> std::expected<void, std::string> { throw std::bad_alloc(); }),
               "memory allocation failed while the program's context was built");
}

// The allocation function says the size of the request that failed: the report names it.
TEST(ContextThreadDeathTest, MemoryRunningOutNamesTheRequestedSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)run_on_context_thread([]() -> std::expected<void, std::string> {
                 note_failed_allocation(1234567);
                 throw std::bad_alloc();
               }),
               "memory allocation of 1234567 bytes failed");
}

}  // namespace
}  // namespace qv::shell_core
