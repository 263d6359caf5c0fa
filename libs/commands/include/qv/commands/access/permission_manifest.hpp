#pragma once
// The permission catalogues: for every component whose commands a page could call (the
// application itself under "__app-acl__", the shell core's command groups, the plug-ins), which
// permissions exist, which command each allows or denies, and the groups that bundle them. The
// data is generated at build time from the tables in tools/acl_gen/tables.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/platform/json/value.hpp"

namespace qv::commands {

// The key of the application's own manifest (sorts before every other key).
inline constexpr std::string_view app_acl_key = "__app-acl__";

struct CommandPermission {
  std::string identifier;
  std::optional<std::uint64_t> version;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<json::JsonValue>> scope_allowed;
  std::optional<std::vector<json::JsonValue>> scope_denied;
  std::optional<std::vector<std::string>> platforms;
  friend bool operator==(const CommandPermission&, const CommandPermission&) = default;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // identifiers, or "<manifest key>:<group>" references
  friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, CommandPermission, std::less<>> permissions;
  std::map<std::string, PermissionGroup, std::less<>> permission_groups;
  std::optional<json::JsonValue> global_scope_schema;
};

using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// The 19 built-in manifests: the application's, the shell core's and the plug-ins'.
ManifestMap built_in_permission_manifests();

}  // namespace qv::commands
