#include "qv/commands/access/command_access.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/commands/access/permission_manifest.hpp"

namespace qv::commands {
namespace {

using Commands = std::vector<std::string>;

// A permission by its exact identifier: no case folding, "_" is not "-".
const CommandPermission* permission(const PermissionManifest& manifest, std::string_view identifier) {
  auto it = manifest.permissions.find(identifier);
  return it == manifest.permissions.end() ? nullptr : &it->second;
}

class CommandCatalogues : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    authority_ = new CommandAuthority(
        CommandAuthority::create(built_in_permission_manifests(), main_window_access_table().value()));
  }
  static void TearDownTestSuite() { delete authority_; }
  static const PermissionManifest& manifest(std::string_view key) { return authority_->manifests().find(key)->second; }
  static std::size_t grants_met(std::string_view key, std::string_view window = "main",
                                const CallOrigin& origin = CallOrigin::local_content()) {
    auto grants = authority_->resolve_call(key, window, window, origin);
    return grants ? grants->size() : 0;
  }
  static CommandAuthority* authority_;
};
CommandAuthority* CommandCatalogues::authority_ = nullptr;

TEST_F(CommandCatalogues, ApplicationManifest) {
  const auto& app = manifest("__app-acl__");
  EXPECT_EQ(authority_->manifests().begin()->first, "__app-acl__");
  EXPECT_EQ(authority_->manifests().size(), 19u);
  EXPECT_FALSE(app.default_group);
  EXPECT_FALSE(app.global_scope_schema);
  ASSERT_EQ(app.permissions.size(), 280u);
  EXPECT_EQ(app.permissions.begin()->first, "allow-account-become-creator");
  EXPECT_EQ(app.permissions.rbegin()->first, "deny-wizard-commit");
  ASSERT_EQ(app.permission_groups.size(), 1u);
  const auto& ipc = app.permission_groups.at("ipc");
  EXPECT_EQ(ipc.description, "");
  ASSERT_EQ(ipc.permissions.size(), 140u);
  EXPECT_EQ(ipc.permissions[0], "allow-app-info");
  EXPECT_EQ(ipc.permissions[1], "allow-deeplink-pending");
  EXPECT_EQ(ipc.permissions[2], "allow-catalog-get");
  EXPECT_EQ(ipc.permissions[138], "allow-pick-folder");
  EXPECT_EQ(ipc.permissions[139], "allow-pick-file");
  for (const auto& member : ipc.permissions) EXPECT_TRUE(permission(app, member)) << member;
  for (const auto& [id, p] : app.permissions) EXPECT_EQ(id, p.identifier);

  auto it = app.permissions.find("allow-collection-get");
  const Commands in_order = {"allow-collection-get", "allow-collection-install", "allow-collection-install-plan",
                             "allow-collections-add-items"};
  for (const auto& id : in_order) EXPECT_EQ((it++)->first, id);

  const auto* allow_play = permission(app, "allow-play");
  ASSERT_TRUE(allow_play);
  EXPECT_EQ(allow_play->allowed_commands, Commands{"play"});
  EXPECT_TRUE(allow_play->denied_commands.empty());
  EXPECT_FALSE(allow_play->scope_allowed || allow_play->scope_denied || allow_play->version || allow_play->description);
  const auto* deny_play = permission(app, "deny-play");
  ASSERT_TRUE(deny_play);
  EXPECT_TRUE(deny_play->allowed_commands.empty());
  EXPECT_EQ(deny_play->denied_commands, Commands{"play"});
  EXPECT_FALSE(permission(app, "allow-mods_list"));
  EXPECT_FALSE(permission(app, "allow-mods-lists"));
}

TEST_F(CommandCatalogues, ShellAndPluginManifests) {
  struct Case {
    const char* key;
    std::size_t permissions;
    std::size_t default_members;
  };
  const Case cases[] = {
      {"core", 0, 9},           {"core:app", 36, 8},      {"core:event", 8, 4},     {"core:image", 10, 5},
      {"core:menu", 44, 22},    {"core:path", 18, 9},     {"core:resources", 2, 1}, {"core:tray", 32, 16},
      {"core:webview", 36, 4},  {"core:window", 158, 28}, {"deep-link", 8, 1},      {"dialog", 10, 3},
      {"log", 2, 1},            {"notification", 34, 17}, {"opener", 7, 3},         {"process", 4, 2},
      {"updater", 8, 4},        {"window-state", 6, 3},
  };
  for (const auto& c : cases) {
    const auto& m = manifest(c.key);
    EXPECT_EQ(m.permissions.size(), c.permissions) << c.key;
    ASSERT_TRUE(m.default_group) << c.key;
    EXPECT_EQ(m.default_group->identifier, "default");
    EXPECT_EQ(m.default_group->description, "");
    EXPECT_EQ(m.default_group->permissions.size(), c.default_members) << c.key;
    EXPECT_TRUE(m.permission_groups.empty()) << c.key;
    for (const auto& member : m.default_group->permissions) EXPECT_FALSE(member.starts_with("deny-")) << c.key;
  }
  EXPECT_EQ(manifest("core").default_group->permissions.front(), "core:path:default");

  const auto* ask = permission(manifest("dialog"), "allow-ask");
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->allowed_commands, Commands{"message"});
  EXPECT_EQ(permission(manifest("dialog"), "deny-confirm")->denied_commands, Commands{"message"});

  const auto* urls = permission(manifest("opener"), "allow-default-urls");
  ASSERT_TRUE(urls);
  EXPECT_TRUE(urls->allowed_commands.empty());
  EXPECT_TRUE(urls->denied_commands.empty());
  EXPECT_FALSE(urls->scope_denied);
  ASSERT_TRUE(urls->scope_allowed);
  std::vector<std::string> patterns;
  for (const auto& entry : *urls->scope_allowed) patterns.push_back(*entry.find("url")->as_string());
  EXPECT_EQ(patterns, (Commands{"mailto:*", "tel:*", "http://*", "https://*"}));

  EXPECT_EQ(permission(manifest("core:event"), "deny-listen")->denied_commands, Commands{"listen"});
  EXPECT_EQ(permission(manifest("core:menu"), "allow-new")->allowed_commands, Commands{"new"});
}

TEST_F(CommandCatalogues, MainWindowTable) {
  const auto& table = authority_->table();
  std::size_t grants = 0;
  std::size_t plugin_keys = 0;
  for (const auto& [key, list] : table.allowed_commands) {
    grants += list.size();
    if (key.starts_with("plugin:")) ++plugin_keys;
  }
  EXPECT_EQ(table.allowed_commands.size(), 240u);
  EXPECT_EQ(grants, 242u);
  EXPECT_EQ(plugin_keys, 100u);
  EXPECT_EQ(table.allowed_commands.begin()->first, "account_become_creator");
  EXPECT_EQ(table.allowed_commands.rbegin()->first, "wizard_commit");
  EXPECT_TRUE(table.denied_commands.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scopes.empty());
  EXPECT_TRUE(table.app_commands_gated);
}

TEST_F(CommandCatalogues, GateDecidesByExactKeyWindowAndOrigin) {
  struct Case {
    const char* key;
    std::size_t grants;  // 0: refused
  };
  const Case cases[] = {
      {"mods_list", 1},
      {"plugin:window|is_maximized", 2},
      {"plugin:window|internal_toggle_maximize", 2},
      {"plugin:window|start_dragging", 1},
      {"plugin:window|title", 1},
      {"plugin:event|listen", 1},
      {"plugin:event|unlisten", 1},
      {"plugin:webview|internal_toggle_devtools", 1},
      {"plugin:log|log", 1},
      {"plugin:deep-link|get_current", 1},
      {"plugin:app|version", 1},
      {"window_close", 1},
      {"plugin:window|close", 0},
      {"plugin:window|minimize", 0},
      {"plugin:window|toggle_maximize", 0},
      {"plugin:window|set_title", 0},
      {"plugin:webview|create_webview_window", 0},
      {"plugin:app|exit", 0},
      {"plugin:dialog|open", 0},
      {"plugin:opener|open_url", 0},
      {"plugin:notification|notify", 0},
      {"plugin:process|restart", 0},
      {"plugin:updater|check", 0},
      {"plugin:window-state|save_window_state", 0},
      {"plugin:nosuchgroup|anything", 0},
      {"mods-list", 0},
      {"mods_list ", 0},
      {"Mods_list", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grants_met(c.key), c.grants) << c.key;
    auto gate = check_command_access(*authority_, c.key, "main", CallOrigin::local_content());
    if (c.grants == 0) {
      ASSERT_FALSE(gate) << c.key;
      EXPECT_EQ(gate.error(), "Command " + std::string(c.key) + " not allowed by ACL");
    } else {
      EXPECT_TRUE(gate) << c.key;
    }
  }
  for (const char* window : {"Main", "main2", "", "settings"}) EXPECT_EQ(grants_met("mods_list", window), 0u) << window;
  EXPECT_EQ(grants_met("mods_list", "main", CallOrigin::remote("https://example.com/")), 0u);
  EXPECT_EQ(check_command_access(*authority_, "plugin:window|close", "main", CallOrigin::local_content()).error(),
            "Command plugin:window|close not allowed by ACL");
}

}  // namespace
}  // namespace qv::commands
