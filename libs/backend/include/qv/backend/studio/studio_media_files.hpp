#pragma once
// Local image work of the studio's gallery: an edited image the page hands over as a data URL,
// written to a private temporary file for its upload, and the width and height an image's header
// gives.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "qv/backend/shared/app_error.hpp"

namespace qv::backend {

// Base64 text of at most 20 MiB of image: 4 × ⌈20,971,520 / 3⌉ characters.
inline constexpr std::size_t kMaxImageBase64Chars = 27'962'028;

// A temporary image file, removed when the owner goes (after the upload, on failure, and when the
// work that made it is dropped unfinished).
class TempImageFile {
 public:
  TempImageFile() = default;
  explicit TempImageFile(std::filesystem::path path) : path_(std::move(path)) {}
  TempImageFile(const TempImageFile&) = delete;
  TempImageFile& operator=(const TempImageFile&) = delete;
  TempImageFile(TempImageFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempImageFile& operator=(TempImageFile&& other) noexcept;
  ~TempImageFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Where an edited image is written for its upload: the system's temporary folder ($TMPDIR) when
// no other user can change it, else /tmp.
std::filesystem::path edited_image_folder();

// Decodes the Base64 text after the first ";base64," (the whole text without one) and writes the
// image to a new file "quorvel-media-{pid}-{ns}-{counter}.{png|jpg|gif|webp}" in `folder`, created
// exclusively with mode 0600 and without following links, so that nobody else's file or link in a
// shared folder is ever written into. VALIDATION "Images can be at most 20 MB." (text longer
// than kMaxImageBase64Chars), "The edited image couldn't be read. Try again." (not standard padded
// Base64), "Use a PNG, JPEG, GIF or WebP image."; INTERNAL with the system's text when the file
// cannot be made or written (a part-written file is removed).
std::expected<TempImageFile, AppError> save_data_url_image(std::string_view data_url, const std::filesystem::path& folder);

// Width and height from a PNG, GIF, WebP (VP8, VP8L, VP8X) or JPEG header; none for anything else
// or a header cut short.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_dimensions(std::span<const std::uint8_t> bytes);

}  // namespace qv::backend
