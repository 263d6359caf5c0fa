#include "qv/commands/app_state.hpp"

#include <utility>

#include "qv/backend/settings/settings.hpp"
#include "qv/commands/program/app_update.hpp"

namespace qv::commands {

AppState::AppState(shell_core::StartupConfig config, backend::BackendHandle backend)
    : config_(std::move(config)), backend_(std::move(backend)), tray_labels_(backend::default_tray_labels()) {}

bool AppState::queue_deep_link(const DeepLink& link) {
  std::lock_guard lock(deep_link_lock_);
  if (ui_ready.load()) return true;
  if (pending_deep_links.size() >= kMaxPendingDeepLinks) {
    pending_deep_links.erase(pending_deep_links.begin(),
                              pending_deep_links.end() - static_cast<std::ptrdiff_t>(kMaxPendingDeepLinks - 1));
  }
  pending_deep_links.push_back(link);
  return false;
}

std::vector<DeepLink> AppState::take_pending_deep_links() {
  std::vector<DeepLink> taken;
  {
    std::lock_guard lock(deep_link_lock_);
    ui_ready.store(true);
    taken.swap(pending_deep_links);
  }
  return taken;
}

std::string AppState::deeplink_pending() { return deep_links_json(take_pending_deep_links()); }

// The lock is never closed, and a cancelled wait touches nothing: without a permit the handle
// stays as it was.
asio::awaitable<void> AppState::set_pending_app_update(std::shared_ptr<UpdateHandle> handle) {
  auto permit = co_await pending_app_update_lock_->acquire();
  if (permit) pending_app_update = std::move(handle);
}

asio::awaitable<std::shared_ptr<UpdateHandle>> AppState::take_pending_app_update() {
  auto permit = co_await pending_app_update_lock_->acquire();
  co_return permit ? std::exchange(pending_app_update, nullptr) : nullptr;
}

backend::TrayLabels AppState::tray_labels() const {
  std::lock_guard lock(tray_label_lock_);
  return tray_labels_;
}

void AppState::set_tray_labels(backend::TrayLabels labels) {
  std::lock_guard lock(tray_label_lock_);
  tray_labels_ = std::move(labels);
}

bool AppState::admit_toast(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration gap) {
  std::lock_guard lock(last_toast_lock_);
  if (last_toast_ && now - *last_toast_ < gap) return false;
  last_toast_ = now;
  return true;
}

void AppState::apply_settings_flags(const backend::Settings& settings) {
  close_to_tray_.store(settings.close_to_tray);
  os_notifications_.store(settings.os_notifications);
}

}  // namespace qv::commands
