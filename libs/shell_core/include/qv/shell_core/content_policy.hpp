#pragma once
// The content security policy of the window's pages: a list of directives, each with its sources
// as one space-separated text. Every served page gets a copy of the production policy with the
// hash sources of the embedded scripts added to "script-src".
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// Adds the hash sources to the policy: script hashes to "script-src", style hashes to "style-src",
// each directive created when missing and given "'self'" first unless it has it.
void complete_policy(CspDirectives& policy, std::span<const ScriptHash> hashes);

}  // namespace qv::shell_core
