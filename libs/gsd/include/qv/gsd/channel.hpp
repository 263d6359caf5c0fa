#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qv/platform/json/reader.hpp"

namespace qv::gsd {

// The release channel of a definition.
enum class GsdChannel : std::uint8_t { Stable, Beta, Internal };

// "stable", "beta", "internal": the text used in JSON, query parameters, file names and messages.
inline constexpr std::array<std::string_view, 3> kGsdChannelNames{"stable", "beta", "internal"};
std::string_view channel_name(GsdChannel channel);

// A channel where it stands in a larger JSON document: its name, or an object whose one member is
// the name holding null; any other name is the reader's unknown-variant error listing the three.
// (A function of its own, as an enumeration has no members.)
json::Result<GsdChannel> gsd_channel_deserialize(json::Reader& reader);
// Every record that holds a channel reads it through gsd_channel_deserialize; null or a missing
// member give none where the member is optional.
json::Status read_json(json::Reader& reader, GsdChannel& out);

}  // namespace qv::gsd
