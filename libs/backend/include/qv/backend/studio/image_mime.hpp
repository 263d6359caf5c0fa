#pragma once
// The image type of a file from its first bytes, for studio media and image data addresses.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qv::backend {

// "image/png", "image/jpeg", "image/gif" or "image/webp"; none for anything else.
std::optional<std::string_view> sniff_image_mime(std::span<const std::uint8_t> bytes);

}  // namespace qv::backend
