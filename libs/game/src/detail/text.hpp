#pragma once
// Small text helpers shared inside the game library.

#include <string>
#include <string_view>

namespace qv::game::detail {

bool ascii_iequals(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view s);
bool ascii_istarts_with(std::string_view s, std::string_view prefix);

}  // namespace qv::game::detail
