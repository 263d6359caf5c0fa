// UTF-8 checks used when text leaves or enters the database.
#pragma once

#include <string>
#include <string_view>

namespace qv::store {

bool is_valid_utf8(std::string_view s);
// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace qv::store
