#include "qv/backend/studio/studio_media_files.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "qv/backend/studio/image_mime.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/system/folder_owners.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

AppError media_file_refusal(std::string message) { return AppError{ErrorCode::Validation, std::move(message), std::nullopt}; }

AppError media_file_failure(int error) {
  return AppError{ErrorCode::Internal, fmt::format("{} (os error {})", std::generic_category().message(error), error), std::nullopt};
}

std::string_view temp_image_extension(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/jpeg") return "jpg";
  if (mime == "image/gif") return "gif";
  return "webp";
}

// Counts the edited images this process has written, so that two saves never share a name.
std::atomic<std::uint64_t> g_saved_images{0};

// A new file "quorvel-media-{pid}-{nanoseconds since 1970}-{counter}.{extension}", created
// exclusively (a file of that name already there fails it); its descriptor and path.
std::expected<std::pair<int, std::filesystem::path>, AppError> create_private_file(const std::filesystem::path& folder,
                                                                                   std::string_view extension) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto path = folder / fmt::format("quorvel-media-{}-{}-{}.{}", ::getpid(), std::max<decltype(nanos)>(nanos, 0),
                                         g_saved_images.fetch_add(1), extension);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(media_file_failure(errno));
  return std::pair{fd, path};
}

bool write_all(int fd, std::span<const std::uint8_t> bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8); }
std::uint32_t le24(std::span<const std::uint8_t> b, std::size_t at) { return le16(b, at) | (std::uint32_t{b[at + 2]} << 16); }
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) { return le24(b, at) | (std::uint32_t{b[at + 3]} << 24); }

using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

Size jpeg_dimensions(std::span<const std::uint8_t> b) {
  std::size_t p = 2;
  while (true) {
    if (p >= b.size() || b[p] != 0xFF) return std::nullopt;
    if (p + 1 >= b.size()) return std::nullopt;
    const std::uint8_t m = b[p + 1];
    std::size_t next = 0;
    if (m == 0xFF) {
      next = p + 1;
    } else {
      if (b.size() - p < 4) return std::nullopt;
      const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
      if (frame) {
        if (b.size() - p < 9) return std::nullopt;
        return std::pair{be16(b, p + 7), be16(b, p + 5)};
      }
      next = p + 2 + be16(b, p + 2);
    }
    if (next >= b.size() || b.size() - next < 4) return std::nullopt;
    p = next;
  }
}

Size webp_dimensions(std::span<const std::uint8_t> b) {
  if (b.size() < 16 || b[12] != 'V' || b[13] != 'P' || b[14] != '8') return std::nullopt;
  switch (b[15]) {
    case 'X':
      if (b.size() < 30) return std::nullopt;
      return std::pair{1 + le24(b, 24), 1 + le24(b, 27)};
    case 'L': {
      if (b.size() < 25) return std::nullopt;
      const std::uint32_t v = le32(b, 21);
      return std::pair{1 + (v & 0x3FFF), 1 + ((v >> 14) & 0x3FFF)};
    }
    case ' ':
      if (b.size() < 30) return std::nullopt;
      return std::pair{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    default: return std::nullopt;
  }
}

}  // namespace

TempImageFile& TempImageFile::operator=(TempImageFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempImageFile::~TempImageFile() {
  if (!path_.empty()) ::unlink(path_.c_str());  // a failure is of no consequence to the caller
}

std::filesystem::path edited_image_folder() {
  // Not a temporary folder another user can write without the sticky bit: there they could put a
  // link to another of the player's pictures in place of the edited image before it is read for
  // the upload, and that picture would be published in the project's gallery.
  return platform::usable_temp_folder();
}

std::expected<TempImageFile, AppError> save_data_url_image(std::string_view data_url, const std::filesystem::path& folder) {
  constexpr std::string_view kMarker = ";base64,";
  std::string_view text = data_url;
  if (const auto at = data_url.find(kMarker); at != std::string_view::npos) text = data_url.substr(at + kMarker.size());
  if (text.size() > kMaxImageBase64Chars) return std::unexpected(media_file_refusal("Images can be at most 20 MB."));
  auto bytes = platform::base64_decode_trimmed(text);
  if (!bytes) return std::unexpected(media_file_refusal("The edited image couldn't be read. Try again."));
  const auto mime = sniff_image_mime(*bytes);
  if (!mime) return std::unexpected(media_file_refusal("Use a PNG, JPEG, GIF or WebP image."));

  auto created = create_private_file(folder, temp_image_extension(*mime));
  if (!created) return std::unexpected(std::move(created.error()));
  auto [fd, path] = std::move(*created);
  // Removed again unless the whole image is written: a failed save answers no path, so nothing
  // else would ever remove a half-written image from the temporary folder.
  TempImageFile file(path);
  int error = 0;
  const bool written = write_all(fd, *bytes, error);
  if (::close(fd) != 0 && written) error = errno;
  if (!written || error != 0) return std::unexpected(media_file_failure(error));
  return file;
}

Size image_dimensions(std::span<const std::uint8_t> bytes) {
  const auto mime = sniff_image_mime(bytes);
  if (!mime) return std::nullopt;
  if (*mime == "image/png") {
    if (bytes.size() < 24) return std::nullopt;
    return std::pair{be32(bytes, 16), be32(bytes, 20)};
  }
  if (*mime == "image/gif") {
    if (bytes.size() < 10) return std::nullopt;
    return std::pair{le16(bytes, 6), le16(bytes, 8)};
  }
  if (*mime == "image/webp") return webp_dimensions(bytes);
  if (bytes.size() < 6) return std::nullopt;
  return jpeg_dimensions(bytes);
}

}  // namespace qv::backend
