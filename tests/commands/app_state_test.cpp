#include "qv/commands/app_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "qv/backend/settings/settings.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {
namespace {

DeepLink collection(int n) { return DeepLink{CollectionLink{"c" + std::to_string(n), std::nullopt}}; }

std::vector<std::string> ids(const std::vector<DeepLink>& links) {
  std::vector<std::string> out;
  for (const auto& l : links) out.push_back(std::get<CollectionLink>(l.link).id);
  return out;
}

TEST(AppState, QueueKeepsTheNewestEightUntilThePageAsks) {
  AppState state({}, nullptr);
  for (int i = 1; i <= 9; ++i) EXPECT_FALSE(state.queue_deep_link(collection(i)));
  EXPECT_EQ(ids(state.take_pending_deep_links()),
            (std::vector<std::string>{"c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"}));

  // Once the page has asked, links go to it directly and the queue stays empty.
  EXPECT_TRUE(state.queue_deep_link(collection(10)));
  EXPECT_EQ(state.deeplink_pending(), "[]");
}

TEST(AppState, FirstAskWithNothingQueuedStillMarksThePageReady) {
  AppState state({}, nullptr);
  EXPECT_EQ(state.deeplink_pending(), "[]");
  EXPECT_TRUE(state.queue_deep_link(collection(1)));
}

TEST(AppState, PendingReplyIsTheLinksJsonOldestFirst) {
  AppState state({}, nullptr);
  state.queue_deep_link(collection(1));
  state.queue_deep_link(DeepLink{ModLink{"ab", "cd", LinkSource::web, DeepLinkAction::rate}});
  EXPECT_EQ(state.deeplink_pending(),
            R"([{"kind":"collection","id":"c1","src":null},)"
            R"({"kind":"mod","owner":"ab","slug":"cd","src":"web","action":"rate"}])");
}

// Links racing the page's first ask: each one is either in an answer or answered "emit", never
// lost and never both.
TEST(AppState, NoLinkFallsBetweenQueueAndDirectEmit) {
  for (int round = 0; round < 20; ++round) {
    AppState state({}, nullptr);
    std::vector<bool> emitted(200, false);
    std::thread sender([&] {
      for (int i = 0; i < 200; ++i) emitted[static_cast<std::size_t>(i)] = state.queue_deep_link(collection(i));
    });
    std::vector<DeepLink> taken = state.take_pending_deep_links();
    sender.join();
    auto later = state.take_pending_deep_links();
    EXPECT_TRUE(later.empty());
    std::size_t queued_after_drop = 0;
    for (bool e : emitted) queued_after_drop += e ? 0 : 1;
    // Every link not emitted was queued; the queue kept at most the newest eight of them.
    EXPECT_EQ(taken.size(), std::min<std::size_t>(queued_after_drop, AppState::kMaxPendingDeepLinks));
    // Emitted links come after every queued one.
    bool seen_emit = false;
    for (bool e : emitted) {
      if (e) seen_emit = true;
      else EXPECT_FALSE(seen_emit);
    }
  }
}

TEST(AppState, FlagsStartClosedToTrayOffAndNotificationsOnThenFollowSettings) {
  AppState state({}, nullptr);
  EXPECT_FALSE(state.close_to_tray());
  EXPECT_TRUE(state.os_notifications());
  backend::Settings settings;
  settings.close_to_tray = true;
  settings.os_notifications = false;
  state.apply_settings_flags(settings);
  EXPECT_TRUE(state.close_to_tray());
  EXPECT_FALSE(state.os_notifications());
}

TEST(AppState, TrayLabelsStartAtTheDefaultsAndAreReplacedWhole) {
  AppState state({}, nullptr);
  EXPECT_EQ(state.tray_labels(), backend::default_tray_labels());
  auto labels = backend::default_tray_labels();
  labels.quit = "Beenden";
  state.set_tray_labels(labels);
  EXPECT_EQ(state.tray_labels().quit, "Beenden");
}

TEST(AppState, KeepsTheConfigurationAndBackendHandle) {
  shell_core::StartupConfig config;
  config.app_version = "1.2.3";
  config.demo = true;
  AppState state(config, nullptr);
  EXPECT_EQ(state.config().app_version, "1.2.3");
  EXPECT_TRUE(state.config().demo);
  EXPECT_EQ(state.backend(), nullptr);
}

}  // namespace
}  // namespace qv::commands

#include "../support/stub_backend.hpp"
#include "qv/backend/app_info.hpp"

namespace qv::commands {
namespace {

TEST(AppState, ProgramFactsComeFromTheConfigurationAndTheBackend) {
  shell_core::StartupConfig config;
  config.app_version = "1.0.0";
  config.api_base_url = "http://127.0.0.1:8787";
  config.data_dir = "/data/Quorvel/demo";
  config.demo = true;
  AppState state(config, std::make_shared<backend::testing::StubBackend>(true, backend::demo_feature_flags()));
  const auto info = backend::build_app_info(state.config(), *state.backend(),
                                            [](std::string_view) { return std::optional<std::string>(); });
  EXPECT_EQ(info.version, "1.0.0");
  EXPECT_TRUE(info.demo);
  EXPECT_EQ(info.data_dir, "/data/Quorvel/demo");
  EXPECT_EQ(info.site_origin, "http://localhost:3000");
  EXPECT_EQ(info.flags, backend::demo_feature_flags());
}

}  // namespace
}  // namespace qv::commands
