#include "qv/shell_core/content_policy.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "qv/platform/crypto/secure_random.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::shell_core {

namespace {

bool has_source(std::string_view sources, std::string_view source) {
  std::size_t start = 0;
  while (start <= sources.size()) {
    auto end = sources.find(' ', start);
    if (end == std::string_view::npos) end = sources.size();
    if (sources.substr(start, end - start) == source) return true;
    start = end + 1;
  }
  return false;
}

void append_source(std::string& sources, std::string_view source) {
  if (!sources.empty()) sources += ' ';
  sources += source;
}

std::uint64_t random_nonce() {
  std::array<std::uint8_t, 8> bytes{};
  platform::secure_random_bytes(bytes);
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// Replaces every occurrence of `placeholder` in the page by a fresh number; the nonce sources.
std::vector<std::string> replace_nonces(std::string& page, std::string_view placeholder) {
  std::vector<std::string> sources;
  for (std::size_t at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
    const std::string number = fmt::format("{}", random_nonce());
    page.replace(at, placeholder.size(), number);
    at += number.size();
    sources.push_back(fmt::format("'nonce-{}'", number));
  }
  return sources;
}

}  // namespace

const std::string* CspDirectives::find(std::string_view name) const {
  for (const auto& [n, sources] : directives) {
    if (n == name) return &sources;
  }
  return nullptr;
}

std::string CspDirectives::to_header() const {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
  }
  return out;
}

CspDirectives production_policy() {
  const std::string api(kBuiltInApiOrigin);
  return {{
      {"base-uri", "'self'"},
      {"connect-src", fmt::format("{}: {} {}", kAppScheme, kAppOrigin, api)},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"form-action", "'none'"},
      {"frame-src", "'none'"},
      {"img-src", fmt::format("'self' {} data: blob:", api)},
      {"media-src", fmt::format("'self' {}", api)},
      {"object-src", "'none'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
  }};
}

CspDirectives development_policy() {
  const std::string api(kBuiltInApiOrigin);
  return {{
      {"base-uri", "'self'"},
      {"connect-src", fmt::format("{}: {} {} http://localhost:8787 http://localhost:8788 http://localhost:1420 "
                                  "ws://localhost:1420",
                                  kAppScheme, kAppOrigin, api)},
      {"default-src", "'self'"},
      {"font-src", "'self' http://localhost:1420 data:"},
      {"frame-src", "'none'"},
      {"img-src", fmt::format("'self' {} http://localhost:8787 http://localhost:8788 http://localhost:1420 data: blob:",
                              kMediaOrigin)},
      {"media-src", fmt::format("'self' {} http://localhost:8787", kMediaOrigin)},
      {"object-src", "'none'"},
      {"script-src", "'self' 'unsafe-inline'"},
      {"style-src", "'self' 'unsafe-inline'"},
  }};
}

bool policy_modification_allows(const PolicyModification& modification, std::string_view directive) {
  if (const bool* forbidden = std::get_if<bool>(&modification)) return !*forbidden;
  const auto& kept = std::get<std::vector<std::string>>(modification);
  return std::find(kept.begin(), kept.end(), directive) == kept.end();
}

void complete_policy(CspDirectives& policy, std::string& page, std::span<const ScriptHash> hashes,
                     const PolicyModification& modification) {
  struct Kind {
    ScriptHash::Kind kind;
    std::string_view directive;
    std::string_view placeholder;
  };
  for (const Kind& k : {Kind{ScriptHash::Kind::script, "script-src", kScriptNoncePlaceholder},
                        Kind{ScriptHash::Kind::style, "style-src", kStyleNoncePlaceholder}}) {
    if (!policy_modification_allows(modification, k.directive)) continue;
    const std::vector<std::string> nonces = replace_nonces(page, k.placeholder);
    const bool any_hash = std::any_of(hashes.begin(), hashes.end(), [&](const ScriptHash& h) { return h.kind == k.kind; });
    if (nonces.empty() && !any_hash) continue;
    std::string* sources = nullptr;
    for (auto& [n, s] : policy.directives) {
      if (n == k.directive) sources = &s;
    }
    if (!sources) sources = &policy.directives.emplace_back(std::string(k.directive), std::string()).second;
    if (!has_source(*sources, "'self'")) append_source(*sources, "'self'");
    for (const auto& nonce : nonces) append_source(*sources, nonce);
    for (const auto& h : hashes) {
      if (h.kind == k.kind) append_source(*sources, h.source);
    }
  }
}

}  // namespace qv::shell_core
