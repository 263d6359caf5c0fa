#pragma once
// A text shown inside another text: in double quotes, with its quotes, backslashes and control
// characters escaped ("\"", "\\", "\n", "\r", "\t", "\0", others as "\u{1f}"); every other
// character, letters beyond ASCII too, stays as it is.
#include <string>
#include <string_view>

namespace qv::platform {

std::string quoted_text(std::string_view text);

}  // namespace qv::platform
