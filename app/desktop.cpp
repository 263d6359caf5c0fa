#ifdef QV_WITH_WINDOW
#include "desktop.hpp"


#include <filesystem>
#include <functional>

#include "qv/platform/async/runtime.hpp"

namespace qv::app {

Desktop::Desktop(commands::AppState& state, platform::Runtime& runtime, std::shared_ptr<commands::EventSink> events,
                 shell_core::DeepLinkSettings deep_links, std::string updater_pubkey, std::optional<shell_context::RgbaImage> icon)
    : state_(state), runtime_(runtime), events_(std::move(events)), deep_links_(std::move(deep_links)), icon_(std::move(icon)) {
  commands::AppUpdaterOptions options;
  options.pubkey = std::move(updater_pubkey);
  std::error_code ec;
  program_ = std::filesystem::read_symlink("/proc/self/exe", ec);
  options.program = program_;
  options.network = runtime_.transfer_executor();
  options.before_exit = [this] { updater_before_exit(); };
  updater_ = std::make_unique<commands::AppUpdater>(state_, std::move(options));
  command_context_ = std::make_unique<commands::DesktopCommandContext>(commands::DesktopCommandContext{
      state_, *updater_,
      [this](const backend::TrayLabels& labels, std::function<void(std::expected<void, std::string>)> done) {
        shell::MainWindow::run_on_main([this, labels, done = std::move(done)] {
          // Without a tray `done` goes uncalled: the texts are only stored.
          if (tray_menu_items_ != nullptr) done(shell::apply_tray_labels(*tray_menu_items_, labels));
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


void Desktop::attach(shell::MainWindow& window) {
  window_ = &window;
  shell_.attach(&window);
}

commands::DeepLinkIntake Desktop::intake() {
  return {&state_, events_, [this] { shell_.focus_main_window(); }, runtime_.executor()};
}

commands::TrayHost Desktop::tray_host() { return {&state_, &shell_, runtime_.executor()}; }

std::expected<void, std::string> Desktop::build_tray() {
  auto tray = shell::Tray::create(state_.tray_labels(), icon_, [this](std::string_view id) {
    commands::on_tray_menu_event(tray_host(), id);
  });
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  tray_menu_items_ = &tray_->menu_items();
  // Texts the page sent while the tray was being built reach the menu too.
  return shell::apply_tray_labels(*tray_menu_items_, state_.tray_labels());
}

void Desktop::take_start_links(const std::vector<std::string>& args, const std::optional<std::string>& current_link) {
  for (const auto& link : commands::collect_start_links(args, current_link)) {
    commands::handle_deep_link_text(intake(), link);
  }
}

void Desktop::start_update_checks() {
  platform::spawn_detached(runtime_.executor(), "program update checks",
                           commands::run_app_update_checks(*updater_, events_, sleeper_));
}

std::optional<std::string> Desktop::on_second_start(const std::vector<std::string>& args) {
  return commands::on_second_instance(intake(), args, deep_links_);
}

}  // namespace qv::app
#endif
