#pragma once
// The content security policy of the window's pages: a list of directives, each with its sources
// as one space-separated text. Every served page gets a copy of the production policy with the
// hash sources of the embedded scripts added to "script-src".
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qv/shell_core/asset_table.hpp"

namespace qv::shell_core {

// The window's own origin: a custom URI scheme of the program, registered secure and CORS-enabled.
inline constexpr std::string_view kAppScheme = "qv-app";
inline constexpr std::string_view kAppOrigin = "qv-app://localhost";
inline constexpr std::string_view kMediaOrigin = "https://media.quorvel.app";

struct CspDirectives {
  std::vector<std::pair<std::string, std::string>> directives;  // name, sources

  // The sources of a directive, or nullptr.
  const std::string* find(std::string_view name) const;
  // "name sources; name sources" with nothing after the last.
  std::string to_header() const;
};

CspDirectives production_policy();
// Also admits the local development servers (ports 8787, 8788 and 1420); never used by a packaged
// program.
CspDirectives development_policy();

// Which directives the page server may add sources to: the switch `true` forbids every addition,
// a list names the directives that must not change; `false` (the program's setting) allows all.
using PolicyModification = std::variant<bool, std::vector<std::string>>;
bool policy_modification_allows(const PolicyModification& modification, std::string_view directive);

// Placeholders a page may carry where a script or style element needs a nonce; each occurrence is
// replaced by a fresh random number for every response.
inline constexpr std::string_view kScriptNoncePlaceholder = "__QV_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__QV_STYLE_NONCE__";

// Completes one page's copy of the policy: for "script-src", then "style-src", when the
// modification setting lets it change, replaces the page's nonce placeholders of that kind by
// fresh numbers and adds their "'nonce-N'" sources, then the hash sources of that kind. A
// directive that gets neither stays as it is; one that gets some is created when missing and
// given "'self'" first unless it has it.
void complete_policy(CspDirectives& policy, std::string& page, std::span<const ScriptHash> hashes,
                     const PolicyModification& modification);

}  // namespace qv::shell_core
