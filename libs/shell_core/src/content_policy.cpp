#include "qv/shell_core/content_policy.hpp"

#include <fmt/format.h>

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

void complete_policy(CspDirectives& policy, std::span<const ScriptHash> hashes) {
  for (auto [kind, name] : {std::pair{ScriptHash::Kind::script, std::string_view("script-src")},
                            std::pair{ScriptHash::Kind::style, std::string_view("style-src")}}) {
    bool any = false;
    for (const auto& h : hashes) any = any || h.kind == kind;
    if (!any) continue;
    std::string* sources = nullptr;
    for (auto& [n, s] : policy.directives) {
      if (n == name) sources = &s;
    }
    if (!sources) sources = &policy.directives.emplace_back(std::string(name), std::string()).second;
    if (!has_source(*sources, "'self'")) append_source(*sources, "'self'");
    for (const auto& h : hashes) {
      if (h.kind == kind) append_source(*sources, h.source);
    }
  }
}

}  // namespace qv::shell_core
