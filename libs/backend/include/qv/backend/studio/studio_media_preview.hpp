#pragma once
// Reading a picked image for the studio: as a data URL for the crop dialog's preview, and as bytes
// for the gallery upload. Both refuse files over 20 MB before reading them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/app_error.hpp"

namespace qv::backend {

inline constexpr std::uint64_t kStudioImageMaxBytes = 20'971'520;

// "image/avif" for an ISO media file whose major brand is "avif" or "avis"; none otherwise.
std::optional<std::string_view> sniff_avif(std::span<const std::uint8_t> bytes);

// "data:<type>;base64,<data>" for a PNG, JPEG, GIF, WebP or AVIF file (decided by its bytes).
// NOT_FOUND "Image not found: {}", VALIDATION "Pick an image file.", "Images can be at most 20 MB."
// or "Use a PNG, JPEG, GIF, WebP or AVIF image.", INTERNAL when reading fails.
std::expected<std::string, AppError> media_preview_step(const std::filesystem::path& path);

// The file's bytes, under the same limit; the type is left to the caller.
std::expected<std::vector<std::uint8_t>, AppError> media_upload_read_step(const std::filesystem::path& path);

}  // namespace qv::backend
