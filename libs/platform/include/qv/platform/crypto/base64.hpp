#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// Standard Base64 (RFC 4648 section 4: "A-Z a-z 0-9 + /", "=" padding).
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Strict decoding: only the standard alphabet, the padding that makes the length a multiple
// of four, and zero bits in the unused low bits of the last character. No white space, no line
// break, no URL-safe characters. The error is a short English description of the fault.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_strict(std::string_view text);

// Like base64_decode_strict, after removing Unicode white space at both ends of the text.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_trimmed(std::string_view text);

// Base64url (RFC 4648 section 5: "-" and "_" in place of "+" and "/"), written without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);

// Reads base64url with or without its "=" padding (when given, it must make the length a multiple
// of four). Otherwise as strict as base64_decode_strict: only the URL-safe alphabet, no white
// space, zero bits in the unused low bits of the last symbol.
std::expected<std::vector<std::uint8_t>, std::string> base64url_decode(std::string_view text);

}  // namespace qv::platform
