#include "qv/commands/app_state.hpp"

#include <utility>

#include "qv/backend/settings.hpp"

namespace qv::commands {

AppState::AppState(shell_core::StartupConfig config, backend::BackendHandle backend)
    : config_(std::move(config)), backend_(std::move(backend)), tray_labels_(backend::default_tray_labels()) {}

bool AppState::queue_deep_link(const DeepLink& link) {
  std::lock_guard lock(deep_link_lock_);
  if (ui_ready_.load()) return true;
  if (pending_deep_links_.size() >= kMaxPendingDeepLinks) {
    pending_deep_links_.erase(pending_deep_links_.begin(),
                              pending_deep_links_.end() - static_cast<std::ptrdiff_t>(kMaxPendingDeepLinks - 1));
  }
  pending_deep_links_.push_back(link);
  return false;
}

std::vector<DeepLink> AppState::take_pending_deep_links() {
  std::vector<DeepLink> taken;
  {
    std::lock_guard lock(deep_link_lock_);
    ui_ready_.store(true);
    taken.swap(pending_deep_links_);
  }
  return taken;
}

json::Value AppState::deeplink_pending() {
  json::Array out;
  for (const auto& link : take_pending_deep_links()) out.push_back(deep_link_to_json(link));
  return out;
}

backend::TrayLabels AppState::tray_labels() const {
  std::lock_guard lock(tray_label_lock_);
  return tray_labels_;
}

void AppState::set_tray_labels(backend::TrayLabels labels) {
  std::lock_guard lock(tray_label_lock_);
  tray_labels_ = std::move(labels);
}

void AppState::apply_settings_flags(const backend::Settings& settings) {
  close_to_tray_.store(settings.close_to_tray);
  os_notifications_.store(settings.os_notifications);
}

}  // namespace qv::commands
