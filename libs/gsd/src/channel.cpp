#include "qv/gsd/channel.hpp"

namespace qv::gsd {

std::string_view channel_name(GsdChannel channel) {
  switch (channel) {
    case GsdChannel::Stable: return "stable";
    case GsdChannel::Beta: return "beta";
    case GsdChannel::Internal: return "internal";
  }
  return "stable";
}

std::optional<GsdChannel> parse_channel(std::string_view name) {
  if (name == "stable") return GsdChannel::Stable;
  if (name == "beta") return GsdChannel::Beta;
  if (name == "internal") return GsdChannel::Internal;
  return std::nullopt;
}

}  // namespace qv::gsd
