#include "qv/commands/page_commands.hpp"

#include "qv/commands/account/account_commands.hpp"
#include "qv/commands/account/notification_commands.hpp"
#include "qv/commands/account/social_commands.hpp"
#include "qv/commands/desktop/window_commands.hpp"
#include "qv/commands/library/deploy_commands.hpp"
#include "qv/commands/library/install_commands.hpp"
#include "qv/commands/library/library_commands.hpp"
#include "qv/commands/library/profile_commands.hpp"
#include "qv/commands/library/update_commands.hpp"
#include "qv/commands/program/app_commands.hpp"
#include "qv/commands/settings/game_commands.hpp"
#include "qv/commands/settings/launch_setup_commands.hpp"
#include "qv/commands/settings/settings_commands.hpp"
#include "qv/commands/studio/studio_package_commands.hpp"
#include "qv/commands/studio/studio_project_commands.hpp"
#include "qv/commands/studio/studio_version_commands.hpp"

namespace qv::commands {

CommandTable page_command_table(AppState& state, const PageCommandParts& parts) {
  CommandTable table;
  add_account_commands(table, state);
  add_profile_commands(table, state, parts.runtime);
  add_library_commands(table, state, parts.open_uri);
  add_game_commands(table, state);
  add_settings_commands(table, state);
  add_maintenance_commands(table, state, {parts.restart, parts.open_uri});
  add_update_commands(table, state);
  add_install_commands(table, state);
  add_deploy_commands(table, state);
  add_social_commands(table, state);
  add_launch_setup_commands(table, state, parts.open_uri);
  add_studio_package_commands(table, state);
  add_studio_version_commands(table, state, parts.runtime);
  add_studio_project_commands(table, state, parts.runtime);
  add_app_commands(table, state, parts.runtime);
  add_notification_commands(table, state, parts.desktop);
  add_desktop_window_commands(table, state, parts.desktop);
  add_desktop_commands(table, parts.desktop_context);
  return table;
}

}  // namespace qv::commands
