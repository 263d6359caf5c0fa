#pragma once
// Text helpers of the deploy engine: display of paths and case-insensitive keys.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::deploy {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);
// A path as text for messages.
std::string path_text(const std::filesystem::path& p);
// ASCII letters by A-Z, other letters by the full Unicode lower-case mapping.
std::string lowercase_full(std::string_view s);
// Lower-case hexadecimal of bytes.
std::string to_hex(std::string_view bytes);
// SHA-256 of bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace qv::deploy
