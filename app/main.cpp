// The program: settles the start-up configuration, hands a second start over to the running
// program, sets up logging and runs the window with the embedded web interface.
#include <asio/detached.hpp>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <source_location>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "qv/backend/backend.hpp"
#include "qv/backend/backend_selection.hpp"
#include "qv/backend/real_backend.hpp"
#include "qv/backend/real_backend_start.hpp"
#include "qv/commands/account_commands.hpp"
#include "qv/commands/app_commands.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/app_update_gate.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/deploy_commands.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/game_commands.hpp"
#include "qv/commands/install_commands.hpp"
#include "qv/commands/library_commands.hpp"
#include "qv/commands/maintenance_commands.hpp"
#include "qv/commands/notification_commands.hpp"
#include "qv/commands/launch_setup_commands.hpp"
#include "qv/commands/profile_commands.hpp"
#include "qv/commands/settings_commands.hpp"
#include "qv/commands/social_commands.hpp"
#include "qv/commands/studio_package_commands.hpp"
#include "qv/commands/studio_version_commands.hpp"
#include "qv/commands/studio_project_commands.hpp"
#include "qv/commands/startup_task.hpp"
#include "qv/commands/ui_events.hpp"
#include "qv/commands/update_commands.hpp"
#include "qv/commands/window_commands.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/diagnostics/crash_capture.hpp"
#include "qv/net/download_queue.hpp"
#include "qv/net/upload_manager.hpp"
#include "qv/platform/build_info.hpp"
#include "qv/platform/known_folders.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/private_files.hpp"
#include "qv/platform/programs.hpp"
#include "qv/platform/runtime.hpp"
#include "qv/shell_context/app_context.hpp"
#include "qv/shell_core/automation_switch.hpp"
#include "qv/shell_core/command_line.hpp"
#include "qv/shell_core/desktop_entry.hpp"
#include "qv/shell_core/embedded_assets.hpp"
#include "qv/shell_core/plugin_settings.hpp"
#include "qv/shell_core/process_start.hpp"
#include "qv/shell_core/single_instance.hpp"
#include "qv/shell_core/startup_config.hpp"
#ifdef QV_WITH_WINDOW
#include <unistd.h>

#include "desktop.hpp"
#include "qv/shell/main_window.hpp"
#endif

#ifndef QV_UPDATER_PUBKEY
#define QV_UPDATER_PUBKEY ""
#endif

namespace {

constexpr std::string_view kTarget = "qv_app";

#ifdef QV_WITH_WINDOW
// The window the page's events go to, once it exists; earlier ones have no page to reach and are
// lost without a word.
class EventWindow {
 public:
  void attach(qv::shell::MainWindow* window) { window_.store(window); }
  std::expected<void, std::string> broadcast(std::string_view event, const std::string& payload) const {
    if (auto* window = window_.load()) return window->broadcast(event, payload);
    return {};
  }

 private:
  std::atomic<qv::shell::MainWindow*> window_{nullptr};
};
#endif

// A start that cannot go on: once the crash hook is installed this leaves an app crash report,
// then the message on standard error and exit code 101.
[[noreturn]] void fail(const std::string& message, std::source_location where = std::source_location::current()) {
  qv::diagnostics::panic_hook(message, where);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  qv::shell_core::mark_process_start();
  std::vector<std::string> args(argv, argv + argc);
  const std::string version(qv::platform::program_version());
  const auto command_line = qv::shell_core::read_command_line(std::span(args).subspan(1));
  switch (command_line.action) {
    case qv::shell_core::CommandLineAction::version:
      std::printf("Quorvel VI %s\n", version.c_str());
      return 0;
    case qv::shell_core::CommandLineAction::help:
      std::fputs(qv::shell_core::usage_text().c_str(), stdout);
      return 0;
    case qv::shell_core::CommandLineAction::refused:
      std::fprintf(stderr, "quorvel: unknown option %s\n%s", command_line.unknown.c_str(),
                   qv::shell_core::usage_text().c_str());
      return 2;
    case qv::shell_core::CommandLineAction::run: break;
  }
  // Remote control of the window, for end-to-end tests only. Outside it nothing opens WebKit's
  // inspector: its variables leave the environment here, before any other thread runs and before
  // the toolkit starts (the programs this one starts do not get them either).
  const auto automation = qv::shell_core::automation_switch(args, qv::platform::system_environment());
  std::vector<std::string> removed_inspector_variables;
  if (automation != qv::shell_core::AutomationSwitch::on) {
    removed_inspector_variables = qv::shell_core::remove_inspector_environment();
  }
  // The programs started for this one (by it, by the toolkit for a link, by those in turn) look
  // their helpers up in absolute folders only, never in the current folder or one below it.
  const auto removed_path_entries = qv::platform::keep_absolute_path_entries();

  // The context: the shell configuration, the embedded interface, the icon, the identity and the
  // command authority, built on a thread with a large stack as the window code expects. A failure
  // ends the program with 101 here.
  qv::shell_context::AppContextInputs inputs;
  inputs.assets = qv::shell_core::embedded_asset_table();
  inputs.version = version;
#ifdef QV_WITH_WINDOW
  inputs.load_icon = qv::shell::load_default_window_icon;
#endif
  inputs.updater_pubkey = QV_UPDATER_PUBKEY;
  const auto app = qv::shell_context::build_app_context_or_exit(std::move(inputs));

  const auto env = qv::platform::system_environment();
  auto config = qv::shell_core::load_startup_config(qv::shell_core::startup_base_folder(env), version, args, env);
  // From here on an uncaught exception or a fatal signal on any thread writes an app crash report
  // into the data folder's "crash-reports" before the process ends as it would have.
  qv::diagnostics::install_panic_hook(config.data_dir, config.app_version,
                                      std::string(qv::shell_core::channel_text(config.channel)));

  // A second start hands its arguments to the running program and ends before it logs anything.
  // A program of another user, or a socket folder that is not this user's own, gets nothing: this
  // program then runs on its own.
  const auto socket = qv::shell_core::instance_socket_path(env);
  std::expected<bool, std::string> handed = false;
  if (socket) handed = qv::shell_core::hand_over_to_running_instance(*socket, args);
  if (handed && *handed) return 0;
  auto listener = socket ? qv::shell_core::InstanceListener::listen(*socket)
                         : std::expected<qv::shell_core::InstanceListener, std::string>(std::unexpected(socket.error()));

  if (auto logging = qv::platform::install_program_log(config.logs_dir); !logging) {
    fail("building the application failed: " + logging.error());
  }
  // The data folder before the start-up record: a start that cannot make it writes no such record.
  // It is the user's alone; one they chose keeps its mode, and is named when others can read it.
  if (const auto ec = qv::platform::create_private_folders(config.data_dir)) {
    fail("Failed to setup app: cannot create the data folder " + config.data_dir.string() + ": " + ec.message());
  }
  qv::platform::log_info(kTarget, "starting Quorvel VI",
                         {{"version", config.app_version}, {"demo", config.demo}, {"api", config.api_base_url}});
  if (!handed) {
    qv::platform::log_warn(kTarget, "refused to hand this start to a program of another user", {{"error", handed.error()}});
  }
  if (qv::platform::open_to_others(config.data_dir)) {
    qv::platform::log_warn(kTarget, "other users of this computer can open the data folder; its mode is kept",
                           {{"folder", config.data_dir.string()}});
  }
  if (!listener) qv::platform::log_warn(kTarget, "second starts cannot reach this program", {{"error", listener.error()}});
  if (automation == qv::shell_core::AutomationSwitch::refused) {
    qv::platform::log_warn(kTarget, "automation refused: it takes both --automation and QUORVEL_TEST_AUTOMATION=1");
  } else if (automation == qv::shell_core::AutomationSwitch::not_built) {
    qv::platform::log_warn(kTarget, "automation refused: this build has no automation mode");
  }
  if (!removed_inspector_variables.empty()) {
    std::string names;
    for (const auto& name : removed_inspector_variables) names += (names.empty() ? "" : ",") + name;
    qv::platform::log_info(kTarget, "the WebKit inspector stays closed: its variables were removed from the environment",
                           {{"variables", names}});
  }
  if (!removed_path_entries.empty()) {
    std::string entries;
    for (const auto& entry : removed_path_entries) entries += (entries.empty() ? "\"" : ", \"") + entry + "\"";
    qv::platform::log_info(kTarget, "PATH keeps only its absolute folders for the programs this one starts",
                           {{"removed", entries}});
  }
  // The settings the deep-link and update plug-ins start with; a value they cannot read stops the
  // start.
  auto deep_links = qv::shell_core::read_deep_link_settings(app.config.plugins.at("deep-link"));
  if (!deep_links) fail("building the application failed: " + deep_links.error());
  auto updater = qv::shell_core::read_updater_settings(app.config.plugins.at("updater"));
  if (!updater) fail("building the application failed: " + updater.error());
  // The program's current link: the one it was started with, then each one a second start hands over.
  std::optional<std::string> current_link = qv::shell_core::deep_link_from_command_line(args, *deep_links);

  // "quorvel://" links from the desktop start this program (a running one gets them as a second start).
  if (auto folder = qv::shell_core::desktop_entry_folder(env)) {
    std::error_code self_error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", self_error);
    if (!self_error) {
      if (auto entry = qv::shell_core::install_desktop_entry(*folder, self); !entry) {
        qv::platform::log_warn(kTarget, "could not register the quorvel link handler", {{"error", entry.error()}});
      }
    }
  }

#ifdef QV_WITH_WINDOW
  qv::shell::MainWindow::route_toolkit_messages();
  // No display to open the window on is the user's situation, not a fault of the program: said
  // on standard error and in the log, with no crash report.
  if (auto toolkit = qv::shell::MainWindow::init_toolkit(argc, argv); !toolkit) {
    qv::platform::log_error(kTarget, "the window cannot open", {{"error", toolkit.error()}});
    std::fprintf(stderr,
                 "quorvel: %s: Quorvel VI needs a graphical desktop session (the DISPLAY or WAYLAND_DISPLAY "
                 "environment variable names none it can reach).\n",
                 toolkit.error().c_str());
    return 1;
  }

  qv::platform::Runtime runtime;
  // The backend of this run: the real one (in recovery mode when its library cannot be opened), or
  // the demo when the start-up configuration asks for it.
  // Every event leaves through this one sink; one the window refuses is logged and dropped.
  auto event_window = std::make_shared<EventWindow>();
  const auto window_events = qv::commands::emit_event_value(
      [event_window](std::string_view event, const std::string& payload) { return event_window->broadcast(event, payload); });
  qv::backend::BackendFactories factories;
  factories.real = [&runtime, window_events](qv::shell_core::StartupConfig real_config,
                                             qv::backend::ServiceOverrides overrides) -> qv::backend::BackendHandle {
    return qv::backend::start_real_backend(qv::commands::backend_event_sink(window_events), real_config, overrides,
                                           runtime);
  };
  // The demo's events take the same road to the page as the real backend's.
  factories.demo = [&runtime, window_events](const std::filesystem::path& demo_dir,
                                             qv::backend::DemoAuthMode mode) -> qv::backend::BackendHandle {
    auto demo = qv::demo::DemoBackend::create(qv::commands::backend_event_sink(window_events), demo_dir, 1.0, mode,
                                              runtime.executor());
    if (!demo) {
      qv::platform::log_error(kTarget, "the demo's data set does not read", {{"error", demo.error().message}});
      return nullptr;
    }
    demo->shared()->blocking_executor = runtime.blocking_executor();
    return std::make_shared<qv::demo::DemoBackend>(std::move(*demo));
  };
  auto backend = qv::backend::create_backend(config, factories, env);
  if (!backend) fail("building the application failed: the demo's built-in data set does not read");
  qv::commands::AppState app_state(qv::shell_core::clone_startup_config(config), backend);
  // The real backend's jobs and automatic deploys refuse while this version is below the
  // supported minimum that the update feed announced.
  if (auto real = std::dynamic_pointer_cast<qv::backend::RealBackend>(backend)) {
    real->set_app_version_gate([gate = qv::commands::gate_context(app_state)] {
      return qv::commands::require_supported_app_version(gate);
    });
  }

  // Tray, links, drops, close to tray, the desktop's commands and the program's own updates.
  qv::app::Desktop desktop(app_state, runtime, window_events, *deep_links, updater->pubkey, app.default_window_icon);

  qv::commands::CommandTable table;
  qv::commands::add_window_commands(table);
  qv::commands::add_account_commands(table, app_state);
  qv::commands::add_profile_commands(table, app_state, runtime);
  qv::commands::add_library_commands(table, app_state);
  qv::commands::add_game_commands(table, app_state);
  qv::commands::add_settings_commands(table, app_state);
  qv::commands::add_maintenance_commands(table, app_state, {[&desktop] { desktop.request_restart(); }});
  qv::commands::add_update_commands(table, app_state);
  qv::commands::add_install_commands(table, app_state);
  qv::commands::add_deploy_commands(table, app_state);
  qv::commands::add_social_commands(table, app_state);
  qv::commands::add_launch_setup_commands(table, app_state);
  qv::commands::add_studio_package_commands(table, app_state);
  qv::commands::add_studio_version_commands(table, app_state, runtime);
  qv::commands::add_studio_project_commands(table, app_state, runtime);
  qv::commands::add_app_commands(table, app_state, runtime);
  qv::commands::add_notification_commands(table, app_state, desktop.shell());
  qv::commands::add_desktop_window_commands(table, app_state, desktop.shell());
  desktop.add_commands(table);
  qv::commands::Dispatcher dispatcher(std::move(table), runtime.executor());

  auto config_home = qv::platform::xdg_folders(env).get(qv::platform::KnownFolder::RoamingAppData);
  qv::shell::MainWindowOptions options = qv::shell::main_window_options(app);
  if (config_home) options.state_file = *config_home / "quorvel" / ".window-state.json";
  options.page_data_dir = config.data_dir / "webview";
  // The page's storage and cache, made here so that they are the user's alone as well.
  if (const auto ec = qv::platform::create_private_folders(options.page_data_dir / "cache")) {
    qv::platform::log_warn(kTarget, "could not create the page's data folder", {{"error", ec.message()}});
  }
  options.current_deep_link = [&current_link] { return current_link; };
  options.automation = automation == qv::shell_core::AutomationSwitch::on;
  desktop.configure_window(options);
  auto window = qv::shell::MainWindow::create(std::move(options), dispatcher);
  event_window->attach(window.get());
  // Once per run: the stored settings' window switches, then the backend's background work.
  qv::platform::spawn(runtime.executor(), qv::commands::start_backend_services(app_state), asio::detached);
  window->on_page_loaded([] { qv::shell_core::on_main_page_load("main", qv::shell_core::PageLoadPhase::finished); });
  if (listener) {
    qv::shell::MainWindow::watch_readable(listener->fd(), [&] {
      auto handed = listener->accept_one();
      if (!handed) return;
      // A second start's arguments reach nothing but the link intake.
      if (auto link = desktop.on_second_start(*handed)) current_link = std::move(link);
    });
  }
  if (auto started = desktop.start(*window, args, current_link); !started) fail("Failed to setup app: " + started.error());
  window->run();
  desktop.detach_window();
  // Uploads still sending stop as a pause would: their rows keep them, and they come back paused at
  // the next start instead of leaving tasks behind that wait on a stopped runtime. Downloads stop
  // their transfers and come back queued; a job waiting for one ends, so no thread stays behind.
  if (auto real = std::dynamic_pointer_cast<qv::backend::RealBackend>(app_state.backend())) {
    if (auto services = real->services(); services && services->get().uploads) services->get().uploads->close();
    if (auto services = real->services(); services && services->get().downloads) services->get().downloads->close();
  }
  runtime.stop();
  event_window->attach(nullptr);
  if (desktop.restart_requested()) {
    // An installed update or a library reset: the program (the new one after an update) in place
    // of this one, with the same arguments.
    const std::string program = desktop.program_path().string();
    qv::platform::log_info(kTarget, "restarting");
    ::execv(program.c_str(), argv);
    fail("could not restart: " + std::string(std::strerror(errno)));
  }
  return 0;
#else
  fail("this build of Quorvel VI has no window (built with the sanitizers)");
#endif
}
