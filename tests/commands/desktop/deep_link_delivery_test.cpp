#include "qv/commands/desktop/deep_link_delivery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {
namespace {

DeepLink mod_link(std::string slug) { return DeepLink{ModLink{"ab", std::move(slug), LinkSource::web, std::nullopt}}; }

// A sink that, while an event is leaving, uses both locks of the state from another thread: the
// tray texts (read and replace) and the deep-link queue (queue and take). An emitter that held
// either lock across the emit would keep that thread waiting.
class LockProbeSink final : public EventSink {
 public:
  explicit LockProbeSink(AppState& state) : state_(state) {}
  void emit(std::string_view event, json::JsonValue payload) override {
    events.emplace_back(std::string(event), json::to_compact(payload));
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread other([&] {
      auto labels = state_.tray_labels();
      state_.set_tray_labels(labels);
      state_.queue_deep_link(mod_link("other"));
      state_.take_pending_deep_links();
      done.set_value();
    });
    locks_free.push_back(finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    other.join();
  }
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<bool> locks_free;

 private:
  AppState& state_;
};

TEST(DeepLinkDelivery, QueuedUntilThePageAsksThenEmittedWithoutHoldingALock) {
  AppState state({}, nullptr);
  auto sink = std::make_shared<LockProbeSink>(state);
  UiEvents events(sink);

  EXPECT_FALSE(deliver_deep_link(state, events, mod_link("one")));
  EXPECT_TRUE(sink->events.empty());
  EXPECT_EQ(state.deeplink_pending(), R"([{"kind":"mod","owner":"ab","slug":"one","src":"web"}])");

  EXPECT_TRUE(deliver_deep_link(state, events, mod_link("two")));
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].first, "deeplink://received");
  EXPECT_EQ(sink->events[0].second, R"({"kind":"mod","owner":"ab","slug":"two","src":"web"})");
  EXPECT_EQ(sink->locks_free, std::vector<bool>{true});
}

TEST(DeepLinkDelivery, AFailingBroadcastNeverReachesTheCaller) {
  AppState state({}, nullptr);
  state.deeplink_pending();
  platform::LogCapture capture;
  int calls = 0;
  for (auto broadcast : std::vector<EventBroadcast>{
           [&](std::string_view, const std::string&) -> std::expected<void, std::string> {
             ++calls;
             return std::unexpected("the web view is gone");
           },
           [&](std::string_view, const std::string&) -> std::expected<void, std::string> {
             ++calls;
             throw std::runtime_error("broken pipe");
           },
       }) {
    UiEvents events(emit_event_value(broadcast));
    EXPECT_TRUE(deliver_deep_link(state, events, mod_link("x")));
  }
  EXPECT_EQ(calls, 2);
  auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    EXPECT_EQ(r.message, "failed to emit event");
    EXPECT_EQ(r.target, "qv_app::events");
    EXPECT_EQ(*r.field("event"), "deeplink://received");
  }
  // The state is still usable: nothing was left locked.
  EXPECT_EQ(state.deeplink_pending(), "[]");
}

}  // namespace
}  // namespace qv::commands
