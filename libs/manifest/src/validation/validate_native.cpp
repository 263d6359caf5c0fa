// The last step of the manifest validator: a plug-in's native entry points.
#include "validate_steps.hpp"

#include <fmt/format.h>

#include <set>
#include <string>

#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/manifest/text_helpers.hpp"
#include "qv/manifest/validation/validate_checks.hpp"

namespace qv::manifest {
namespace {

constexpr std::string_view kNativeCapability = "launcher:qv6-native-v1";

bool is_integer(const json::JsonValue* v, std::initializer_list<std::uint64_t> allowed) {
  if (!v || !v->as_unsigned()) return false;
  for (std::uint64_t a : allowed) {
    if (*v->as_unsigned() == a) return true;
  }
  return false;
}

bool is_entrypoint_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

bool has_native_dependency(const json::Object& root) {
  const json::JsonValue* deps = root.find("dependencies");
  if (!deps || !deps->is_array()) return false;
  for (const json::JsonValue& dep : *deps->as_array()) {
    const json::JsonValue* id = dep.find("id");
    const json::JsonValue* version = dep.find("version");
    const json::JsonValue* optional = dep.find("optional");
    if (!dep.is_object() || !id || !id->is_string() || *id->as_string() != kNativeCapability) continue;
    if (optional && !json_value_eq(*optional, json::JsonValue(false))) continue;
    if (version && version->is_string() && *version->as_string() == "*") return true;
  }
  return false;
}

// The DLL path part of an accepted `path`, or none.
std::optional<std::string> dll_path(const json::JsonValue* v, const std::optional<std::string>& folder) {
  if (!v || !v->is_string() || !folder) return std::nullopt;
  auto target = parse_install_target(*v->as_string());
  if (!target || target->root != InstallRoot::game || !target->path) return std::nullopt;
  // A folder target ends in "/"; the path part of the reader has the slash removed.
  if (v->as_string()->ends_with('/')) return std::nullopt;
  const std::string& path = *target->path;
  const auto slash = path.rfind('/');
  const std::string_view segment = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  const auto dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == segment.size()) return std::nullopt;
  if (lowercase_path_key(segment.substr(dot + 1)) != "dll") return std::nullopt;
  if (!path.starts_with(*folder)) return std::nullopt;
  return path;
}

}  // namespace

void validate_native(ValidationState& state, const json::Object& root) {
  const json::JsonValue* native_value = root.find("native");
  if (!native_value) return;
  IssueList found;
  auto add = [&](std::string path, std::string_view message) {
    push_error(found, "native.invalid", std::move(path), std::string(message));
  };
  if (!is_integer(root.find("schemaVersion"), {2, 3})) {
    add("/native", "native entrypoints require schemaVersion 2 or 3; schema-1 readers must reject these packages");
  }
  if (!state.kind || *state.kind != PackageKind::Plugin) add("/native", "only kind: plugin packages may declare native entrypoints");
  const json::Object* native = native_value->as_object();
  if (native) {
    for (const json::Member& m : *native) {
      if (m.key != "abi" && m.key != "entrypoints") add(child_pointer("/native", m.key), "unknown native metadata field");
    }
    if (!is_integer(native->find("abi"), {1})) add("/native/abi", "only QV6 native ABI major 1 is supported");
    if (!has_native_dependency(root)) {
      add("/dependencies",
          "native ABI-1 plugins require launcher:qv6-native-v1 with version * (capability majors are not launcher "
          "package versions)");
    }
    const json::JsonValue* eps = native->find("entrypoints");
    const json::Array* entrypoints = eps ? eps->as_array() : nullptr;
    if (!entrypoints) {
      add("/native/entrypoints", "entrypoints must be an array");
    } else {
      if (entrypoints->empty() || entrypoints->size() > 8) add("/native/entrypoints", "declare 1-8 native entrypoints");
      std::optional<std::string> folder;
      if (state.own_id) folder = fmt::format("quorvel/plugins/{}/{}/", state.own_id->owner, state.own_id->slug);
      std::set<std::string, std::less<>> ids;
      std::set<std::string> dlls;
      for (std::size_t i = 0; i < entrypoints->size() && i < 8; ++i) {
        const std::string e = index_pointer("/native/entrypoints", i);
        const json::Object* entry = (*entrypoints)[i].as_object();
        if (!entry) {
          add(e, "entrypoint must be an object");
          continue;
        }
        for (const json::Member& m : *entry) {
          if (m.key != "id" && m.key != "export" && m.key != "path") add(child_pointer(e, m.key), "unknown entrypoint field");
        }
        const json::JsonValue* id = entry->find("id");
        if (!id || !id->is_string() || !is_entrypoint_id(*id->as_string()) || !ids.insert(*id->as_string()).second) {
          add(e + "/id", "entrypoint id must be unique, 1-64 lowercase letters/digits/dashes/underscores");
        }
        const json::JsonValue* exp = entry->find("export");
        if (!exp || !exp->is_string() || (*exp->as_string() != "qv6_mod_query" && *exp->as_string() != "tamsine_mod_query")) {
          add(e + "/export", "query export must be qv6_mod_query or transitional tamsine_mod_query");
        }
        const auto path = dll_path(entry->find("path"), folder);
        if (!path) {
          add(e + "/path", "entrypoint must name a game:/ DLL under quorvel/plugins/<this package id>/");
        } else if (!dlls.insert(lowercase_path_key(*path)).second) {
          add(e + "/path", "the same DLL cannot be registered twice");
        }
      }
    }
  } else {
    add("/native", "native must be an object");
  }
  for (ManifestIssue& issue : found) push_issue(state.issues, std::move(issue));
}

}  // namespace qv::manifest
