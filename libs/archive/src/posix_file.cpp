#include "posix_file.hpp"

#include <cerrno>

#include <unistd.h>

namespace qv::archive::detail {

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::error_code Fd::close() {
  if (fd_ < 0) return {};
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? std::error_code{} : std::error_code(errno, std::generic_category());
}

std::size_t pread_full(int fd, std::span<std::byte> out, std::uint64_t offset, std::error_code& error) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::error_code(errno, std::generic_category());
      return done;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t read_some(int fd, std::span<std::byte> out, std::error_code& error) {
  while (true) {
    const ssize_t n = ::read(fd, out.data(), out.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::error_code(errno, std::generic_category());
      return 0;
    }
    return static_cast<std::size_t>(n);
  }
}

std::error_code write_all(int fd, std::span<const std::byte> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::generic_category());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace qv::archive::detail
