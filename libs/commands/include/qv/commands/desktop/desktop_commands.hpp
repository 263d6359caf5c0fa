#pragma once
// The commands of the desktop shell: the links waiting for the page (`deeplink_pending`), the
// program's own updates (`app_update_check`, `app_update_install`) and the tray's texts
// (`tray_set_labels`). The program's update status is an update command.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "qv/backend/shared/tray_labels.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/program/app_update.hpp"
#include "qv/commands/dispatcher.hpp"

namespace qv::commands {

struct DesktopCommandContext {
  AppState& state;
  AppUpdater& updater;
  // Sets the texts of the tray's menu items (TrayMenuItems) on the toolkit's thread and tells `done`
  // how that went: the menu layer's error text on failure. Without a tray menu `done` is dropped
  // (or never set): the texts are only stored.
  std::function<void(const backend::TrayLabels&, std::function<void(std::expected<void, std::string>)> done)>
      apply_tray_labels;
};

// The context must outlive the table.
void add_desktop_commands(CommandTable& table, DesktopCommandContext& context);

// The reply of `app_update_check`: null, or {"version", "notes", "critical", "forced"} in that order.
std::string app_update_check_reply(const std::optional<AppUpdateAvailable>& offer);

}  // namespace qv::commands
