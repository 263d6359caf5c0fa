#pragma once
// The program's desktop notices: the page's own (`notifications_toast`) and those the native side
// gives by itself (revoked mods found in the game). A notice goes to the desktop only while
// notices are switched on, while the user is not looking at the window "main" (the window shows
// its own notice then) and at most one every 2 seconds, whoever gave it; the desktop's refusal is
// logged ("OS notification failed").
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"

namespace qv::backend {
struct RevokedInGame;
}

namespace qv::commands {

inline constexpr std::size_t kToastTitleMax = 120;
inline constexpr std::size_t kToastBodyMax = 300;
inline constexpr std::chrono::seconds kToastInterval{2};

// Shows a notice under those rules: the title and the body clipped as every notice is (a body
// that is empty then is left out); false when it was left out or the desktop refused it. The
// title must not be empty once clipped (the caller's refusal comes first).
asio::awaitable<bool> show_desktop_notice(AppState& state, DesktopShell& shell, const MonotonicClock& clock,
                                          std::string title, std::optional<std::string> body);

// Where the native side's own notices go. The backend is made before the state and the window's
// shell it needs, so it is connected to them once they exist; a notice before that is logged and
// dropped. Callable from any thread; returns at once.
class DesktopNotices {
 public:
  // The state and the shell must outlive the executor's tasks.
  void connect(AppState& state, DesktopShell& shell, MonotonicClock clock, asio::any_io_executor executor);
  void post(std::string title, std::string body);

 private:
  std::mutex mutex_;
  AppState* state_ = nullptr;    // guarded by mutex_
  DesktopShell* shell_ = nullptr;  // guarded by mutex_
  MonotonicClock clock_;
  std::optional<asio::any_io_executor> executor_;
};

// The notice of revoked versions in a game folder, each mod named with its version and reason:
// they are switched off, and leave the game when it closes (or at once when it does not run).
struct NoticeText {
  std::string title;
  std::string body;
};
NoticeText revoked_in_game_notice(const backend::RevokedInGame& found);

}  // namespace qv::commands
