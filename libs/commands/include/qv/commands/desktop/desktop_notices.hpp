#pragma once
// The page's desktop notices (`notifications_toast`). A notice goes to the desktop only while
// notices are switched on, while the user is not looking at the window "main" (the window shows
// its own notice then) and at most one every 2 seconds; the desktop's refusal is logged ("OS
// notification failed").
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"

namespace qv::commands {

inline constexpr std::size_t kToastTitleMax = 120;
inline constexpr std::size_t kToastBodyMax = 300;
inline constexpr std::chrono::seconds kToastInterval{2};

// Shows a notice under those rules: the title and the body clipped as every notice is (a body
// that is empty then is left out); false when it was left out or the desktop refused it. The
// title must not be empty once clipped (the caller's refusal comes first).
asio::awaitable<bool> show_desktop_notice(AppState& state, DesktopShell& shell, const MonotonicClock& clock,
                                          std::string title, std::optional<std::string> body);

}  // namespace qv::commands
