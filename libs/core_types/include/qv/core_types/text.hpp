#pragma once
// Text helpers of the core that the platform's Unicode helpers do not offer.

#include <string>
#include <string_view>

namespace qv::core_types {

// Full Unicode upper-case mapping of UTF-8 text (ill-formed sequences become U+FFFD first), as
// the package checks compare names of files.
std::string to_upper_unicode(std::string_view text);

}  // namespace qv::core_types
