#include "qv/commands/access/permission_manifest.hpp"

#include <algorithm>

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

void expand_into(const ManifestMap& manifests, std::string_view key, const PermissionGroup& group,
                 std::vector<std::pair<std::string, std::string>>& out) {
  for (const auto& member : group.permissions) {
    if (const auto colon = member.rfind(':'); colon != std::string::npos) {
      const std::string_view ref_key = std::string_view(member).substr(0, colon);
      auto m = manifests.find(ref_key);
      if (m == manifests.end()) continue;
      if (const PermissionGroup* g = m->second.find_group(std::string_view(member).substr(colon + 1))) {
        expand_into(manifests, ref_key, *g, out);
      }
      continue;
    }
    auto m = manifests.find(key);
    if (m == manifests.end()) continue;
    const CommandPermission* p = m->second.find_permission(member);
    if (!p) continue;
    for (const auto& command : p->allowed_commands) {
      std::pair<std::string, std::string> item{std::string(key), command};
      if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(std::move(item));
    }
  }
}

}  // namespace

const CommandPermission* PermissionManifest::find_permission(std::string_view identifier) const {
  auto it = permissions.find(identifier);
  return it == permissions.end() ? nullptr : &it->second;
}

const PermissionGroup* PermissionManifest::find_group(std::string_view identifier) const {
  if (identifier == "default") return default_group ? &*default_group : nullptr;
  auto it = permission_groups.find(identifier);
  return it == permission_groups.end() ? nullptr : &it->second;
}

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

std::vector<std::pair<std::string, std::string>> expand_group(const ManifestMap& manifests, std::string_view manifest_key,
                                                              const PermissionGroup& group) {
  std::vector<std::pair<std::string, std::string>> out;
  expand_into(manifests, manifest_key, group, out);
  return out;
}

}  // namespace qv::commands
