#include "qv/commands/desktop/desktop_notices.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include "qv/backend/shared/user_text.hpp"
#include "qv/backend/updates/revoked_in_game.hpp"
#include "qv/platform/async/async_one_shot.hpp"
#include "qv/platform/async/runtime.hpp"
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

void DesktopNotices::connect(AppState& state, DesktopShell& shell, MonotonicClock clock, asio::any_io_executor executor) {
  std::lock_guard lock(mutex_);
  state_ = &state;
  shell_ = &shell;
  clock_ = std::move(clock);
  executor_ = std::move(executor);
}

void DesktopNotices::post(std::string title, std::string body) {
  AppState* state = nullptr;
  DesktopShell* shell = nullptr;
  MonotonicClock clock;
  std::optional<asio::any_io_executor> executor;
  {
    std::lock_guard lock(mutex_);
    state = state_;
    shell = shell_;
    clock = clock_;
    executor = executor_;
  }
  if (state == nullptr || shell == nullptr || !executor) {
    platform::log_warn(kNotificationsLog, "a desktop notice had no desktop to go to", {{"title", title}});
    return;
  }
  auto show = [](AppState& state, DesktopShell& shell, MonotonicClock clock, std::string title,
                 std::string body) -> asio::awaitable<void> {
    co_await show_desktop_notice(state, shell, clock, std::move(title), std::move(body));
  };
  platform::spawn_detached(*executor, "desktop notice", show(*state, *shell, std::move(clock), std::move(title), std::move(body)));
}

NoticeText revoked_in_game_notice(const backend::RevokedInGame& found) {
  const std::size_t count = found.mods.size();
  std::vector<std::string> mods;
  for (const auto& mod : found.mods) mods.push_back(fmt::format("{} {}: {}.", mod.name, mod.version, mod.reason));
  std::string what;
  if (found.game_running) {
    what = count == 1 ? "Quorvel turned it off; it leaves the game when you close it."
                      : "Quorvel turned them off; they leave the game when you close it.";
  } else {
    what = count == 1 ? "Quorvel turned it off and takes it out of the game."
                      : "Quorvel turned them off and takes them out of the game.";
  }
  return NoticeText{count == 1 ? std::string("A mod in your game was revoked")
                               : fmt::format("{} mods in your game were revoked", count),
                    fmt::format("{} {}", fmt::join(mods, " "), what)};
}

}  // namespace qv::commands
