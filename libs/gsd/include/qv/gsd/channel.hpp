#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::gsd {

// The release channel of a definition.
enum class GsdChannel : std::uint8_t { Stable, Beta, Internal };

// "stable", "beta", "internal": the text used in JSON, query parameters, file names and messages.
std::string_view channel_name(GsdChannel channel);

}  // namespace qv::gsd
