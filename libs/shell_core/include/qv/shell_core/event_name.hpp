#pragma once
// The window's rule for the names of the events it sends the page: letters and digits of ASCII,
// '-', '/', ':' and '_' only, so that a name always reaches the page's listeners unchanged.
#include <expected>
#include <string>
#include <string_view>

namespace qv::shell_core {

// Nothing for a name the window sends; else why it refuses it.
std::expected<void, std::string> check_event_name(std::string_view name);

}  // namespace qv::shell_core
