#include "qv/manifest/validation/validate_install_rules.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "qv/manifest/install_rules/glob.hpp"
#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/manifest/text_helpers.hpp"
#include "qv/manifest/validation/validate_checks.hpp"

namespace qv::manifest {
namespace {

std::size_t mix(std::size_t seed, std::size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

bool may_use_game_and_launcher(std::optional<PackageKind> kind) {
  return !kind || *kind == PackageKind::Plugin || *kind == PackageKind::Loader;
}

// The `from` member: the parsed source, or none after its issue.
std::optional<RuleSource> check_from(IssueList& issues, const json::Object& rule, const std::string& r) {
  if (!rule.contains("from")) {
    report_missing_field(issues, r, "from");
    return std::nullopt;
  }
  const std::string* text = get_optional_string(issues, rule, r, "from");
  if (!text) return std::nullopt;
  auto source = parse_rule_source(*text);
  if (!source) {
    push_error(issues, "install.from.invalid", r + "/from",
               fmt::format("`{}` is not a valid package path: {} (use a relative path like `content/`; a trailing `/` "
                           "means a directory)",
                           truncate_for_message(*text), source.error().to_string()));
    return std::nullopt;
  }
  if (!source->folder && lowercase_path_key(source->path) == "quorvel.json") {
    push_error(issues, "install.from.invalid", r + "/from", "the manifest itself can't be installed");
  }
  return std::move(*source);
}

void check_to(ValidationState& state, const json::Object& rule, const std::string& r, std::optional<PackageKind> kind) {
  IssueList& issues = state.issues;
  const json::JsonValue* to = rule.find("to");
  const std::string pointer = r + "/to";
  if (!to) {
    report_missing_field(issues, r, "to");
    return;
  }
  if (to->is_null()) return;
  const std::string* text = to->as_string();
  if (!text) {
    report_type_mismatch(issues, pointer, "a target string or null", *to);
    return;
  }
  auto target = parse_install_target(*text);
  if (!target) {
    if (target.error().kind == InstallTargetError::Kind::UnknownRoot) {
      push_error(issues, "install.root.unknown", pointer,
                 fmt::format("unknown root `{}`; v1 roots: game, mods, scripts, plugins, documents, launcher",
                             truncate_for_message(target.error().root)));
    } else {
      push_error(issues, "install.to.invalid", pointer,
                 fmt::format("`{}` is not a valid target: {}", truncate_for_message(*text), target.error().to_string()));
    }
    return;
  }
  if (target->root == InstallRoot::game && !may_use_game_and_launcher(kind)) {
    push_error(issues, "install.root.game_restricted", pointer,
               "only `loader` and `plugin` packages may install into `game:`; use `mods:`, `scripts:`, `plugins:` or "
               "`documents:`");
  } else if (target->root == InstallRoot::launcher) {
    if (!may_use_game_and_launcher(kind)) {
      push_error(issues, "install.root.launcher_restricted", pointer,
                 "only `loader` and `plugin` packages may install into `launcher:` (the module folder of the selected "
                 "launch method)");
    } else if (!state.launcher_use_pointer) {
      state.launcher_use_pointer = pointer;
    }
  }
}

void check_patterns(IssueList& issues, const json::Object& rule, const std::string& r, std::string_view member,
                    const std::optional<RuleSource>& source) {
  const json::Array* patterns = get_optional_array(issues, rule, r, member);
  if (!patterns) return;
  const std::string m = child_pointer(r, member);
  check_array_length(issues, m, patterns->size(), 0, 64, "patterns");
  if (source && !source->folder && !patterns->empty()) {
    push_warning(issues, "install.glob.on_file", m,
                 fmt::format("`{}` has no effect on a single-file rule (add a trailing `/` to `from` for a directory)",
                             member));
  }
  for (std::size_t k = 0; k < patterns->size(); ++k) {
    const std::string* pattern = (*patterns)[k].as_string();
    if (!pattern) {
      report_type_mismatch(issues, index_pointer(m, k), "a string", (*patterns)[k]);
      continue;
    }
    if (auto glob = Glob::compile(*pattern); !glob) {
      push_error(issues, "install.glob.invalid", index_pointer(m, k),
                 fmt::format("`{}` is not a valid glob: {}", truncate_for_message(*pattern), glob.error().to_string()));
    }
  }
}

// A hash that agrees with JSON value equality (object member order plays no part; 0 and -0 agree).
std::size_t json_value_hash(const json::JsonValue& value) {
  std::size_t h = static_cast<std::size_t>(value.kind());
  switch (value.kind()) {
    case json::Kind::null: return h;
    case json::Kind::boolean: return mix(h, *value.as_bool() ? 1 : 2);
    case json::Kind::unsigned_integer: return mix(h, std::hash<std::uint64_t>{}(*value.as_unsigned()));
    case json::Kind::signed_integer: return mix(h, std::hash<std::int64_t>{}(*value.as_signed()));
    case json::Kind::floating: {
      const double d = *value.as_double();
      return mix(h, std::hash<double>{}(d == 0.0 ? 0.0 : d));
    }
    case json::Kind::string: return mix(h, std::hash<std::string>{}(*value.as_string()));
    case json::Kind::array:
      for (const json::JsonValue& item : *value.as_array()) h = mix(h, json_value_hash(item));
      return h;
    case json::Kind::object: {
      // Member order plays no part: combine the members' hashes without regard to order.
      std::size_t sum = 0;
      for (const json::Member& m : *value.as_object()) {
        sum += mix(std::hash<std::string>{}(m.key), json_value_hash(m.value));
      }
      return mix(h, sum);
    }
  }
  return h;
}

}  // namespace

void check_install_rule_fields(ValidationState& state, const json::Array& rules, std::string_view pointer,
                               std::optional<PackageKind> kind) {
  IssueList& issues = state.issues;
  // Rules remembered for the repeat test, by hash; equal values are then compared in full.
  std::unordered_multimap<std::size_t, const json::JsonValue*> remembered;
  remembered.reserve(rules.size());
  static constexpr std::string_view allowed[] = {"from", "to", "include", "exclude"};
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const json::JsonValue& element = rules[i];
    const std::string r = index_pointer(pointer, i);
    if (const json::Object* rule = element.as_object()) {
      if (rule->contains("op")) {
        push_error(issues, "install.op.reserved", r + "/op",
                   "`op` rules (e.g. archive-patch) are reserved for a later version of the format");
      } else {
        warn_unlisted_fields(issues, *rule, r, allowed);
        const std::optional<RuleSource> source = check_from(issues, *rule, r);
        check_to(state, *rule, r, kind);
        check_patterns(issues, *rule, r, "include", source);
        check_patterns(issues, *rule, r, "exclude", source);
      }
    } else {
      report_type_mismatch(issues, r, "an object", element);
    }
    const std::size_t h = json_value_hash(element);
    bool repeat = false;
    for (auto [it, end] = remembered.equal_range(h); it != end && !repeat; ++it) {
      repeat = json_value_eq(*it->second, element);
    }
    if (repeat) {
      push_warning(issues, "install.duplicate_rule", r, "this rule is identical to an earlier rule");
    } else {
      remembered.emplace(h, &element);
    }
  }
}

}  // namespace qv::manifest
