#pragma once
// Hexadecimal text of bytes: written in lower case, read in either case.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

std::string hex_encode(std::span<const std::uint8_t> bytes);
// The same appended to `out`.
void hex_append(std::string& out, std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);
// Whether the text is exactly `length` lower-case hexadecimal digits.
bool is_lower_hex(std::string_view text, std::size_t length);

}  // namespace qv::platform
