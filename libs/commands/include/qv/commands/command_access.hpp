#pragma once
// Which commands a page may call: the resolved access table of the window "main" and the authority
// the bridge consults before a call reaches the dispatcher or a plug-in.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/commands/label_pattern.hpp"
#include "qv/commands/permission_manifest.hpp"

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

struct CommandScope {
  std::optional<std::vector<json::Value>> allowed;
  std::optional<std::vector<json::Value>> denied;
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

class CommandAuthority {
 public:
  static CommandAuthority create(ManifestMap manifests, CommandAccessTable table);

  // The grants of `key` that the call meets, in list order; nothing when the call is not granted.
  // The key is matched byte for byte.
  std::optional<std::vector<CommandGrant>> resolve_call(std::string_view key, std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const CallOrigin& origin) const;

  const ManifestMap& manifests() const { return manifests_; }
  const CommandAccessTable& table() const { return table_; }

 private:
  ManifestMap manifests_;
  CommandAccessTable table_;
};

// The text of a refused call: "Command <key> not allowed by ACL", the key as sent.
std::string command_refusal_text(std::string_view key);

// The gate in front of the dispatcher and the plug-in routing: ok, or the refusal text.
std::expected<void, std::string> check_command_access(const CommandAuthority& authority, std::string_view key,
                                                      std::string_view window_label, const CallOrigin& origin);

}  // namespace qv::commands
