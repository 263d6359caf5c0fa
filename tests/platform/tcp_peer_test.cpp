// The owner of the other end of a loopback connection, from the kernel's socket tables.
#include "qv/platform/http/tcp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// A listener on 127.0.0.1, a client connected to it, and the accepted end.
struct Loopback {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int client = -1;
  int accepted = -1;
  std::uint16_t server_port = 0;
  std::uint16_t client_port = 0;
  Loopback() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    server_port = ntohs(address.sin_port);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), size);
    accepted = ::accept(listener, nullptr, nullptr);
    sockaddr_in own{};
    size = sizeof own;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&own), &size);
    client_port = ntohs(own.sin_port);
  }
  ~Loopback() {
    for (int fd : {accepted, client, listener}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

TEST(TcpPeerOwner, TheKernelTablesNameTheUserAtTheOtherEnd) {
  Loopback connection;
  ASSERT_GE(connection.accepted, 0);
  EXPECT_EQ(tcp_peer_owner(connection.accepted), ::geteuid());
  EXPECT_EQ(tcp_peer_owner(connection.client), ::geteuid());
  EXPECT_EQ(tcp_peer_owner(connection.listener), std::nullopt);  // not connected
  EXPECT_EQ(tcp_peer_owner(-1), std::nullopt);

  // Tables written as the kernel writes them: the peer listed by an IPv4 socket, by an IPv6 socket
  // with the v4-mapped address, or not at all.
  const fs::path dir = fs::temp_directory_path() / ("qv-tcp-peer-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string heading =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const std::string peer_v4 = fmt::format("0100007F:{:04X}", connection.client_port);
  const std::string own_v4 = fmt::format("0100007F:{:04X}", connection.server_port);
  const std::string peer_v6 = fmt::format("0000000000000000FFFF00000100007F:{:04X}", connection.client_port);
  const std::string own_v6 = fmt::format("0000000000000000FFFF00000100007F:{:04X}", connection.server_port);
  auto row = [](const std::string& local, const std::string& remote, int uid, const char* state = "01",
                int inode = 4242) {
    return fmt::format("   0: {} {} {} 00000000:00000000 00:00000000 00000000  {}        0 {} 1 0 20 4 30 10 -1\n",
                       local, remote, state, uid, inode);
  };
  struct Case {
    const char* name;
    std::string tcp;
    std::string tcp6;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"ipv4", row(own_v4, peer_v4, 1000) + row(peer_v4, own_v4, 1001), "", 1001},
      {"v4-mapped", row(own_v4, peer_v4, 1000), row(peer_v6, own_v6, 1002), 1002},
      {"gone", row(own_v4, peer_v4, 1000), row(own_v6, peer_v6, 1000), std::nullopt},
      // Closed by its program: the kernel keeps the row, with no socket (inode 0) and uid 0.
      {"closed", row(own_v4, peer_v4, 1000) + row(peer_v4, own_v4, 0, "05", 0), "", std::nullopt},
      {"closed v4-mapped", row(own_v4, peer_v4, 1000), row(peer_v6, own_v6, 0, "06", 0), std::nullopt},
      // Half closed (it sent all it had): the socket is still open, and its owner is known.
      {"half closed", row(own_v4, peer_v4, 1000) + row(peer_v4, own_v4, 1001, "05"), "", 1001},
      {"no tables", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "tcp", std::ios::trunc) << heading << c.tcp;
    std::ofstream(dir / "tcp6", std::ios::trunc) << heading << c.tcp6;
    if (std::string_view(c.name) == "no tables") {
      fs::remove(dir / "tcp");
      fs::remove(dir / "tcp6");
    }
    EXPECT_EQ(tcp_peer_owner(connection.accepted, dir), c.owner) << c.name;
  }
  fs::remove_all(dir);
}

// A peer that sends and closes at once is gone by the time its connection is accepted: the kernel
// lists its end with no owner, which must not read as root's (nor anyone's).
TEST(TcpPeerOwner, APeerThatHasClosedItsEndIsUnknown) {
  Loopback connection;
  ASSERT_GE(connection.accepted, 0);
  ASSERT_EQ(::write(connection.client, "x", 1), 1);
  ASSERT_EQ(::shutdown(connection.client, SHUT_WR), 0);
  EXPECT_EQ(tcp_peer_owner(connection.accepted), ::geteuid());  // half closed, still open

  ::close(connection.client);
  connection.client = -1;
  EXPECT_EQ(tcp_peer_owner(connection.accepted), std::nullopt);
}

}  // namespace
}  // namespace qv::platform
