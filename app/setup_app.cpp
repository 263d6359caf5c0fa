#ifdef QV_WITH_WINDOW

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/backend.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/commands/backend_selection.hpp"
#include "qv/commands/desktop/window_events.hpp"
#include "qv/commands/page_commands.hpp"
#include "qv/commands/program/app_update_gate.hpp"
#include "qv/commands/startup_task.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/shell_core/process_start.hpp"
#include "shell_app.hpp"

namespace qv::app {

namespace {

constexpr std::string_view kSetupTarget = "qv_app";

// Every command the page can call, in the program's order.
commands::CommandTable command_table(ShellApp& app) {
  Desktop& desktop = *app.desktop;
  return commands::page_command_table(
      *app.state, {app.runtime, desktop.shell(), desktop.command_context(), [&desktop] { desktop.request_restart(); }});
}

// The window "main" as the context defines it, with the program's command handler
// (dispatch_command behind the gate) and its window-event hook.
std::unique_ptr<shell::MainWindow> make_main_window(ShellApp& app) {
  shell::MainWindowOptions options = shell::main_window_options(app.context);
  options.state_file = app.window_state_file;
  options.page_data_dir = app.state->config().data_dir / "webview";
  // The page's storage and cache, made here so that they are the user's alone as well.
  if (const auto ec = platform::create_private_folders(options.page_data_dir / "cache")) {
    platform::log_warn(kSetupTarget, "could not create the page's data folder", {{"error", ec.message()}});
  }
  options.current_deep_link = [&app] { return app.current_link; };
  options.automation = app.automation;
  options.on_window_event = [&state = *app.state](commands::WindowEventTarget& window, const commands::WindowEvent& event) {
    commands::on_main_window_event(state, window, event);
  };
  return shell::MainWindow::create(std::move(options), *app.dispatcher);
}

// What the start did in the data folder: the entries an earlier version left open to other users
// of this computer and that are the user's alone now, in one line, and those that could not be
// changed; or why the data folder is not used.
void log_data_folder_start(const ShellApp& app, const shell_core::StartupConfig& config) {
  if (config.data_dir_refusal) {
    platform::log_warn(kSetupTarget, "the data folder is not used", {{"reason", *config.data_dir_refusal}});
    return;
  }
  for (const auto& [path, error] : app.data_folder.not_made_private) {
    platform::log_warn(kSetupTarget, "could not make a file of the data folder private", {{"path", path}, {"error", error}});
  }
  std::string changed;
  for (const auto& entry : app.data_folder.made_private) changed += (changed.empty() ? "" : ", ") + entry;
  if (!changed.empty()) {
    platform::log_info(kSetupTarget, "other users of this computer could read the data folder; it is private now",
                       {{"folder", config.data_dir.string()}, {"changed", changed}});
  }
  if (platform::open_to_others(config.data_dir)) {
    platform::log_warn(kSetupTarget, "other users of this computer can open the data folder",
                       {{"folder", config.data_dir.string()}});
  }
}

}  // namespace

std::expected<void, std::string> setup_app(ShellApp& app, shell_core::StartupConfig config,
                                           const std::vector<std::string>& args) {
  // The start made the data folder already; one removed since then is made again here, and one that
  // can't be made stops the program before anything is logged or built.
  if (const auto ec = platform::create_private_folders(config.data_dir)) return std::unexpected(ec.message());
  platform::log_info(kSetupTarget, "starting Quorvel VI",
                     {{"version", config.app_version}, {"demo", config.demo}, {"api", config.api_base_url}});
  log_data_folder_start(app, config);

  // Every event leaves through this one sink; one the window refuses is logged and dropped.
  app.events = commands::emit_event_value(
      [window = app.event_window](std::string_view event, const std::string& payload) { return window->broadcast(event, payload); });
  // The backend of this run: the real one (in recovery mode when its library cannot be opened), or
  // the demo when the start-up configuration asks for it; both send their events to the one sink.
  auto backend = commands::create_backend(config, std::make_shared<commands::AppEventSink>(app.events, app.runtime));
  if (!backend) return std::unexpected(std::string("no backend could be built"));
  app.state = std::make_unique<commands::AppState>(std::move(config), backend);
  // The real backend's jobs and automatic deploys refuse while this version is below the
  // supported minimum that the update feed announced.
  if (auto real = std::dynamic_pointer_cast<backend::RealBackend>(backend)) {
    real->set_app_version_gate([gate = commands::gate_context(*app.state)] {
      return commands::require_supported_app_version(gate);
    });
  }

  // The window and its command handler: their commands hold AppState, so they come after it.
  app.desktop = std::make_unique<Desktop>(*app.state, app.runtime, app.events, app.deep_links, app.updater_pubkey,
                                          app.context.default_window_icon);
  app.dispatcher = std::make_unique<commands::Dispatcher>(command_table(app), app.runtime.executor());
  app.window = make_main_window(app);
  if (!app.window) return std::unexpected(std::string("the window could not be made"));
  app.desktop->attach(*app.window);
  app.event_window->attach(app.window.get());
  app.window->on_page_loaded([] { shell_core::on_main_page_load("main", shell_core::PageLoadPhase::finished); });

  // Once per run: the stored settings' window switches, then the backend's background work.
  platform::spawn_detached(app.runtime.executor(), "start-up", commands::start_backend_services(*app.state));

  if (auto tray = app.desktop->build_tray(); !tray) return std::unexpected(tray.error());

  // Links that arrive while the program runs come with second starts; a second start's arguments
  // reach nothing but the link intake.
  if (app.listener) {
    shell::MainWindow::watch_readable(app.listener->fd(), [&app] {
      auto handed = app.listener->accept_one();
      if (!handed) return;
      if (auto link = app.desktop->on_second_start(*handed)) app.current_link = std::move(link);
    });
  }
  app.desktop->take_start_links(args, app.current_link);
  app.desktop->start_update_checks();
  app.desktop->focus_main_window();
  return {};
}

}  // namespace qv::app
#endif
