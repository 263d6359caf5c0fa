#pragma once
// Text helpers of the core that the platform's Unicode helpers do not offer.

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::core_types {

// Full Unicode upper-case mapping of UTF-8 text (ill-formed sequences become U+FFFD first), as
// the package checks compare names of files.
std::string to_upper_unicode(std::string_view text);

// The order of two texts without regard to letter case, as the mod list sorts names: their full
// Unicode lower-case forms compared byte by byte, a common prefix putting the shorter first. So
// "alpha" and "ALPHA" are equal and "Zeta" comes after "alpha".
std::strong_ordering cmp_ignore_case(std::string_view a, std::string_view b);

// The first `count` characters (Unicode scalar values) of the text; the whole text when it is
// shorter. An ill-formed sequence counts as one character and is kept as it stands.
std::string take_chars(std::string_view text, std::size_t count);

}  // namespace qv::core_types
