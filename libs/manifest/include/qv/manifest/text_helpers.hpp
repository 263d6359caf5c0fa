#pragma once
#include <string>
#include <string_view>

namespace qv::manifest {

// Longest a manifest value may be when quoted in a message, in Unicode scalar values.
inline constexpr std::size_t kMessageValueChars = 80;

// The text unchanged when it has at most 80 scalar values, else its first 80 followed by "…".
std::string truncate_for_message(std::string_view text);

}  // namespace qv::manifest
