#include "qv/commands/tray_actions.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "../support/stub_backend.hpp"

namespace qv::commands {
namespace {

class PlayBackend : public backend::testing::StubBackend {
 public:
  PlayBackend() : StubBackend(false) {}
  backend::AsyncResult<core::GameState> play(backend::PlayMode mode) override {
    modes.push_back(mode);
    if (mode == backend::PlayMode::modded) {
      co_return std::unexpected(backend::AppError{core::ErrorCode::NotSignedIn, "Sign in first.", std::nullopt});
    }
    if (game_running) {
      co_return std::unexpected(backend::AppError{core::ErrorCode::GameRunning, "GTA VI is already running.", std::nullopt});
    }
    co_return core::GameState{};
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
  AppState state{shell::StartupConfig{}, backend};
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
