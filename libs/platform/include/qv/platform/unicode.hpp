#pragma once
// Unicode text helpers. Text is UTF-8 in std::string / std::string_view unless a name says otherwise.
// Character properties and case mappings come from ICU; never use isspace/tolower on text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);
// Whether `c` is a control character (general category Cc).
bool is_control(char32_t c);

// Removes White_Space characters from both ends (or one end). Bytes that are not valid UTF-8 are
// never white space and stop the trimming.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes one scalar value starting at `pos` and advances `pos` past it. An ill-formed sequence
// yields U+FFFD and advances over its maximal ill-formed subpart (one replacement per subpart, as
// the Unicode standard recommends). `pos` must be < bytes.size().
char32_t decode_utf8(std::string_view bytes, std::size_t& pos);
// Like decode_utf8, but gives nothing (and leaves `pos` alone) for an ill-formed sequence.
std::optional<char32_t> decode_utf8_strict(std::string_view bytes, std::size_t pos, std::size_t* length = nullptr);

// Appends the UTF-8 form of `c` (a scalar value; surrogates and values above U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(char32_t c);

// Valid UTF-8 with every ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The characters (Unicode scalar values) of the text, in order; an ill-formed subpart gives one
// U+FFFD, as in utf8_lossy. The empty text gives an empty list; never fails.
std::u32string decode_code_points(std::string_view bytes);
std::string from_utf32(std::u32string_view text);

// Number of Unicode scalar values (ill-formed subparts count one each, as in utf8_lossy).
std::size_t count_scalars(std::string_view text);
// Number of UTF-16 code units the text takes (lossy decoding as above).
std::size_t utf16_length(std::string_view text);
// UTF-16 form of the text (lossy) and back.
std::u16string to_utf16(std::string_view text);
std::string from_utf16_lossy(std::u16string_view text);

// Full lower-case mapping (one character may become several; final sigma in context), the mapping
// of the root locale.
std::string to_lower(std::string_view text);
// Full upper-case mapping of the root locale (one character may become several: "ß" → "SS").
std::string to_upper(std::string_view text);
// Simple lower-case mapping: each scalar value maps to exactly one.
std::string to_lower_simple(std::string_view text);
// Simple lower-case mapping of one character.
char32_t to_lower_simple(char32_t c);

}  // namespace qv::platform
