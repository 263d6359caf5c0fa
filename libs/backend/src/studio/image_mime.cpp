#include "qv/backend/studio/image_mime.hpp"

#include <algorithm>
#include <array>

namespace qv::backend {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view sig) {
  if (bytes.size() < offset + sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::optional<std::string_view> sniff_image_mime(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(bytes, 0, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return "image/gif";
  if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return "image/webp";
  return std::nullopt;
}

}  // namespace qv::backend
