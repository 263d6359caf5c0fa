#include "qv/commands/access/command_access.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "acl_rows.hpp"
#include "qv/commands/access/call_scopes.hpp"

namespace qv::commands {
namespace {

bool matches_any(const std::vector<LabelPattern>& patterns, std::string_view label) {
  for (const auto& p : patterns) {
    if (p.matches(label)) return true;
  }
  return false;
}

bool context_met(const CommandGrant& grant, const CallOrigin& origin) {
  // No grant of ours is remote; a remote grant would need a URL pattern, which none carries.
  return grant.local && origin.local;
}

}  // namespace

std::expected<CommandAccessTable, std::string> main_window_access_table() {
  CommandAccessTable table;
  std::map<std::string, LabelPattern, std::less<>> compiled;
  for (const auto& row : acl_rows::grants()) {
    if (row.window != "main") continue;
    auto pattern = compiled.find(row.window);
    if (pattern == compiled.end()) {
      auto made = LabelPattern::compile(row.window);
      if (!made) return std::unexpected(std::move(made.error()));
      pattern = compiled.emplace(std::string(row.window), std::move(*made)).first;
    }
    std::vector<CommandGrant> list(row.count, CommandGrant{true, {pattern->second}, {}, std::nullopt});
    table.allowed_commands.emplace(std::string(row.key), std::move(list));
  }
  table.app_commands_gated = true;
  return table;
}

CommandAuthority CommandAuthority::create(ManifestMap manifests, CommandAccessTable table) {
  CommandAuthority authority;
  authority.manifests_ = std::move(manifests);
  authority.table_ = std::move(table);
  for (const auto& scope : authority.table_.command_scopes) authority.shared_->command_caches.try_emplace(scope.first);
  return authority;
}

std::optional<std::vector<CommandGrant>> CommandAuthority::resolve_call(std::string_view key,
                                                                        std::string_view window_label,
                                                                        std::string_view webview_label,
                                                                        const CallOrigin& origin) const {
  std::lock_guard lock(shared_->lock);
  if (auto denied = table_.denied_commands.find(key); denied != table_.denied_commands.end()) {
    for (const auto& grant : denied->second) {
      if (context_met(grant, origin)) return std::nullopt;
    }
  }
  auto allowed = table_.allowed_commands.find(key);
  if (allowed == table_.allowed_commands.end()) return std::nullopt;
  std::vector<CommandGrant> met;
  for (const auto& grant : allowed->second) {
    if (!context_met(grant, origin)) continue;
    if (matches_any(grant.webview_patterns, webview_label) || matches_any(grant.window_patterns, window_label)) {
      met.push_back(grant);
    }
  }
  if (met.empty()) return std::nullopt;
  return met;
}

CallScopes CommandAuthority::call_scopes(std::string_view key, const std::vector<CommandGrant>& grants) const {
  std::vector<std::uint64_t> refs;
  for (const auto& grant : grants) {
    if (grant.scope_ref) refs.push_back(*grant.scope_ref);
  }
  std::string component(kAppAclComponent);
  if (key.starts_with("plugin:")) {
    const auto rest = key.substr(7);
    component = std::string(rest.substr(0, rest.find('|')));
  }
  return CallScopes(this, std::move(refs), std::move(component));
}

std::size_t CommandAuthority::cached_command_scopes(std::uint64_t scope_ref) const {
  std::lock_guard lock(shared_->lock);
  auto cache = shared_->command_caches.find(scope_ref);
  return cache == shared_->command_caches.end() ? 0 : cache->second.size();
}

std::size_t CommandAuthority::cached_global_scopes() const {
  std::lock_guard lock(shared_->lock);
  return shared_->global_cache.size();
}

std::string command_refusal_text(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

std::expected<std::vector<CommandGrant>, std::string> check_command_access(const CommandAuthority& authority,
                                                                           std::string_view key,
                                                                           std::string_view window_label,
                                                                           const CallOrigin& origin) {
  // Application commands are gated too while the table says so (always, in this program).
  if (!key.starts_with("plugin:") && !authority.table().app_commands_gated && origin.local) {
    return std::vector<CommandGrant>{};
  }
  // The webview carries the window's label; no grant names a webview.
  auto grants = authority.resolve_call(key, window_label, window_label, origin);
  if (!grants) return std::unexpected(command_refusal_text(key));
  return std::move(*grants);
}

}  // namespace qv::commands
