#pragma once
// The one application-wide state of the native side, built once by the setup hook and shared by
// the window's hooks, the command bodies and the shell's tasks: the start-up configuration, the
// backend handle, the deep links that arrived before the page could take them, the tray texts, the
// time of the last desktop notification of the page and the flags that the window and
// notification code read without a lock.
//
// Lock rule: the deep-link, pending-update, tray-label and last-toast locks are held only to copy,
// swap, append or compare and set; never two at once, and never across an emit or a backend call.
// The pending-update lock is asynchronous (its waiters are suspended tasks, not blocked threads);
// the others are never held across an await. Callers that emit a link decide under the lock
// (queue_deep_link's answer) and emit after it returned.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "qv/backend/backend_fwd.hpp"
#include "qv/backend/shared/tray_labels.hpp"
#include "qv/commands/desktop/deep_link.hpp"
#include "qv/platform/async/async_semaphore.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::backend {
struct Settings;
}

namespace qv::commands {

struct UpdateHandle;

class AppState {
 public:
  // The queue keeps the newest links; an older one leaves when a ninth arrives.
  static constexpr std::size_t kMaxPendingDeepLinks = 8;

  AppState(shell_core::StartupConfig config, backend::BackendHandle backend);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const shell_core::StartupConfig& config() const { return config_; }
  // The shared handle; tasks that outlive their borrow of the state keep a copy of it.
  const backend::BackendHandle& backend() const { return backend_; }

  // Before the page has taken the queue: stores a copy of the link (dropping the oldest of a full
  // queue) and answers false. Afterwards: stores nothing and answers true, and the caller emits
  // the link as "deeplink://received" itself, after this call returned.
  bool queue_deep_link(const DeepLink& link);

  // The take step of `deeplink_pending`: marks the page ready and moves the queue out, oldest
  // first. Every link is either in one answer of this or answered true by queue_deep_link.
  std::vector<DeepLink> take_pending_deep_links();
  // The reply of `deeplink_pending`: the taken links as a compact JSON array, oldest first.
  std::string deeplink_pending();

  // The update the last successful program update check found, or nothing when it found none:
  // replaced by every such check, taken out (leaving nothing) by the install. Its asynchronous
  // lock is awaited and held only for the swap, never across a request.
  asio::awaitable<void> set_pending_app_update(std::shared_ptr<UpdateHandle> handle);
  asio::awaitable<std::shared_ptr<UpdateHandle>> take_pending_app_update();

  backend::TrayLabels tray_labels() const;
  // Replaces the texts with already validated ones (validate_tray_labels).
  void set_tray_labels(backend::TrayLabels labels);

  // The rate limit of the page's desktop notifications (`notifications_toast`): true, with `now`
  // kept as the last one let through, when none was let through less than `gap` before `now`;
  // false otherwise, the last one kept. Compared and set under one lock of its own.
  bool admit_toast(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration gap);

  bool close_to_tray() const { return close_to_tray_.load(); }
  bool os_notifications() const { return os_notifications_.load(); }
  // After a successful settings read or write: closeToTray and osNotifications of the record.
  void apply_settings_flags(const backend::Settings& settings);

 private:
  shell_core::StartupConfig config_;
  backend::BackendHandle backend_;

  mutable std::mutex deep_link_lock_;
  std::vector<DeepLink> pending_deep_links;  // guarded by deep_link_lock_

  std::shared_ptr<platform::AsyncSemaphore> pending_app_update_lock_ = platform::AsyncSemaphore::create(1);
  std::shared_ptr<UpdateHandle> pending_app_update;  // guarded by pending_app_update_lock_

  mutable std::mutex tray_label_lock_;
  backend::TrayLabels tray_labels_;  // guarded by tray_label_lock_

  std::atomic<bool> close_to_tray_{false};
  std::atomic<bool> ui_ready{false};  // set and read under deep_link_lock_
  std::atomic<bool> os_notifications_{true};

  // Not one of the state's six things: the page's notification command keeps its rate limit here
  // (the time of the last notice it let through), as that command's own rule asks.
  std::mutex last_toast_lock_;
  std::optional<std::chrono::steady_clock::time_point> last_toast_;  // guarded by last_toast_lock_
};

}  // namespace qv::commands
