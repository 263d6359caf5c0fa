#include "qv/commands/desktop/desktop_notices.hpp"

#include "qv/backend/shared/user_text.hpp"
#include "qv/platform/async/async_one_shot.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {

namespace {

constexpr std::string_view kNotificationsLog = "qv_app::commands::notifications";

// Whether the user is looking at the window: visible, not minimised and focused. A question that
// fails counts as "not looking" except for the minimised one, which then lets the focus decide.
bool user_sees_window(const MainWindowLook& look) {
  if (!look.exists) return false;
  if (look.visible != true) return false;
  if (look.minimized == true) return false;
  return look.focused == true;
}

}  // namespace

asio::awaitable<bool> show_desktop_notice(AppState& state, DesktopShell& shell, const MonotonicClock& clock,
                                          std::string title, std::optional<std::string> body) {
  if (!state.os_notifications()) co_return false;

  platform::AsyncOneShot<MainWindowLook> looked;
  shell.look_at_main_window(looked.sender());
  auto looking = looked.receive();
  auto look = co_await std::move(looking);
  if (look && user_sees_window(*look)) co_return false;

  if (!state.admit_toast(clock(), kToastInterval)) co_return false;

  std::optional<std::string> clipped_body;
  if (body) {
    std::string clipped = backend::clip_text(*body, kToastBodyMax);
    if (!clipped.empty()) clipped_body = std::move(clipped);
  }
  platform::AsyncOneShot<std::expected<void, std::string>> shown;
  shell.show_notification(backend::clip_text(title, kToastTitleMax), std::move(clipped_body), shown.sender());
  auto showing = shown.receive();
  auto outcome = co_await std::move(showing);
  if (!outcome || !*outcome) {
    const std::string why = outcome ? outcome->error() : std::string("the notification facility gave no answer");
    platform::log_warn(kNotificationsLog, "OS notification failed", {{"error", why}});
    co_return false;
  }
  co_return true;
}

}  // namespace qv::commands
