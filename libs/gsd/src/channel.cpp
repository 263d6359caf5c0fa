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

}  // namespace qv::gsd
