#include "qv/diagnostics/replace_file.hpp"
#include "qv/platform/system/private_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace qv::diagnostics {

namespace {

FileFailure failure(int err) { return file_failure(std::error_code(err, std::generic_category())); }

std::string random_suffix() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out;
  for (int i = 0; i < 12; ++i) out.push_back(kAlphabet[rng() % kAlphabet.size()]);
  return out;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the whole text into an open file and closes it.
std::expected<void, FileFailure> write_and_close(int fd, std::string_view bytes) {
  if (!write_all(fd, bytes)) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(failure(err));
  }
  if (::close(fd) != 0) return std::unexpected(failure(errno));
  return {};
}

}  // namespace

FileFailure file_failure(std::error_code code) {
  return FileFailure{code, fmt::format("{} (os error {})", code.message(), code.value())};
}

std::expected<void, FileFailure> create_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return std::unexpected(failure(errno));
  return write_and_close(fd, bytes);
}

std::expected<void, FileFailure> overwrite_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return std::unexpected(failure(errno));
  return write_and_close(fd, bytes);
}

std::expected<void, FileFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                              std::string_view missing_folder) {
  const auto folder = target.parent_path();
  if (folder.empty()) {
    return std::unexpected(FileFailure{std::make_error_code(std::errc::invalid_argument), std::string(missing_folder)});
  }
  std::filesystem::path temp;
  for (int attempt = 0;; ++attempt) {
    temp = folder / (".tmp" + random_suffix());
    auto made = create_new_file(temp, bytes);
    if (made) break;
    if (made.error().code != std::errc::file_exists || attempt > 8) {
      std::error_code ignored;
      if (made.error().code != std::errc::file_exists) std::filesystem::remove(temp, ignored);
      return std::unexpected(made.error());
    }
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected(failure(err));
  }
  return {};
}

std::expected<std::string, FileFailure> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure(errno));
  std::string out;
  char buffer[65536];
  while (out.size() < max_bytes) {
    const std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(failure(err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace qv::diagnostics
