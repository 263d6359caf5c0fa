// The program's start: settles the start-up configuration, hands a second start over to the running
// program, sets up logging, then sets up the application and runs the window with the embedded web
// interface until the program ends.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <source_location>
#include <string>
#include <system_error>
#include <vector>

#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/diagnostics/crash_capture.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/panic.hpp"
#include "qv/platform/system/known_folders.hpp"
#include "qv/platform/system/programs.hpp"
#include "qv/shell_context/app_context.hpp"
#include "qv/shell_core/automation_switch.hpp"
#include "qv/shell_core/data_folder_start.hpp"
#include "qv/shell_core/desktop_entry.hpp"
#include "qv/shell_core/embedded_assets.hpp"
#include "qv/shell_core/plugin_settings.hpp"
#include "qv/shell_core/process_start.hpp"
#include "qv/shell_core/single_instance.hpp"
#include "qv/shell_core/startup_config.hpp"
#include "shell_app.hpp"
#ifdef QV_WITH_WINDOW
#include <unistd.h>

#include "qv/shell/main_window.hpp"
#endif

namespace qv::app {

namespace {

constexpr std::string_view kTarget = "qv_app";

#ifdef QV_WITH_WINDOW
// After the loop: uploads still sending stop as a pause would (their rows keep them, and they
// come back paused at the next start instead of leaving tasks behind that wait on a stopped
// runtime); downloads stop their transfers and come back queued, and a job waiting for one ends,
// so no thread stays behind.
void stop_transfers(const commands::AppState& state) {
  auto real = std::dynamic_pointer_cast<backend::RealBackend>(state.backend());
  if (!real) return;
  if (auto services = real->services(); services && services->get().uploads) services->get().uploads->close();
  if (auto services = real->services(); services && services->get().downloads) services->get().downloads->close();
}
#endif

}  // namespace

int app_main(int argc, char** argv) {
  shell_core::mark_process_start();
  // The command line as it came: the demo switch, the start links and a second start's hand-over
  // read what they need of it, and nothing else of it is looked at.
  std::vector<std::string> args(argv, argv + argc);
  // Remote control of the window, for end-to-end tests only. Outside it nothing opens WebKit's
  // inspector: its variables leave the environment here, before any other thread runs and before
  // the toolkit starts (the programs this one starts do not get them either).
  const auto env = platform::system_environment();
  const auto automation = shell_core::automation_switch(args, env);
  std::vector<std::string> removed_inspector_variables;
  if (automation != shell_core::AutomationSwitch::on) removed_inspector_variables = shell_core::remove_inspector_environment();
  // The programs started for this one (by it, by the toolkit for a link, by those in turn) look
  // their helpers up in absolute folders only, never in the current folder or one below it.
  const auto removed_path_entries = platform::keep_absolute_path_entries();

  // The context: the shell configuration, the embedded interface, the icon, the identity and the
  // command authority, built on a thread with a large stack. A failure ends the program with 101.
  shell_context::WindowIconLoader load_icon;
#ifdef QV_WITH_WINDOW
  load_icon = shell::load_default_window_icon;
#endif
  const auto context = shell_context::build_app_context_or_exit(shell_core::embedded_asset_table(), std::move(load_icon));
  const std::string version = context.config.version.value_or("");

  auto config = shell_core::load_startup_config(shell_core::startup_base_folder(env), version, args, env);

  // A second start hands its arguments to the running program and ends before it writes anything.
  // A program of another user, or a socket folder that is not this user's own, gets nothing: this
  // program then runs on its own.
  const auto socket = shell_core::instance_socket_path(env);
  std::expected<bool, std::string> handed = false;
  if (socket) handed = shell_core::hand_over_to_running_instance(*socket, args);
  if (handed && *handed) return 0;

#ifdef QV_WITH_WINDOW
  // No display to open the window on is the user's situation, not a fault of the program: said
  // on standard error, with no crash report, before the program writes anything (no data folder,
  // log, instance socket or desktop entry).
  shell::MainWindow::route_toolkit_messages();
  if (auto toolkit = shell::MainWindow::init_toolkit(argc, argv); !toolkit) {
    std::fprintf(stderr,
                 "quorvel: %s: Quorvel VI needs a graphical desktop session (the DISPLAY or WAYLAND_DISPLAY "
                 "environment variable names none it can reach).\n",
                 toolkit.error().c_str());
    return 1;
  }
#endif
  // The data folder, now that this start is the running program: made and the user's alone. One
  // that the folder rule refuses is said on standard error and left unread; this run then keeps
  // what it writes in a private folder of its own, and its window shows the refusal.
  // A data folder that cannot be made is the application failing to build (the log folder lies
  // inside it): said on standard error, exit code 101.
  auto data_folder = shell_core::open_data_folder(config);
  if (!data_folder) platform::panic("building the application failed: " + data_folder.error());
  if (config.data_dir_refusal) std::fprintf(stderr, "quorvel: %s\n", config.data_dir_refusal->c_str());
  // The copy the set-up takes, with the command line.
  shell_core::StartupConfig setup_config = shell_core::clone_startup_config(config);

  // From here on an uncaught exception or a fatal signal on any thread writes an app crash report
  // into the data folder's "crash-reports" before the process ends as it would have. Installed only
  // now, once the data folder of this run is settled (a refused one was replaced just above), so that
  // no report goes into a folder another user could change, and a second start writes none.
  diagnostics::install_panic_hook(config.data_dir, config.app_version, std::string(shell_core::channel_text(config.channel)));

  auto listener = socket ? shell_core::InstanceListener::listen(*socket)
                         : std::expected<shell_core::InstanceListener, std::string>(std::unexpected(socket.error()));

  if (auto logging = platform::install_program_log(config.logs_dir); !logging) {
    platform::panic("building the application failed: " + logging.error());
  }
  if (!handed) {
    platform::log_warn(kTarget, "refused to hand this start to a program of another user", {{"error", handed.error()}});
  }
  if (!listener) platform::log_warn(kTarget, "second starts cannot reach this program", {{"error", listener.error()}});
  if (automation == shell_core::AutomationSwitch::refused) {
    platform::log_warn(kTarget, "automation refused: it takes both --automation and QUORVEL_TEST_AUTOMATION=1");
  } else if (automation == shell_core::AutomationSwitch::not_built) {
    platform::log_warn(kTarget, "automation refused: this build has no automation mode");
  }
  if (!removed_inspector_variables.empty()) {
    std::string names;
    for (const auto& name : removed_inspector_variables) names += (names.empty() ? "" : ",") + name;
    platform::log_info(kTarget, "the WebKit inspector stays closed: its variables were removed from the environment",
                       {{"variables", names}});
  }
  if (!removed_path_entries.empty()) {
    std::string entries;
    for (const auto& entry : removed_path_entries) entries += (entries.empty() ? "\"" : ", \"") + entry + "\"";
    platform::log_info(kTarget, "PATH keeps only its absolute folders for the programs this one starts",
                       {{"removed", entries}});
  }
  // The settings the deep-link and update plug-ins start with; a value they cannot read stops the
  // start.
  auto deep_links = shell_core::read_deep_link_settings(context.config.plugins.at("deep-link"));
  if (!deep_links) platform::panic("building the application failed: " + deep_links.error());
  auto updater = shell_core::read_updater_settings(context.config.plugins.at("updater"));
  if (!updater) platform::panic("building the application failed: " + updater.error());

  // "quorvel://" links from the desktop start this program (a running one gets them as a second start).
  if (auto folder = shell_core::desktop_entry_folder(env)) {
    std::error_code self_error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", self_error);
    if (!self_error) {
      if (auto entry = shell_core::install_desktop_entry(*folder, self); !entry) {
        platform::log_warn(kTarget, "could not register the quorvel link handler", {{"error", entry.error()}});
      }
    }
  }

#ifdef QV_WITH_WINDOW
  ShellApp app(context, std::move(*deep_links), updater->pubkey);
  if (listener) app.listener.emplace(std::move(*listener));
  // The program's current link: the one it was started with, then each one a second start hands over.
  app.current_link = shell_core::deep_link_from_command_line(args, app.deep_links);
  if (auto config_home = platform::xdg_folders(env).get(platform::KnownFolder::RoamingAppData)) {
    app.window_state_file = *config_home / "quorvel" / ".window-state.json";
  }
  app.automation = automation == shell_core::AutomationSwitch::on;
  app.data_folder = std::move(*data_folder);
  if (auto set_up = setup_app(app, std::move(setup_config), args); !set_up) platform::panic("Failed to setup app: " + set_up.error());

  app.window->run();
  app.desktop->detach_window();
  stop_transfers(*app.state);
  app.runtime.stop();
  app.event_window->attach(nullptr);
  // The private folder of a run whose data folder was refused holds nothing the next run needs.
  if (config.data_dir_refusal) {
    std::error_code removed;
    std::filesystem::remove_all(config.data_dir, removed);
  }
  if (app.desktop->restart_requested()) {
    // An installed update or a library reset: the program (the new one after an update) in place
    // of this one, with the same arguments.
    const std::string program = app.desktop->program_path().string();
    platform::log_info(kTarget, "restarting");
    ::execv(program.c_str(), argv);
    platform::panic("could not restart: " + std::string(std::strerror(errno)));
  }
  return 0;
#else
  (void)setup_config;
  (void)listener;
  (void)data_folder;
  platform::panic("this build of Quorvel VI has no window (built with the sanitizers)");
#endif
}

}  // namespace qv::app
