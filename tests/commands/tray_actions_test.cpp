#include "qv/commands/tray_actions.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "../support/stub_backend.hpp"
#include "qv/commands/desktop_commands.hpp"

namespace qv::commands {
namespace {

class PlayBackend : public backend::testing::StubBackend {
 public:
  PlayBackend() : StubBackend(false) {}
  backend::AsyncResult<backend::GameState> play(backend::PlayMode mode) override {
    modes.push_back(mode);
    if (mode == backend::PlayMode::modded) {
      co_return std::unexpected(backend::AppError{core_types::ErrorCode::NotSignedIn, "Sign in first.", std::nullopt});
    }
    if (game_running) {
      co_return std::unexpected(backend::AppError{core_types::ErrorCode::GameRunning, "GTA VI is already running.", std::nullopt});
    }
    co_return backend::GameState{};
  }
  backend::AsyncResult<backend::JobStarted> restore_vanilla() override {
    co_return backend::JobStarted{};
  }
  std::vector<backend::PlayMode> modes;
  bool game_running = true;
};

struct TrayFixture : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<PlayBackend> backend = std::make_shared<PlayBackend>();
  AppState state{shell_core::StartupConfig{}, backend};
  int focused = 0;
  int quits = 0;
  std::vector<std::string> notices;
  TrayHost host{&state, [this] { ++focused; }, [this](const std::string& body) { notices.push_back(body); },
                [this] { ++quits; }, io.get_executor()};
  void click(std::string_view id) {
    on_tray_menu_event(host, id);
    io.run();
    io.restart();
  }
};

TEST_F(TrayFixture, PlayOutcomesBecomeNotificationsInThePagesLanguage) {
  auto labels = backend::default_tray_labels();
  labels.sign_in_to_play = "Melde dich an, um zu spielen.";
  state.set_tray_labels(labels);

  click(tray_id::play);
  EXPECT_EQ(focused, 1);  // signed out: the window comes forward
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "Melde dich an, um zu spielen.");

  click(tray_id::play_clean);
  EXPECT_EQ(focused, 1);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], "GTA VI is already running.");

  backend->game_running = false;
  click(tray_id::play_clean);
  EXPECT_EQ(notices.back(), labels.playing);
  EXPECT_EQ(backend->modes, (std::vector<backend::PlayMode>{backend::PlayMode::modded, backend::PlayMode::clean,
                                                             backend::PlayMode::clean}));
  click(tray_id::restore);
  EXPECT_EQ(notices.back(), labels.restoring);
}

TEST_F(TrayFixture, OpenQuitAndUnknownItems) {
  click(tray_id::open);
  EXPECT_EQ(focused, 1);
  click("tray-something");
  click("");
  EXPECT_EQ(focused, 1);
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(notices.empty());
  click(tray_id::quit);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(tray_menu_text("Save & quit_now"), "Save & quit_now");
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

// The page's texts through `tray_set_labels`: checked whole before anything changes, clipped,
// applied to the menu, and read by the tray's next action.
TEST_F(TrayFixture, TheLabelsCommandFeedsTheMenuAndTheNextPlay) {
  AppUpdater updater{state, AppUpdaterOptions{}};
  std::vector<backend::TrayLabels> menus;
  DesktopCommandContext context{state, updater, [&](const backend::TrayLabels& l) { menus.push_back(l); }};
  CommandTable table;
  add_desktop_commands(table, context);
  const auto set_labels = [&](const backend::TrayLabels& l) {
    json::Value labels = json::Object{{"open", l.open},         {"playModded", l.play_modded},
                                      {"playClean", l.play_clean}, {"restoreVanilla", l.restore_vanilla},
                                      {"quit", l.quit},         {"playing", l.playing},
                                      {"signInToPlay", l.sign_in_to_play}, {"restoring", l.restoring}};
    CallArgs args = json::Value(json::Object{{"labels", std::move(labels)}});
    const auto& body = std::get<CommandBody>(*table.find("tray_set_labels"));
    return body(CommandInput{ArgReader("tray_set_labels", args), nullptr});
  };

  auto labels = backend::default_tray_labels();
  labels.open = std::string(65, 'o');
  labels.playing = "Das Spiel  wird\tvorbereitet…";
  labels.quit = "  \u3000 ";
  auto blank = set_labels(labels);
  ASSERT_TRUE(blank && !*blank);
  EXPECT_EQ(blank->error().message, "The tray text `quit` is empty.");
  EXPECT_EQ(state.tray_labels(), backend::default_tray_labels());
  EXPECT_TRUE(menus.empty());

  labels.quit = "Beenden";
  auto ok = set_labels(labels);
  ASSERT_TRUE(ok && *ok);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].open, std::string(63, 'o') + "…");
  EXPECT_EQ(menus[0].quit, "Beenden");

  backend->game_running = false;
  click(tray_id::play_clean);
  EXPECT_EQ(notices.back(), "Das Spiel wird vorbereitet…");
}

}  // namespace
}  // namespace qv::commands
