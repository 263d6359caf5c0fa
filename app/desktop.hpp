#pragma once
// The desktop around the window: the tray with its notifications, "quorvel://" links from the
// command line and from second starts, the shell's commands and the program's own update loop and
// install (with the restart after it). Only in builds with the window.
#ifdef QV_WITH_WINDOW
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/deep_link_intake.hpp"
#include "qv/commands/desktop/desktop_commands.hpp"
#include "qv/commands/desktop/tray_actions.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/program/app_update.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/shell/desktop_shell_gtk.hpp"
#include "qv/shell/main_window.hpp"
#include "qv/shell/tray.hpp"
#include "qv/shell_core/plugin_settings.hpp"

namespace qv::app {

class Desktop {
 public:
  Desktop(commands::AppState& state, platform::Runtime& runtime, std::shared_ptr<commands::EventSink> events,
          shell_core::DeepLinkSettings deep_links, std::string updater_pubkey, std::optional<shell_context::RgbaImage> icon);
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // What the desktop's own commands work with, for the page's command table.
  commands::DesktopCommandContext& command_context() { return *command_context_; }
  // What the notification, dialog and window commands ask of the desktop.
  commands::DesktopShell& shell() { return shell_; }
  // Once the window exists (main thread): the window the desktop works with.
  void attach(shell::MainWindow& window);

  // The steps of the set-up, on the main thread before the loop runs, in this order: the tray with
  // its five menu items (TrayMenuItems), their texts applied once more (an error when the tray
  // cannot be built); the start links; the program's update loop.
  std::expected<void, std::string> build_tray();
  void take_start_links(const std::vector<std::string>& args, const std::optional<std::string>& current_link);
  void start_update_checks();
  // Brings the window "main" forward (unminimised, shown, focused); nothing without one.
  void focus_main_window() { shell_.focus_main_window(); }

  // A second start's command line (main thread); the link it handed over, if any.
  std::optional<std::string> on_second_start(const std::vector<std::string>& args);
  // Whether an installed update or a library reset asked for the program to start again once the
  // loop has ended.
  bool restart_requested() const { return restart_.load(); }
  // Ends the window's loop so that the program starts again; returns at once.
  void request_restart();
  // The update's step before the program ends: the window closes and the program starts again.
  void updater_before_exit();
  // After the loop ended: the window is going.
  void detach_window() {
    shell_.attach(nullptr);
    window_ = nullptr;
  }
  // The running program's file, which an update replaces.
  const std::filesystem::path& program_path() const { return program_; }

 private:
  commands::DeepLinkIntake intake();
  commands::TrayHost tray_host();

  commands::AppState& state_;
  platform::Runtime& runtime_;
  commands::UiEvents events_;
  shell_core::DeepLinkSettings deep_links_;
  std::optional<shell_context::RgbaImage> icon_;
  std::filesystem::path program_;
  std::unique_ptr<commands::AppUpdater> updater_;
  std::unique_ptr<commands::DesktopCommandContext> command_context_;
  platform::TimerSleeper sleeper_;
  shell::MainWindow* window_ = nullptr;
  shell::GtkDesktopShell shell_;
  std::unique_ptr<shell::Tray> tray_;
  // The tray's menu items once the tray is built (main thread).
  const shell::TrayMenuItems* tray_menu_items_ = nullptr;
  std::atomic<bool> restart_{false};
};

}  // namespace qv::app
#endif
