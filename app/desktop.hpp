#pragma once
// The desktop around the window: dropped files become picks, close-to-tray, the tray with its
// notifications, "quorvel://" links from the command line and from second starts, the shell's
// commands and the program's own update loop and install (with the restart after it). Only in
// builds with the window.
#ifdef QV_WITH_WINDOW
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/commands/app_state.hpp"
#include "qv/commands/app_update.hpp"
#include "qv/commands/deep_link_intake.hpp"
#include "qv/commands/desktop_commands.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/tray_actions.hpp"
#include "qv/platform/async_sleep.hpp"
#include "qv/platform/runtime.hpp"
#include "qv/shell/desktop_shell_gtk.hpp"
#include "qv/shell/main_window.hpp"
#include "qv/shell_core/plugin_settings.hpp"
#include "qv/shell/tray.hpp"

namespace qv::app {

class Desktop {
 public:
  Desktop(commands::AppState& state, platform::Runtime& runtime, std::shared_ptr<commands::EventSink> events,
          shell_core::DeepLinkSettings deep_links, std::string updater_pubkey, std::optional<shell_context::RgbaImage> icon);
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Before the dispatcher is built: the desktop's commands.
  void add_commands(commands::CommandTable& table);
  // What the notification, dialog and window commands ask of the desktop.
  commands::DesktopShell& shell() { return shell_; }
  // Before the window is created: drops and close-to-tray.
  void configure_window(shell::MainWindowOptions& options);
  // Once the window exists, on the main thread before its loop runs: the tray, the start links,
  // the update loop, and the window brought forward. A tray that cannot be built is an error.
  std::expected<void, std::string> start(shell::MainWindow& window, const std::vector<std::string>& args,
                                         const std::optional<std::string>& current_link);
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
  void detach_window() { shell_.attach(nullptr); }
  // The running program's file, which an update replaces.
  const std::filesystem::path& program_path() const { return program_; }

 private:
  commands::DeepLinkIntake intake() const;
  commands::TrayHost tray_host() const;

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
  std::atomic<bool> restart_{false};
};

}  // namespace qv::app
#endif
