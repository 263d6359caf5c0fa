// The real backend's event hub through the command layer's writers: what the page receives.
#include "qv/commands/backend_event_sink.hpp"

#include <gtest/gtest.h>

#include "qv/backend/jobs/ui_event_hub.hpp"

namespace qv::commands {
namespace {

TEST(BackendEventSink, CoreEventsReachThePageAsItsEvents) {
  std::vector<std::string> sent;
  auto sink = emit_event_value([&](std::string_view event, const std::string& text) {
    sent.push_back(std::string(event) + " " + text);
    return std::expected<void, std::string>{};
  });
  backend::UiEventHub hub(backend_event_sink(sink));
  hub.forward_core_event(core::LibraryChanged{"i1", std::nullopt});
  hub.forward_core_event(core::ModsChanged{"i1", {manifest::RefParts{"alice", "cars"}}});
  hub.forward_core_event(core::AuthChanged{core::session_state::SignedOut{}});
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"(library://changed {"installId":"i1","refs":[]})",
                      R"(library://changed {"installId":"i1","refs":["alice/cars"]})",
                      R"(auth://state {"state":"signedOut"})",
                  }));
}

}  // namespace
}  // namespace qv::commands
