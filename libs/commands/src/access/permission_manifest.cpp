#include "qv/commands/access/permission_manifest.hpp"

#include "acl_rows.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::commands {
namespace {

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto at = text.find(sep);
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

}  // namespace

ManifestMap built_in_permission_manifests() {
  ManifestMap manifests;
  for (std::string_view key : acl_rows::manifest_keys()) manifests.emplace(std::string(key), PermissionManifest{});
  for (const auto& row : acl_rows::permissions()) {
    CommandPermission p;
    p.identifier = std::string(row.identifier);
    p.allowed_commands = split(row.allowed, ' ');
    p.denied_commands = split(row.denied, ' ');
    if (row.has_scope_allowed) {
      auto& entries = p.scope_allowed.emplace();
      for (const auto& text : split(row.scope_allowed, '\n')) {
        // The generator copies the tables' JSON; the tables are ours and tested.
        if (auto value = json::parse(text)) entries.push_back(std::move(*value));
      }
    }
    manifests[std::string(row.manifest)].permissions.emplace(p.identifier, std::move(p));
  }
  for (const auto& row : acl_rows::groups()) {
    PermissionGroup g{std::string(row.identifier), std::string(), split(row.members, ' ')};
    auto& manifest = manifests[std::string(row.manifest)];
    if (row.is_default) {
      manifest.default_group = std::move(g);
    } else {
      manifest.permission_groups.emplace(g.identifier, std::move(g));
    }
  }
  return manifests;
}

}  // namespace qv::commands
