#include "qv/commands/tray_actions.hpp"

#include <asio/detached.hpp>

#include "qv/backend/backend.hpp"
#include "qv/backend/job_started.hpp"
#include "qv/commands/deploy_commands.hpp"
#include "qv/core/game_installs.hpp"
#include "qv/platform/runtime.hpp"

namespace qv::commands {

namespace {

void notify(const TrayHost& host, const std::string& body) {
  if (host.notify) host.notify(body);
}

}  // namespace

void on_tray_menu_event(const TrayHost& host, std::string_view item_id) {
  if (item_id == tray_id::open) {
    if (host.focus_main_window) host.focus_main_window();
  } else if (item_id == tray_id::play || item_id == tray_id::play_clean) {
    auto mode = item_id == tray_id::play ? backend::PlayMode::modded : backend::PlayMode::clean;
    if (host.state != nullptr && host.executor) platform::spawn(host.executor, tray_play(host, mode), asio::detached);
  } else if (item_id == tray_id::restore) {
    if (host.state != nullptr && host.executor) platform::spawn(host.executor, tray_restore_vanilla(host), asio::detached);
  } else if (item_id == tray_id::quit) {
    if (host.quit) host.quit();
  }
}

asio::awaitable<void> tray_play(TrayHost host, backend::PlayMode mode) {
  // The same version guard as the page's play: a modded start would deploy mods.
  auto op = play_with_version_guard(*host.state, mode);
  auto result = co_await std::move(op);
  const backend::TrayLabels labels = host.state->tray_labels();
  if (result) {
    notify(host, labels.playing);
  } else if (result.error().code == core_types::ErrorCode::NotSignedIn) {
    if (host.focus_main_window) host.focus_main_window();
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
