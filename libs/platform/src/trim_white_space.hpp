#pragma once
#include <string_view>

namespace qv::platform {

// Removes Unicode White_Space characters at both ends of a UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace qv::platform
