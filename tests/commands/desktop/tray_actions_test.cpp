#include "qv/commands/desktop/tray_actions.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "../../support/stub_backend.hpp"
#include "fake_desktop_shell.hpp"
#include "qv/commands/desktop/desktop_commands.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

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
  testing::FakeDesktopShell desktop;
  TrayHost host{&state, &desktop, io.get_executor()};
  void click(std::string_view id) {
    on_tray_menu_event(host, id);
    io.run();
    io.restart();
  }
  int focused() {
    std::lock_guard lock(desktop.mutex);
    return desktop.focuses;
  }
  std::vector<std::string> notices() {
    std::lock_guard lock(desktop.mutex);
    std::vector<std::string> bodies;
    for (const auto& [title, body] : desktop.notifications) {
      EXPECT_EQ(title, "Quorvel VI");
      bodies.push_back(body.value_or("<none>"));
    }
    return bodies;
  }
};

TEST_F(TrayFixture, PlayOutcomesBecomeNotificationsInThePagesLanguage) {
  auto labels = backend::default_tray_labels();
  labels.sign_in_to_play = "Melde dich an, um zu spielen.";
  state.set_tray_labels(labels);

  click(tray_id::play);
  EXPECT_EQ(focused(), 1);  // signed out: the window comes forward
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0], "Melde dich an, um zu spielen.");

  click(tray_id::play_clean);
  EXPECT_EQ(focused(), 1);
  ASSERT_EQ(notices().size(), 2u);
  EXPECT_EQ(notices()[1], "GTA VI is already running.");

  backend->game_running = false;
  click(tray_id::play_clean);
  EXPECT_EQ(notices().back(), labels.playing);
  EXPECT_EQ(backend->modes, (std::vector<backend::PlayMode>{backend::PlayMode::modded, backend::PlayMode::clean,
                                                             backend::PlayMode::clean}));
  click(tray_id::restore);
  EXPECT_EQ(notices().back(), labels.restoring);

  // A notification the desktop refuses is logged and dropped.
  platform::LogCapture log;
  {
    std::lock_guard lock(desktop.mutex);
    desktop.notification_refusal = "no notification server";
  }
  click(tray_id::restore);
  EXPECT_TRUE(log.has_message("notification failed"));
  ASSERT_NE(log.records().back().field("error"), nullptr);
  EXPECT_EQ(*log.records().back().field("error"), "no notification server");
}

TEST_F(TrayFixture, OpenQuitAndUnknownItems) {
  click(tray_id::open);
  EXPECT_EQ(focused(), 1);
  click("tray-something");
  click("");
  EXPECT_EQ(focused(), 1);
  EXPECT_TRUE(desktop.exits.empty());
  EXPECT_TRUE(notices().empty());
  click(tray_id::quit);
  EXPECT_EQ(desktop.exits, std::vector<int>{0});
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
  DesktopCommandContext context{state, updater,
                                [&](const backend::TrayLabels& l, std::function<void(std::expected<void, std::string>)> done) {
                                  menus.push_back(l);
                                  done({});
                                }};
  CommandTable table;
  add_desktop_commands(table, context);
  const auto set_labels = [&](const backend::TrayLabels& l) {
    json::JsonValue labels = json::Object{{"open", l.open},         {"playModded", l.play_modded},
                                      {"playClean", l.play_clean}, {"restoreVanilla", l.restore_vanilla},
                                      {"quit", l.quit},         {"playing", l.playing},
                                      {"signInToPlay", l.sign_in_to_play}, {"restoring", l.restoring}};
    CallArgs args = json::JsonValue(json::Object{{"labels", std::move(labels)}});
    const auto& body = std::get<AsyncCommandBody>(*table.find("tray_set_labels"));
    std::optional<std::expected<CommandResult, ArgsError>> outcome;
    platform::spawn(io.get_executor(), body(CommandInput{ArgReader("tray_set_labels", args), nullptr}),
                    [&](std::exception_ptr, std::expected<CommandResult, ArgsError> r) { outcome = std::move(r); });
    io.run();
    io.restart();
    return std::move(outcome.value());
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
  EXPECT_EQ(notices().back(), "Das Spiel wird vorbereitet…");
}

}  // namespace
}  // namespace qv::commands
