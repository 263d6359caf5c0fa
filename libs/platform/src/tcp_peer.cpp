#include "qv/platform/http/tcp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qv::platform {

namespace {

// An address as the kernel's tables write it: the 32-bit words of the address in memory order,
// and the port in host order.
struct TableEndpoint {
  std::vector<std::uint32_t> words;
  std::uint16_t port = 0;
  bool operator==(const TableEndpoint&) const = default;
};

std::optional<TableEndpoint> endpoint_of(const sockaddr_storage& address) {
  TableEndpoint out;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    out.words.push_back(v4.sin_addr.s_addr);
    out.port = ntohs(v4.sin_port);
    return out;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::array<std::uint32_t, 4> words{};
    std::memcpy(words.data(), &v6.sin6_addr, sizeof words);
    out.words.assign(words.begin(), words.end());
    out.port = ntohs(v6.sin6_port);
    return out;
  }
  return std::nullopt;
}

// The same IPv4 endpoint as an IPv6 socket sees it (::ffff:a.b.c.d).
TableEndpoint v4_mapped(const TableEndpoint& v4) {
  in6_addr mapped{};
  mapped.s6_addr[10] = 0xff;
  mapped.s6_addr[11] = 0xff;
  std::memcpy(&mapped.s6_addr[12], &v4.words[0], 4);
  std::array<std::uint32_t, 4> words{};
  std::memcpy(words.data(), &mapped, sizeof words);
  return TableEndpoint{{words.begin(), words.end()}, v4.port};
}

template <typename T>
bool read_hex(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (IPv4) or four words of eight digits (IPv6), a colon and the port.
std::optional<TableEndpoint> parse_endpoint(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = text.substr(0, colon);
  if (address.size() != 8 && address.size() != 32) return std::nullopt;
  TableEndpoint out;
  for (std::size_t at = 0; at < address.size(); at += 8) {
    std::uint32_t word = 0;
    if (!read_hex(address.substr(at, 8), word)) return std::nullopt;
    out.words.push_back(word);
  }
  if (!read_hex(text.substr(colon + 1), out.port)) return std::nullopt;
  return out;
}

template <typename T>
bool read_decimal(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The owner of the row whose local and remote addresses are these, in one table file. A row whose
// inode is 0 belongs to no open socket (its program has closed it, or it is waiting out its end):
// the kernel writes 0 as its uid whoever opened it, so it names nobody.
std::optional<uid_t> owner_in(const std::filesystem::path& table, const TableEndpoint& local,
                              const TableEndpoint& remote) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
    std::array<std::string_view, 10> fields;
    std::size_t count = 0;
    std::string_view rest(line);
    while (count < fields.size()) {
      const auto start = rest.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const auto end = rest.find(' ');
      fields[count++] = rest.substr(0, end);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end);
    }
    if (count < fields.size()) continue;
    const auto row_local = parse_endpoint(fields[1]);
    const auto row_remote = parse_endpoint(fields[2]);
    if (!row_local || !row_remote || *row_local != local || *row_remote != remote) continue;
    uid_t uid = 0;
    unsigned long long inode = 0;
    if (!read_decimal(fields[7], uid) || !read_decimal(fields[9], inode) || inode == 0) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uid_t> tcp_peer_owner(int fd, const std::filesystem::path& tables) {
  sockaddr_storage own{};
  socklen_t own_size = sizeof own;
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0) return std::nullopt;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) return std::nullopt;
  const auto own_endpoint = endpoint_of(own);
  const auto peer_endpoint = endpoint_of(peer);
  if (!own_endpoint || !peer_endpoint || own.ss_family != peer.ss_family) return std::nullopt;
  // The peer's socket lists the peer address as its local one and this socket's as its remote.
  if (own.ss_family == AF_INET) {
    if (auto uid = owner_in(tables / "tcp", *peer_endpoint, *own_endpoint)) return uid;
    return owner_in(tables / "tcp6", v4_mapped(*peer_endpoint), v4_mapped(*own_endpoint));
  }
  return owner_in(tables / "tcp6", *peer_endpoint, *own_endpoint);
}

}  // namespace qv::platform
