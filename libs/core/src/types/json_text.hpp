#pragma once
// A minimal writer of compact JSON text, enough for the error details.

#include <string>
#include <string_view>

namespace qv::core::detail {

// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace qv::core::detail
