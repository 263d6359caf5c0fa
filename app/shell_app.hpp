#pragma once
// What the running program holds while its window's loop runs: made by app_main from the context
// and the start-up steps before the loop, filled by setup_app, and let go once the loop has ended.
// Only in builds with the window.
#ifdef QV_WITH_WINDOW
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/ui_events.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/shell/main_window.hpp"
#include "qv/shell_context/app_context.hpp"
#include "qv/shell_core/data_folder_start.hpp"
#include "qv/shell_core/plugin_settings.hpp"
#include "qv/shell_core/single_instance.hpp"

namespace qv::app {

// The window the page's events go to, once it exists; earlier ones have no page to reach and are
// lost without a word.
class EventWindow {
 public:
  void attach(shell::MainWindow* window) { window_.store(window); }
  std::expected<void, std::string> broadcast(std::string_view event, const std::string& payload) const {
    if (auto* window = window_.load()) return window->broadcast(event, payload);
    return {};
  }

 private:
  std::atomic<shell::MainWindow*> window_{nullptr};
};

struct ShellApp {
  ShellApp(const shell_context::AppContext& context, shell_core::DeepLinkSettings deep_links, std::string updater_pubkey)
      : context(context), deep_links(std::move(deep_links)), updater_pubkey(std::move(updater_pubkey)) {}
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // Set before setup_app runs.
  const shell_context::AppContext& context;
  shell_core::DeepLinkSettings deep_links;
  std::string updater_pubkey;
  // Where second starts hand their command line over; none when they cannot reach this program.
  std::optional<shell_core::InstanceListener> listener;
  // The program's current link: the one it was started with, then each one a second start hands over.
  std::optional<std::string> current_link;
  std::filesystem::path window_state_file;  // empty: the window's state is not kept
  bool automation = false;
  // What the start did in the data folder, for the log.
  shell_core::DataFolderStart data_folder;

  // Made by setup_app, in this order; the window goes first when the program ends.
  platform::Runtime runtime;
  std::shared_ptr<EventWindow> event_window = std::make_shared<EventWindow>();
  std::shared_ptr<commands::EventSink> events;
  std::unique_ptr<commands::AppState> state;  // the one shared state
  std::unique_ptr<Desktop> desktop;
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::unique_ptr<shell::MainWindow> window;
};

// The set-up of the running program, once, on the main thread before the window's loop runs: the
// start-up record written with what the start did in the data folder, the backend chosen, AppState built, the window
// with its command handler and window-event hook made, the start-up task started, the tray built,
// the start links taken in and the listener of second starts registered, the program's update loop
// started and the window brought forward. An error stops the program ("Failed to setup app: ...").
std::expected<void, std::string> setup_app(ShellApp& app, shell_core::StartupConfig config,
                                           const std::vector<std::string>& args);

}  // namespace qv::app
#endif

namespace qv::app {

// The program's main function: the start before the window, setup_app, the window's loop until
// the program ends, and the restart an installed update or a library reset asked for. The exit
// code of the process.
int app_main(int argc, char** argv);

}  // namespace qv::app
