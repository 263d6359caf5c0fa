#include "qv/commands/desktop/window_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "qv/backend/settings/settings.hpp"

namespace qv::commands {
namespace {

struct RecordingWindow final : WindowEventTarget {
  std::string name = "main";
  bool hide_fails = false;
  bool prevented = false;
  int hidden = 0;
  std::string_view label() const override { return name; }
  void prevent_close() override { prevented = true; }
  std::expected<void, std::string> hide() override {
    ++hidden;
    if (hide_fails) return std::unexpected(std::string("the window is gone"));
    return {};
  }
};

TEST(MainWindowEvent, CloseRequestsFollowCloseToTrayOnTheMainWindowOnly) {
  struct Case {
    std::string label;
    bool close_to_tray;
    bool hide_fails;
    bool prevented;
    int hidden;
  };
  const Case cases[] = {
      {"main", true, false, true, 1},    // hidden; the program goes on in the tray
      {"main", true, true, true, 1},     // hiding failed: dropped, the close still prevented
      {"main", false, false, false, 0},  // the close goes ahead: the program ends
      {"other", true, false, false, 0},  // not the window "main": nothing
  };
  for (const auto& c : cases) {
    AppState state({}, nullptr);
    backend::Settings settings;
    settings.close_to_tray = c.close_to_tray;
    state.apply_settings_flags(settings);
    RecordingWindow window;
    window.name = c.label;
    window.hide_fails = c.hide_fails;
    on_main_window_event(state, window, CloseRequested{});
    EXPECT_EQ(window.prevented, c.prevented) << c.label << " " << c.close_to_tray;
    EXPECT_EQ(window.hidden, c.hidden) << c.label << " " << c.close_to_tray;
  }
}

TEST(MainWindowEvent, DroppedPathsBecomePicksOfTheMainWindowOnly) {
  auto now = std::chrono::steady_clock::now();
  PickedPaths picks([&] { return now; });
  AppState state({}, nullptr);
  RecordingWindow main;
  on_main_window_event(state, main, FilesDropped{{"/home/u/a.zip", "/home/u/Mods", "/home/u/b.qorv"}}, picks);
  for (const char* path : {"/home/u/a.zip", "/home/u/Mods", "/home/u/b.qorv"}) EXPECT_TRUE(picks.is_picked_path(path));
  EXPECT_FALSE(main.prevented);

  RecordingWindow other;
  other.name = "main2";
  on_main_window_event(state, other, FilesDropped{{"/home/u/c.zip"}}, picks);
  EXPECT_FALSE(picks.is_picked_path("/home/u/c.zip"));
  now += std::chrono::seconds(900);
  EXPECT_FALSE(picks.is_picked_path("/home/u/a.zip"));
}

}  // namespace
}  // namespace qv::commands
