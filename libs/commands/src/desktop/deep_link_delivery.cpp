#include "qv/commands/desktop/deep_link_delivery.hpp"

namespace qv::commands {

bool deliver_deep_link(AppState& state, const UiEvents& events, const DeepLink& link) {
  if (!state.queue_deep_link(link)) return false;
  events.emit_deep_link(link);
  return true;
}

}  // namespace qv::commands
