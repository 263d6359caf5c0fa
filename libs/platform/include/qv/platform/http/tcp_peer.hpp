#pragma once
// Who is at the other end of a TCP connection made on this machine. A loopback server (the
// sign-in's callback address) can be reached by every local user; the kernel lists each socket
// with its owner, which tells the program's own user from the others.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::platform {

// The user owning the other end of the connected TCP socket `fd`: the socket whose local address
// is `fd`'s peer and whose remote address is `fd`'s own, looked up in the kernel's tables (the
// files "tcp" and "tcp6" in `tables`, /proc/net by default; an IPv4 peer may be an IPv6 socket
// with a v4-mapped address). None when no open socket is listed: the peer has already closed its
// end (the kernel then lists the row with no owner), is on another machine, or the tables cannot
// be read.
std::optional<uid_t> tcp_peer_owner(int fd, const std::filesystem::path& tables = "/proc/net");

}  // namespace qv::platform
