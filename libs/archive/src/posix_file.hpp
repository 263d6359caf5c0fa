#pragma once
// A file descriptor that closes itself, with full reads and writes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

namespace qv::archive::detail {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();
  // Closes and reports the error of close().
  std::error_code close();

 private:
  int fd_ = -1;
};

// Reads up to out.size() bytes at `offset`, repeating interrupted and short reads until the end
// of the file. Returns the number of bytes read.
std::size_t pread_full(int fd, std::span<std::byte> out, std::uint64_t offset, std::error_code& error);

// read() that repeats interrupted calls. Returns bytes read (0 at end of file).
std::size_t read_some(int fd, std::span<std::byte> out, std::error_code& error);

// Writes everything, repeating interrupted and short writes.
std::error_code write_all(int fd, std::span<const std::byte> data);

}  // namespace qv::archive::detail
