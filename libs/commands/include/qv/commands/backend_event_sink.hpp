#pragma once
// The real backend's events, written by the command layer's event writers and sent through the
// shell's sink.
#include <memory>

#include "qv/backend/jobs/ui_event_sink.hpp"
#include "qv/commands/ui_events.hpp"

namespace qv::commands {

std::shared_ptr<backend::UiEventSink> backend_event_sink(std::shared_ptr<EventSink> sink);

}  // namespace qv::commands
