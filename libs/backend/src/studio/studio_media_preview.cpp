#include "qv/backend/studio/studio_media_preview.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qv/backend/studio/image_mime.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

std::string shown(const std::filesystem::path& path) { return platform::utf8_lossy(path.native()); }

AppError image_not_found(const std::filesystem::path& path) {
  return AppError{ErrorCode::NotFound, fmt::format("Image not found: {}", shown(path)), std::nullopt};
}

AppError too_large() { return AppError{ErrorCode::Validation, "Images can be at most 20 MB.", std::nullopt}; }

AppError read_failure(int error) {
  return AppError{ErrorCode::Internal, fmt::format("{} (os error {})", std::generic_category().message(error), error), std::nullopt};
}

// Reads the whole file, at most 20 MiB: a file that grew past the limit since it was examined is
// refused rather than read on, since one that never ends (a pipe or a device behind a picked
// name; the upload read makes no regular-file test) would otherwise fill the memory.
std::expected<std::vector<std::uint8_t>, AppError> read_limited(const std::filesystem::path& path, std::uint64_t expected_size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(read_failure(errno));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(expected_size));
  std::uint8_t block[65536];
  while (true) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(read_failure(error));
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kStudioImageMaxBytes) {
      ::close(fd);
      return std::unexpected(too_large());
    }
    bytes.insert(bytes.end(), block, block + got);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<std::string_view> sniff_avif(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return std::nullopt;
  const std::string_view brand(reinterpret_cast<const char*>(bytes.data()) + 4, 8);
  if (brand == "ftypavif" || brand == "ftypavis") return "image/avif";
  return std::nullopt;
}

std::expected<std::string, AppError> media_preview_step(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(image_not_found(path));
  if (!S_ISREG(st.st_mode)) return std::unexpected(AppError{ErrorCode::Validation, "Pick an image file.", std::nullopt});
  if (static_cast<std::uint64_t>(st.st_size) > kStudioImageMaxBytes) return std::unexpected(too_large());
  auto bytes = read_limited(path, static_cast<std::uint64_t>(st.st_size));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto mime = sniff_image_mime(*bytes);
  if (!mime) mime = sniff_avif(*bytes);
  if (!mime) return std::unexpected(AppError{ErrorCode::Validation, "Use a PNG, JPEG, GIF, WebP or AVIF image.", std::nullopt});
  return fmt::format("data:{};base64,{}", *mime, platform::base64_encode(std::span<const std::uint8_t>(*bytes)));
}

std::expected<std::vector<std::uint8_t>, AppError> media_upload_read_step(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(image_not_found(path));
  if (static_cast<std::uint64_t>(st.st_size) > kStudioImageMaxBytes) return std::unexpected(too_large());
  return read_limited(path, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace qv::backend
