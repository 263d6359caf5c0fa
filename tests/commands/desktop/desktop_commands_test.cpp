#include "qv/commands/desktop/desktop_commands.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <optional>

#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {
namespace {

std::string labels_args(const backend::TrayLabels& l) {
  json::JsonValue v = json::Object{{"open", l.open},       {"playModded", l.play_modded}, {"playClean", l.play_clean},
                               {"restoreVanilla", l.restore_vanilla}, {"quit", l.quit}, {"playing", l.playing},
                               {"signInToPlay", l.sign_in_to_play}, {"restoring", l.restoring}};
  return R"({"labels": )" + json::to_compact(v) + "}";
}

struct DesktopCommandsFixture : ::testing::Test {
  shell_core::StartupConfig config = [] {
    shell_core::StartupConfig c;
    c.app_version = "0.2.12";
    c.demo = true;
    return c;
  }();
  AppState state{config, nullptr};
  AppUpdater updater{state, AppUpdaterOptions{}};
  std::vector<backend::TrayLabels> applied;
  std::optional<std::string> menu_refusal;  // what the menu layer answers, when it refuses
  bool has_tray = true;
  DesktopCommandContext context{state, updater,
                                [this](const backend::TrayLabels& l, std::function<void(std::expected<void, std::string>)> done) {
                                  if (!has_tray) return;  // no menu: `done` goes uncalled
                                  applied.push_back(l);
                                  if (menu_refusal) {
                                    done(std::unexpected(*menu_refusal));
                                  } else {
                                    done({});
                                  }
                                }};
  CommandTable table;
  asio::io_context io;
  void SetUp() override { add_desktop_commands(table, context); }

  std::expected<CommandResult, ArgsError> call(std::string_view name, std::string_view args = "{}") {
    const auto* entry = table.find(name);
    if (entry == nullptr) return std::unexpected(ArgsError{"no such command"});
    CallArgs parsed = *json::parse(args);
    if (const auto* body = std::get_if<CommandBody>(entry)) return (*body)(CommandInput{ArgReader(name, parsed), nullptr});
    std::optional<std::expected<CommandResult, ArgsError>> outcome;
    platform::spawn(io.get_executor(), std::get<AsyncCommandBody>(*entry)(CommandInput{ArgReader(name, parsed), nullptr}),
                    [&](std::exception_ptr, std::expected<CommandResult, ArgsError> r) { outcome = std::move(r); });
    io.run();
    io.restart();
    if (!outcome) return std::unexpected(ArgsError{"no answer"});
    return std::move(*outcome);
  }
};

TEST_F(DesktopCommandsFixture, TrayLabelsAreValidatedStoredAndApplied) {
  auto labels = backend::default_tray_labels();
  labels.open = " \t ";
  auto blank = call("tray_set_labels", labels_args(labels));
  ASSERT_TRUE(blank && !*blank);
  EXPECT_EQ(blank->error().code, core_types::ErrorCode::Validation);
  EXPECT_EQ(blank->error().message, "The tray text `open` is empty.");
  EXPECT_EQ(state.tray_labels(), backend::default_tray_labels());
  EXPECT_TRUE(applied.empty());

  labels.open = "Öffnen";
  labels.quit = "Speichern & beenden";
  auto ok = call("tray_set_labels", labels_args(labels));
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ(state.tray_labels().quit, "Speichern & beenden");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].open, "Öffnen");
  EXPECT_FALSE(call("tray_set_labels", "{}"));  // the argument is required

  // The menu layer refuses a text: INTERNAL with its words; the texts stay stored all the same.
  menu_refusal = "the tray menu has no item tray-quit";
  labels.quit = "Quit now";
  auto refused = call("tray_set_labels", labels_args(labels));
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error().code, core_types::ErrorCode::Internal);
  EXPECT_EQ(refused->error().message, "the tray menu has no item tray-quit");
  EXPECT_FALSE(refused->error().details);
  EXPECT_EQ(state.tray_labels().quit, "Quit now");

  // Without a tray the texts are only stored.
  has_tray = false;
  labels.quit = "Quit later";
  auto stored = call("tray_set_labels", labels_args(labels));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(state.tray_labels().quit, "Quit later");
  EXPECT_EQ(applied.size(), 2u);
}

TEST_F(DesktopCommandsFixture, UpdateCommandsInDemoMode) {
  auto check = call("app_update_check");
  ASSERT_TRUE(check && *check);
  EXPECT_EQ((**check).to_text(), R"({"version":"1.4.0","notes":"- Improved mod installation and validation\n)"
            R"(- Added mod profiles and quick switching\n- Updated compatibility checks\n)"
            R"(- General performance and stability improvements","critical":false,"forced":false})");
  auto install = call("app_update_install");
  ASSERT_TRUE(install && !*install);
  EXPECT_EQ(install->error().code, core_types::ErrorCode::Conflict);
  auto pending = call("deeplink_pending");
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((**pending).to_text(), "[]");
  EXPECT_EQ(app_update_check_reply(std::nullopt), "null");
}

}  // namespace
}  // namespace qv::commands
