#pragma once
// Which commands a page may call: the resolved access table of the window "main" and the authority
// the bridge consults before a call reaches the dispatcher or a plug-in.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/commands/access/command_scope.hpp"
#include "qv/commands/access/label_pattern.hpp"
#include "qv/commands/access/permission_manifest.hpp"

namespace qv::commands {

// Where the calling page came from: the program's own pages are local; anything else is remote.
struct CallOrigin {
  bool local = true;
  std::string url;  // of a remote page
  static CallOrigin local_content() { return {}; }
  static CallOrigin remote(std::string page_url) { return {false, std::move(page_url)}; }
};

struct CommandGrant {
  bool local = true;  // met by local content only
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope_ref;
  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandAccessTable {
  GrantMap allowed_commands;
  GrantMap denied_commands;
  std::map<std::uint64_t, CommandScope> command_scopes;
  std::map<std::string, CommandScope, std::less<>> global_scopes;
  // Set: application commands (no "plugin:" prefix) need a grant like any other.
  bool app_commands_gated = true;
};

// The table of the window "main", resolved when the program was built, its label patterns
// compiled; the failure of a pattern that does not compile.
std::expected<CommandAccessTable, std::string> main_window_access_table();

// The component of the application's own commands, the key of their global scope.
inline constexpr std::string_view kAppAclComponent = "__app-acl__";

class CallScopes;

// The manifests and the access table, with the caches of the converted scopes: one per scope
// reference of the table and one for all the global scopes. One lock covers resolving a call and
// reading scopes; nothing changes the grants once the authority is made. (The dispatcher's account
// calls what the window checks a call against `CommandPermissions`; it is this authority.)
class CommandAuthority {
 public:
  // Takes both over and makes the empty caches.
  static CommandAuthority create(ManifestMap manifests, CommandAccessTable table);

  // The grants of `key` that the call meets, in list order; nothing when the call is not granted.
  // The key is matched byte for byte.
  std::optional<std::vector<CommandGrant>> resolve_call(std::string_view key, std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const CallOrigin& origin) const;

  // What the command `key` may read after its call met `grants`: the scopes of their scope
  // references and the global scope of its component ("__app-acl__", or the command group of a
  // "plugin:" key).
  CallScopes call_scopes(std::string_view key, const std::vector<CommandGrant>& grants) const;

  // The scope of a scope reference read as T, converted once and then kept in that reference's
  // cache; a reference the table does not have is an error.
  template <class T>
  std::expected<std::shared_ptr<const ScopeValues<T>>, std::string> command_scope(std::uint64_t scope_ref) const {
    std::lock_guard lock(shared_->lock);
    auto scope = table_.command_scopes.find(scope_ref);
    auto cache = shared_->command_caches.find(scope_ref);
    if (scope == table_.command_scopes.end() || cache == shared_->command_caches.end()) {
      return std::unexpected("no command scope " + std::to_string(scope_ref));
    }
    return cache->second.template get<T>({}, scope->second);
  }

  // The global scope of a component read as T (empty when the table has none), converted once and
  // then kept in the global cache.
  template <class T>
  std::expected<std::shared_ptr<const ScopeValues<T>>, std::string> global_scope(std::string_view component) const {
    static const CommandScope none;
    std::lock_guard lock(shared_->lock);
    auto scope = table_.global_scopes.find(component);
    return shared_->global_cache.template get<T>(component, scope == table_.global_scopes.end() ? none : scope->second);
  }

  // How many converted scopes the caches keep: those of one scope reference, or the global ones.
  std::size_t cached_command_scopes(std::uint64_t scope_ref) const;
  std::size_t cached_global_scopes() const;

  const ManifestMap& manifests() const { return manifests_; }
  const CommandAccessTable& table() const { return table_; }

 private:
  struct Shared {
    std::mutex lock;
    std::map<std::uint64_t, ScopeCache> command_caches;
    ScopeCache global_cache;
  };

  ManifestMap manifests_;
  CommandAccessTable table_;
  std::unique_ptr<Shared> shared_ = std::make_unique<Shared>();
};

// The text of a refused call: "Command <key> not allowed by ACL", the key as sent.
std::string command_refusal_text(std::string_view key);

// The gate in front of the dispatcher and the plug-in routing: the grants the call met (none for an
// application command the table does not gate), or the refusal text.
std::expected<std::vector<CommandGrant>, std::string> check_command_access(const CommandAuthority& authority,
                                                                           std::string_view key,
                                                                           std::string_view window_label,
                                                                           const CallOrigin& origin);

}  // namespace qv::commands
