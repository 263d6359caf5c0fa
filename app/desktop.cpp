#ifdef QV_WITH_WINDOW
#include "desktop.hpp"

#include <asio/detached.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <future>

#include "qv/backend/backend.hpp"
#include "qv/backend/settings.hpp"
#include "qv/commands/picked_paths.hpp"
#include "qv/core/game_installs.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/runtime.hpp"

namespace qv::app {

namespace {

// A backend answer awaited from a plain thread, for at most a few seconds: a command body waiting
// here never holds up the runtime for good.
template <class T>
std::optional<T> await_briefly(platform::Runtime& runtime, asio::awaitable<T> task) {
  auto future = platform::spawn(runtime.executor(), std::move(task), asio::use_future);
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace

Desktop::Desktop(commands::AppState& state, platform::Runtime& runtime, std::shared_ptr<commands::EventSink> events,
                 shell_core::DeepLinkSettings deep_links, std::string updater_pubkey, std::optional<shell_context::RgbaImage> icon)
    : state_(state), runtime_(runtime), events_(std::move(events)), deep_links_(std::move(deep_links)), icon_(std::move(icon)) {
  const auto& config = state_.config();
  commands::AppUpdaterOptions options;
  options.app_version = config.app_version;
  options.api_base_url = config.api_base_url;
  options.data_dir = config.data_dir;
  options.demo = config.demo;
  options.pubkey = std::move(updater_pubkey);
  std::error_code ec;
  program_ = std::filesystem::read_symlink("/proc/self/exe", ec);
  options.program = program_;
  options.beta_channel = [this] {
    auto settings = await_briefly(runtime_, state_.backend()->settings_get());
    return settings && *settings && (*settings)->app_channel == backend::AppChannel::beta;
  };
  options.has_running_work = [this] {
    return await_briefly(runtime_, state_.backend()->has_running_work()).value_or(false);
  };
  options.game_running = [this]() -> std::optional<bool> {
    auto installs = await_briefly(runtime_, state_.backend()->games_list());
    if (!installs || !*installs) return std::nullopt;
    for (const auto& install : **installs) {
      if (install.running) return true;
    }
    return false;
  };
  options.before_exit = [this] { updater_before_exit(); };
  updater_ = std::make_unique<commands::AppUpdater>(std::move(options));
  command_context_ = std::make_unique<commands::DesktopCommandContext>(commands::DesktopCommandContext{
      state_, *updater_,
      [this](const backend::TrayLabels& labels) {
        shell::MainWindow::run_on_main([this, labels] {
          if (tray_) tray_->apply_labels(labels);
        });
      }});
}

void Desktop::request_restart() {
  restart_.store(true);
  shell::MainWindow::run_on_main([this] {
    if (window_ != nullptr) window_->quit();
  });
}

void Desktop::updater_before_exit() { request_restart(); }

void Desktop::add_commands(commands::CommandTable& table) { commands::add_desktop_commands(table, *command_context_); }

void Desktop::configure_window(shell::MainWindowOptions& options) {
  options.on_files_dropped = [](const std::vector<std::string>& paths) {
    for (const auto& path : paths) commands::remember_picked_path(path);
  };
  options.hide_on_close = [this] { return state_.close_to_tray(); };
}

commands::DeepLinkIntake Desktop::intake() const {
  return {&state_, events_, [this] {
            if (window_ != nullptr) window_->present();
          },
          runtime_.executor()};
}

commands::TrayHost Desktop::tray_host() const {
  return {&state_,
          [this] {
            shell::MainWindow::run_on_main([this] {
              if (window_ != nullptr) window_->present();
            });
          },
          [](const std::string& body) {
            shell::MainWindow::run_on_main([body] {
              if (auto shown = shell::show_notification(commands::kNotificationTitle, body); !shown) {
                platform::log_warn("qv_app::tray", "notification failed", {{"error", shown.error()}});
              }
            });
          },
          [this] {
            if (window_ != nullptr) window_->quit();
          },
          runtime_.executor()};
}

std::expected<void, std::string> Desktop::start(shell::MainWindow& window, const std::vector<std::string>& args,
                                                const std::optional<std::string>& current_link) {
  window_ = &window;
  shell_.attach(&window);
  auto tray = shell::Tray::create(state_.tray_labels(), icon_, [this](std::string_view id) {
    commands::on_tray_menu_event(tray_host(), id);
  });
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  tray_->apply_labels(state_.tray_labels());
  for (const auto& link : commands::collect_start_links(args, current_link)) {
    commands::handle_deep_link_text(intake(), link);
  }
  platform::spawn(runtime_.executor(),
                  commands::run_app_update_checks(*updater_, events_, runtime_.blocking_executor(), sleeper_),
                  asio::detached);
  window.present();
  return {};
}

std::optional<std::string> Desktop::on_second_start(const std::vector<std::string>& args) {
  return commands::on_second_instance(intake(), args, deep_links_);
}

}  // namespace qv::app
#endif
