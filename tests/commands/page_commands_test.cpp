// The program's command table against the page's list of commands: every name the page calls is
// served, exactly once, and nothing else is.
#include "qv/commands/page_commands.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake_desktop_shell.hpp"
#include "qv/commands/program/app_update.hpp"

namespace qv::commands {
namespace {

// The commands of the page, grouped by the domain whose module serves them.
const std::vector<std::string_view> kPageCommands = {
    "deeplink_pending", "app_update_check", "app_update_install", "mods_list", "mod_get", "mods_set_enabled",
    "mods_uninstall", "mod_pin", "mod_set_options", "mod_open_folder", "mod_compat_report", "library_status",
    "mods_enable_check", "mod_set_update_policy", "loaders_list", "loader_install", "deploy_preview",
    "deploy_run", "play", "restore_vanilla", "deploy_verify", "install_plan", "install_execute",
    "install_file", "wizard_commit", "collection_install_plan", "collection_install", "profile_missing_plan",
    "profile_missing_install", "load_order_get", "load_order_move", "load_order_auto_sort",
    "load_order_set_locked", "conflicts_get", "games_detect", "games_add", "games_list", "games_set_active",
    "games_remove", "games_set_deploy_method", "games_staging_check", "games_staging_move",
    "launch_methods_list", "launch_setup_get", "larp_config_get", "larp_config_save", "launch_setup_set",
    "larp_game_directory_sync", "larp_folder_open", "profiles_list", "profiles_create", "profiles_rename",
    "profiles_delete", "profiles_switch", "profiles_export", "profiles_import", "profiles_export_file",
    "profiles_import_file", "downloads_list", "download_pause", "download_resume", "download_cancel",
    "updates_check", "updates_apply", "mod_rollback", "app_update_status", "revocations_list",
    "revocations_dismiss", "updates_auto_report", "auth_state", "auth_sign_in", "auth_cancel_sign_in",
    "auth_sign_out", "auth_complete_profile", "account_become_creator", "catalog_get", "diagnostics_share",
    "diagnostics_export", "ui_crash_report", "app_info", "data_dir_move", "caches_clear", "library_health",
    "library_reset", "logs_open", "notifications_list", "notifications_mark_read", "notifications_toast",
    "settings_get", "settings_set", "window_minimize", "window_toggle_maximize", "window_close",
    "open_external", "pick_folder", "pick_file", "pick_save_file", "tray_set_labels", "social_rate",
    "social_follow", "social_comment", "social_comment_pin", "social_comment_edit", "social_comment_delete",
    "social_report", "collections_publish", "collections_mine", "collection_get", "collections_create",
    "collections_update", "collections_add_items", "collections_delete", "studio_projects_list",
    "studio_project_get", "studio_project_create", "studio_project_update", "studio_media_add",
    "studio_media_read", "studio_media_remove", "studio_media_arrange", "studio_analytics",
    "studio_project_delete", "studio_project_transfer", "studio_members_list", "studio_member_invite",
    "studio_member_update", "studio_member_remove", "studio_folder_scan", "studio_validate",
    "studio_build_package", "studio_test_install", "studio_publish", "studio_upload_pause",
    "studio_upload_resume", "studio_upload_cancel", "studio_version_status", "studio_version_yank",
    "studio_package_inspect", "studio_version_update", "studio_version_file_remove",
};

std::expected<void, std::string> opened(const std::string&) { return {}; }

TEST(PageCommandTable, ServesEveryCommandOfThePageAndNothingElse) {
  shell_core::StartupConfig config;
  config.app_version = "0.2.12";
  config.demo = true;
  AppState state(config, nullptr);
  AppUpdater updater(state, AppUpdaterOptions{});
  DesktopCommandContext context{state, updater, {}};
  testing::FakeDesktopShell desktop;
  platform::Runtime runtime{1, 1};

  const CommandTable table = page_command_table(state, {runtime, desktop, context, [] {}, opened});

  ASSERT_EQ(std::set<std::string_view>(kPageCommands.begin(), kPageCommands.end()).size(), 140u);
  for (std::string_view name : kPageCommands) EXPECT_NE(table.find(name), nullptr) << name;
  EXPECT_EQ(table.size(), kPageCommands.size());

  // The names are matched whole: no case folding, trimming or prefix match.
  for (std::string_view near : {"", "PLAY", "play ", "mods", "Mods_list", "studio_version_file_remove_"}) {
    EXPECT_EQ(table.find(near), nullptr) << near;
  }
}

}  // namespace
}  // namespace qv::commands
