#pragma once
// Splitting shared by the version-range and build-requirement grammars.
#include <string_view>
#include <vector>

namespace qv::manifest {

// The pieces between every "||", empty pieces included ("" gives one empty piece).
std::vector<std::string_view> split_alternatives(std::string_view text);
// Tokens separated by runs of Unicode White_Space; no empty tokens.
std::vector<std::string_view> split_white_space(std::string_view text);
// Exactly one of "<", "=", ">", "^", "~", "<=", ">=".
bool is_range_operator(std::string_view token);

}  // namespace qv::manifest
