// Steps of the manifest validator: the game and its builds, dependencies, conflicts, load order and
// provided capabilities.
#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "qv/manifest/text_helpers.hpp"
#include "qv/manifest/validation/dependency_entry.hpp"
#include "qv/manifest/validation/validate_checks.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "validate_steps.hpp"

namespace qv::manifest {
namespace {

// Mod references first (owner, slug), then loader capabilities, then launch-method capabilities.
struct DependencyIdLess {
  bool operator()(const DependencyId& a, const DependencyId& b) const {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.kind == DependencyKind::Mod) return a.mod < b.mod;
    return a.name < b.name;
  }
};
using DependencyIdSet = std::set<DependencyId, DependencyIdLess>;

void check_game(ValidationState& state, const json::Object& root) {
  IssueList& issues = state.issues;
  const json::JsonValue* v = root.find("game");
  if (!v) {
    report_missing_field(issues, "", "game");
    return;
  }
  const json::Object* game = v->as_object();
  if (!game) {
    report_type_mismatch(issues, "/game", "an object", *v);
    return;
  }
  static constexpr std::string_view allowed[] = {"id", "builds"};
  warn_unlisted_fields(issues, *game, "/game", allowed);
  if (!game->contains("id")) {
    report_missing_field(issues, "/game", "id");
  } else if (const std::string* id = get_optional_string(issues, *game, "/game", "id"); id && *id != "gta6") {
    push_error(issues, "game.id.unsupported", "/game/id",
               fmt::format("game `{}` is not supported; the only game id is `{}`", truncate_for_message(*id), "gta6"));
  }
  const json::JsonValue* builds = game->find("builds");
  if (!builds) {
    report_missing_field(issues, "/game", "builds");
    return;
  }
  bool exact = false;
  if (const std::string* text = builds->as_string()) {
    auto parsed = parse_build_requirement(*text);
    if (!parsed) {
      push_error(issues, "game.builds.invalid", "/game/builds",
                 fmt::format("`{}` is not a valid build range: {}", truncate_for_message(*text), parsed.error()));
    } else {
      bool unbounded = false;
      for (const auto& alternative : parsed->alternatives) {
        bool all_any = true;
        for (const auto& c : alternative) all_any = all_any && c.kind == BuildComparator::Kind::Any;
        unbounded = unbounded || all_any;
      }
      if (unbounded) {
        push_warning(issues, "game.builds.any", "/game/builds",
                     "`*` claims compatibility with every game build; list the builds you tested instead");
      }
    }
  } else if (const json::Array* list = builds->as_array()) {
    exact = check_array_length(issues, "/game/builds", list->size(), 1, 64, "build(s)");
    std::set<BuildVersion> seen;  // ordered as builds compare: 1.2 and 1.2.0 are one build
    for (std::size_t n = 0; n < list->size(); ++n) {
      const std::string pointer = index_pointer("/game/builds", n);
      const std::string* text = (*list)[n].as_string();
      if (!text) {
        report_type_mismatch(issues, pointer, "a string", (*list)[n]);
        exact = false;
        continue;
      }
      auto build = parse_build_version(*text);
      if (!build) {
        push_error(issues, "game.builds.invalid", pointer,
                   fmt::format("`{}` is not a game build (dotted numbers like 1.0.120.0; use a range string for "
                               "wildcards): {}",
                               truncate_for_message(*text), build.error()));
        exact = false;
        continue;
      }
      if (!seen.insert(*build).second) {
        push_warning(issues, "duplicate", pointer,
                     fmt::format("build `{}` is listed more than once", *text));
      }
    }
  } else {
    report_type_mismatch(issues, "/game/builds", "a range string or an array of builds", *builds);
  }
  if (kind_is(state, PackageKind::Loader) && !exact) {
    push_error(issues, "loader.builds_not_exact", "/game/builds",
               "a loader must list the exact game builds it supports as an array (no ranges or wildcards)");
  }
}

DependencyIdSet check_dependencies(ValidationState& state, const json::Object& root) {
  IssueList& issues = state.issues;
  DependencyIdSet required;
  bool required_loader = false;
  if (const json::Array* list = get_optional_array(issues, root, "", "dependencies")) {
    check_array_length(issues, "/dependencies", list->size(), 0, 256, "dependencies");
    static constexpr std::string_view allowed[] = {"id", "version", "optional"};
    DependencyIdSet seen;
    for (std::size_t n = 0; n < list->size(); ++n) {
      const std::string pointer = index_pointer("/dependencies", n);
      const json::Object* entry = (*list)[n].as_object();
      if (!entry) {
        report_type_mismatch(issues, pointer, "an object", (*list)[n]);
        continue;
      }
      warn_unlisted_fields(issues, *entry, pointer, allowed);
      const bool optional = get_optional_bool(issues, *entry, pointer, "optional").value_or(false);
      const RefParts* own = state.own_id ? &*state.own_id : nullptr;
      DependencyEntry checked = check_dependency_entry(issues, *entry, pointer, own, "dependency");
      if (!checked.id) continue;
      if (!seen.insert(*checked.id).second) {
        push_error(issues, "duplicate", pointer + "/id",
                   fmt::format("`{}` is listed more than once; merge the version ranges into one entry",
                               checked.id->to_string()));
        continue;
      }
      if (optional) continue;
      required_loader = required_loader || checked.id->kind == DependencyKind::Loader;
      if (checked.id->kind == DependencyKind::Launcher) state.has_required_launcher_dependency = true;
      required.insert(std::move(*checked.id));
    }
  }
  if (kind_is(state, PackageKind::Script) && !required_loader) {
    push_error(issues, "script.requires_loader", "/dependencies",
               "a `script` mod needs a required `loader:` dependency (e.g. `loader:script-hook`) so the app can check "
               "game-build support");
  }
  return required;
}

void check_conflicts(ValidationState& state, const json::Object& root, const DependencyIdSet& required) {
  IssueList& issues = state.issues;
  const json::Array* list = get_optional_array(issues, root, "", "conflicts");
  if (!list) return;
  check_array_length(issues, "/conflicts", list->size(), 0, 256, "conflicts");
  static constexpr std::string_view allowed[] = {"id", "version", "reason"};
  DependencyIdSet seen;
  for (std::size_t n = 0; n < list->size(); ++n) {
    const std::string pointer = index_pointer("/conflicts", n);
    const json::Object* entry = (*list)[n].as_object();
    if (!entry) {
      report_type_mismatch(issues, pointer, "an object", (*list)[n]);
      continue;
    }
    warn_unlisted_fields(issues, *entry, pointer, allowed);
    if (const std::string* reason = get_optional_string(issues, *entry, pointer, "reason")) {
      check_text(issues, pointer + "/reason", *reason, 0, 280, "reason", false);
    }
    const RefParts* own = state.own_id ? &*state.own_id : nullptr;
    DependencyEntry checked = check_dependency_entry(issues, *entry, pointer, own, "conflict");
    if (!checked.id) continue;
    if (!seen.insert(*checked.id).second) {
      push_error(issues, "duplicate", pointer + "/id",
                 fmt::format("`{}` is listed more than once", checked.id->to_string()));
      continue;
    }
    if (!required.contains(*checked.id) || !checked.version) continue;
    bool every_version = false;
    for (const auto& alternative : checked.version->alternatives) every_version = every_version || alternative.comparators.empty();
    if (every_version) {
      push_error(issues, "conflict.is_dependency", pointer + "/id",
                 fmt::format("`{}` is a required dependency and conflicts with every version at the same time",
                             checked.id->to_string()));
    }
  }
}

// One load-order entry: its id, or none after its issue.
std::optional<DependencyId> load_order_id(ValidationState& state, std::string_view text, const std::string& pointer) {
  auto id = parse_dependency_id(text);
  if (!id) {
    push_error(state.issues, "package_id.invalid", pointer, id.error().message);
    return std::nullopt;
  }
  if (id->kind == DependencyKind::Mod && state.own_id && id->mod == *state.own_id) {
    push_error(state.issues, "self_reference", pointer, "a package can't be ordered relative to itself");
    return std::nullopt;
  }
  return std::move(*id);
}

void check_load_order(ValidationState& state, const json::Object& root) {
  IssueList& issues = state.issues;
  const json::JsonValue* v = root.find("loadOrder");
  if (!v) return;
  const json::Object* order = v->as_object();
  if (!order) {
    report_type_mismatch(issues, "/loadOrder", "an object", *v);
    return;
  }
  static constexpr std::string_view lists[] = {"after", "before"};
  warn_unlisted_fields(issues, *order, "/loadOrder", lists);
  DependencyIdSet sets[2];
  for (std::size_t l = 0; l < 2; ++l) {
    const json::Array* list = get_optional_array(issues, *order, "/loadOrder", lists[l]);
    if (!list) continue;
    const std::string list_pointer = child_pointer("/loadOrder", lists[l]);
    check_array_length(issues, list_pointer, list->size(), 0, 256, "entries");
    for (std::size_t n = 0; n < list->size(); ++n) {
      const std::string pointer = index_pointer(list_pointer, n);
      const std::string* text = (*list)[n].as_string();
      if (!text) {
        report_type_mismatch(issues, pointer, "a string", (*list)[n]);
        continue;
      }
      auto id = load_order_id(state, *text, pointer);
      if (!id) continue;
      if (!sets[l].insert(std::move(*id)).second) {
        push_warning(issues, "duplicate", pointer, fmt::format("`{}` is listed more than once", *text));
      }
    }
  }
  for (const DependencyId& id : sets[0]) {
    if (sets[1].contains(id)) {
      push_error(issues, "load_order.contradiction", "/loadOrder",
                 fmt::format("`{}` is listed in both `after` and `before`", id.to_string()));
    }
  }
}

void check_provides(ValidationState& state, const json::Object& root) {
  IssueList& issues = state.issues;
  const bool loader = kind_is(state, PackageKind::Loader);
  const bool launcher = kind_is(state, PackageKind::Launcher);
  const json::Array* list = get_optional_array(issues, root, "", "provides");
  if (list) {
    check_array_length(issues, "/provides", list->size(), 0, 16, "entries");
    if (state.kind && !list->empty() && !loader && !launcher) {
      push_error(issues, "provides.invalid", "/provides",
                 "only `kind: loader` packages may provide `loader:` capabilities (and `kind: launcher` packages "
                 "`launcher:` capabilities)");
    }
    std::set<std::string_view> seen;
    for (std::size_t n = 0; n < list->size(); ++n) {
      const std::string pointer = index_pointer("/provides", n);
      const std::string* text = (*list)[n].as_string();
      if (!text) {
        report_type_mismatch(issues, pointer, "a string", (*list)[n]);
        continue;
      }
      auto id = parse_dependency_id(*text);
      const bool accepted = id && ((id->kind == DependencyKind::Loader && !launcher) ||
                                   (id->kind == DependencyKind::Launcher && !loader));
      if (!accepted) {
        push_error(issues, "provides.invalid", pointer,
                   launcher ? fmt::format("`{}` must be a launch-method capability of the form `launcher:<name>`",
                                          truncate_for_message(*text))
                            : fmt::format("`{}` must be a loader capability of the form `loader:<name>`",
                                          truncate_for_message(*text)));
        continue;
      }
      if (!seen.insert(*text).second) {
        push_warning(issues, "duplicate", pointer, fmt::format("`{}` is listed more than once", *text));
      }
    }
  }
  if (list && !list->empty()) return;
  if (loader) {
    push_error(issues, "loader.provides_missing", "/provides",
               "a loader must declare what it provides, e.g. `\"provides\": [\"loader:asi\"]`");
  } else if (launcher) {
    push_error(issues, "launcher.provides_missing", "/provides",
               "a launch method must declare the capability it provides, e.g. `\"provides\": "
               "[\"launcher:my-launcher\"]`");
  }
}

}  // namespace

void validate_relations(ValidationState& state, const json::Object& root) {
  check_game(state, root);
  const DependencyIdSet required = check_dependencies(state, root);
  check_conflicts(state, root, required);
  check_load_order(state, root);
  check_provides(state, root);
}

}  // namespace qv::manifest
