#include "qv/gsd/channel.hpp"

#include <cstddef>
#include <utility>

namespace qv::gsd {

std::string_view channel_name(GsdChannel channel) {
  const auto index = static_cast<std::size_t>(channel);
  return index < kGsdChannelNames.size() ? kGsdChannelNames[index] : kGsdChannelNames[0];
}

json::Result<GsdChannel> gsd_channel_deserialize(json::Reader& reader) {
  auto index = reader.read_variant(kGsdChannelNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<GsdChannel>(*index);
}

json::Status read_json(json::Reader& reader, GsdChannel& out) {
  auto channel = gsd_channel_deserialize(reader);
  if (!channel) return std::unexpected(std::move(channel.error()));
  out = *channel;
  return {};
}

}  // namespace qv::gsd
