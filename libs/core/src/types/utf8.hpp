#pragma once
// UTF-8 decoding shared by the text helpers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::core::detail {

// Decodes one code point at `pos`. On success returns the code point and advances `pos`;
// on an invalid sequence returns -1 and advances `pos` past its maximal invalid subpart.
std::int32_t decode_utf8(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t cp);

}  // namespace qv::core::detail
