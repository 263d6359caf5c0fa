#pragma once
// What the tray's menu does, without the menu itself: open the window, play with or without mods,
// restore the vanilla game, quit. Play and restore run as tasks on the runtime and report their
// outcome as a desktop notification in the page's language (AppState's tray texts).
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/shared/operation_choices.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"

namespace qv::commands {

namespace tray_id {
inline constexpr std::string_view open = "tray-open";
inline constexpr std::string_view play = "tray-play";
inline constexpr std::string_view play_clean = "tray-play-clean";
inline constexpr std::string_view restore = "tray-restore";
inline constexpr std::string_view quit = "tray-quit";
}  // namespace tray_id

// The title of every notification.
inline constexpr std::string_view kNotificationTitle = "Quorvel VI";

struct TrayHost {
  AppState* state = nullptr;
  DesktopShell* shell = nullptr;   // the window, the notifications and the program's exit
  asio::any_io_executor executor;  // where play and restore run
};

// A menu item was chosen: "tray-open" brings the window forward, "tray-play" and
// "tray-play-clean" start tray_play, "tray-restore" tray_restore_vanilla, "tray-quit" ends the
// program with exit code 0; any other item is ignored. Returns at once.
void on_tray_menu_event(const TrayHost& host, std::string_view item_id);

// One desktop notification of the tray, titled kNotificationTitle, whatever the notification
// setting says (that setting governs the page's notifications only). One the desktop refuses is
// logged ("notification failed", target qv_app::tray) and dropped.
void notify_os(DesktopShell& shell, std::string body);

asio::awaitable<void> tray_play(TrayHost host, backend::PlayMode mode);
asio::awaitable<void> tray_restore_vanilla(TrayHost host);

// A menu text as the menu shows it: the toolkit's menus here take it as typed ("&" and "_" shown
// as themselves, never as an access-key marker), so the text passes unchanged.
std::string tray_menu_text(std::string_view text);

}  // namespace qv::commands
