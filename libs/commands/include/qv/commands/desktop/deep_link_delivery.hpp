#pragma once
// How a parsed link reaches the page: kept in the application state until the page has asked for
// the pending links, sent as "deeplink://received" once it has.
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/deep_link.hpp"
#include "qv/commands/ui_events.hpp"

namespace qv::commands {

// Queues the link or, after the page's first ask, emits it; true when emitted. The choice is made
// under the state's deep-link lock and the event leaves after that lock is released, so a slow or
// failing page never holds up the queue, and emitting never fails towards the caller.
bool deliver_deep_link(AppState& state, const UiEvents& events, const DeepLink& link);

}  // namespace qv::commands
