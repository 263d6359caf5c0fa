#include "qv/commands/desktop/tray_actions.hpp"


#include "qv/backend/backend.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/commands/library/deploy_commands.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {

namespace {

void notify(const TrayHost& host, std::string body) {
  if (host.shell != nullptr) notify_os(*host.shell, std::move(body));
}

void focus(const TrayHost& host) {
  if (host.shell != nullptr) host.shell->focus_main_window();
}

}  // namespace

void notify_os(DesktopShell& shell, std::string body) {
  shell.show_notification(std::string(kNotificationTitle), std::move(body), [](std::expected<void, std::string> shown) {
    if (!shown) platform::log_warn("qv_app::tray", "notification failed", {{"error", shown.error()}});
  });
}

void on_tray_menu_event(const TrayHost& host, std::string_view item_id) {
  if (item_id == tray_id::open) {
    focus(host);
  } else if (item_id == tray_id::play || item_id == tray_id::play_clean) {
    auto mode = item_id == tray_id::play ? backend::PlayMode::modded : backend::PlayMode::clean;
    if (host.state != nullptr && host.executor) platform::spawn_detached(host.executor, "tray play", tray_play(host, mode));
  } else if (item_id == tray_id::restore) {
    if (host.state != nullptr && host.executor) platform::spawn_detached(host.executor, "tray restore", tray_restore_vanilla(host));
  } else if (item_id == tray_id::quit) {
    if (host.shell != nullptr) host.shell->request_exit(0);
  }
}

asio::awaitable<void> tray_play(TrayHost host, backend::PlayMode mode) {
  // The same version guard as the page's play: a modded start deploys mods, and while this version
  // is below the supported minimum every operation that deploys mods refuses (the read-only rule of
  // the update gate), the tray's play included.
  auto op = play_with_version_guard(*host.state, mode);
  auto result = co_await std::move(op);
  const backend::TrayLabels labels = host.state->tray_labels();
  if (result) {
    notify(host, labels.playing);
  } else if (result.error().code == core_types::ErrorCode::NotSignedIn) {
    focus(host);
    notify(host, labels.sign_in_to_play);
  } else {
    notify(host, result.error().message);
  }
}

asio::awaitable<void> tray_restore_vanilla(TrayHost host) {
  const backend::BackendHandle backend = host.state->backend();
  auto result = co_await backend->restore_vanilla();
  if (result) {
    const backend::TrayLabels labels = host.state->tray_labels();
    notify(host, labels.restoring);
  } else {
    notify(host, result.error().message);
  }
}

std::string tray_menu_text(std::string_view text) { return std::string(text); }

}  // namespace qv::commands
