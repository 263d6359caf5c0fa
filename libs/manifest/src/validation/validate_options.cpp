// Steps of the manifest validator: install rules, options, the rules per package kind, the paths
// claimed in the launch method's folder, the `launcher:` dependency rule and content warnings.
#include <fmt/format.h>

#include <set>
#include <string>

#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/options/option_values.hpp"
#include "qv/manifest/text_helpers.hpp"
#include "qv/manifest/validation/validate_checks.hpp"
#include "qv/manifest/validation/validate_install_rules.hpp"
#include "validate_steps.hpp"

namespace qv::manifest {
namespace {

constexpr std::string_view kLauncherOptionInstall =
    "options of a `launcher` package can't install files; use `launch.optionArgs` to turn the option into arguments";

// The rules of one choice; true when it has any.
bool check_choice(ValidationState& state, const json::Object& choice, const std::string& c,
                  std::set<std::string, std::less<>>& values) {
  IssueList& issues = state.issues;
  static constexpr std::string_view allowed[] = {"value", "label", "description", "image", "install"};
  warn_unlisted_fields(issues, choice, c, allowed);
  if (!choice.contains("value")) report_missing_field(issues, c, "value");
  if (const std::string* value = get_optional_string(issues, choice, c, "value")) {
    if (!is_option_id(*value)) {
      push_error(issues, "option.id.invalid", c + "/value",
                 fmt::format("choice value `{}` must be 1\u201364 characters: lowercase letters, digits, `-` and `_`",
                             truncate_for_message(*value)));
    } else if (!values.insert(*value).second) {
      push_error(issues, "duplicate", c + "/value", fmt::format("choice value `{}` is used twice", *value));
    }
  }
  if (!choice.contains("label")) report_missing_field(issues, c, "label");
  if (const std::string* label = get_optional_string(issues, choice, c, "label")) {
    check_text(issues, c + "/label", *label, 1, 80, "label", true);
  }
  if (const std::string* description = get_optional_string(issues, choice, c, "description")) {
    check_text(issues, c + "/description", *description, 0, 500, "description", false);
  }
  if (const std::string* image = get_optional_string(issues, choice, c, "image")) {
    if (auto checked = check_relative_path(*image); !checked) {
      push_error(issues, "install.from.invalid", c + "/image",
                 fmt::format("`{}` is not a valid package path: {}", truncate_for_message(*image),
                             checked.error().to_string()));
    }
  }
  const json::Array* install = get_optional_array(issues, choice, c, "install");
  if (!install) return false;
  check_array_length(issues, c + "/install", install->size(), 0, 512, "rules");
  if (kind_is(state, PackageKind::Launcher) && !install->empty()) {
    push_error(issues, "launcher.has_install", c + "/install", std::string(kLauncherOptionInstall));
  }
  check_install_rule_fields(state, *install, c + "/install", state.kind);
  return !install->empty();
}

void check_toggle(ValidationState& state, const json::Object& option, const std::string& o) {
  IssueList& issues = state.issues;
  static constexpr std::string_view allowed[] = {"id", "type", "label", "description", "default", "install"};
  warn_unlisted_fields(issues, option, o, allowed);
  if (!option.contains("default")) {
    report_missing_field(issues, o, "default");
  } else {
    (void)get_optional_bool(issues, option, o, "default");
  }
  if (kind_is(state, PackageKind::Launcher)) {
    const json::Array* install = get_optional_array(issues, option, o, "install");
    if (install && !install->empty()) push_error(issues, "launcher.has_install", o + "/install", std::string(kLauncherOptionInstall));
    return;
  }
  if (!option.contains("install")) {
    report_missing_field(issues, o, "install");
    return;
  }
  const json::Array* install = get_optional_array(issues, option, o, "install");
  if (!install) return;
  check_array_length(issues, o + "/install", install->size(), 0, 512, "rules");
  if (install->empty()) {
    push_warning(issues, "option.no_effect", o + "/install", "this toggle has no install rules, so it changes nothing");
  }
  check_install_rule_fields(state, *install, o + "/install", state.kind);
}

void check_choice_option(ValidationState& state, const json::Object& option, const std::string& o, bool multi) {
  IssueList& issues = state.issues;
  static constexpr std::string_view allowed[] = {"id", "type", "label", "description", "default", "choices"};
  warn_unlisted_fields(issues, option, o, allowed);
  std::optional<std::set<std::string, std::less<>>> values;
  if (!option.contains("choices")) {
    report_missing_field(issues, o, "choices");
  } else if (const json::Array* choices = get_optional_array(issues, option, o, "choices")) {
    const std::string cp = o + "/choices";
    check_array_length(issues, cp, choices->size(), 1, 64, "choice(s)");
    values.emplace();
    bool any_rules = false;
    for (std::size_t k = 0; k < choices->size(); ++k) {
      const std::string c = index_pointer(cp, k);
      const json::Object* choice = (*choices)[k].as_object();
      if (!choice) {
        report_type_mismatch(issues, c, "an object", (*choices)[k]);
        continue;
      }
      any_rules = check_choice(state, *choice, c, *values) || any_rules;
    }
    if (!kind_is(state, PackageKind::Launcher) && !choices->empty() && !any_rules) {
      push_warning(issues, "option.no_effect", cp, "none of the choices has install rules, so this option changes nothing");
    }
  }
  const json::JsonValue* def = option.find("default");
  const std::string d = o + "/default";
  if (!def) {
    report_missing_field(issues, o, "default");
    return;
  }
  if (!multi) {
    const std::string* text = def->as_string();
    if (!text) {
      report_type_mismatch(issues, d, "a string (the `value` of a choice)", *def);
      return;
    }
    check_option_default(values, issues, *text, d);
    return;
  }
  const json::Array* list = def->as_array();
  if (!list) {
    report_type_mismatch(issues, d, "an array of choice values", *def);
    return;
  }
  std::set<std::string_view> seen;
  for (std::size_t j = 0; j < list->size(); ++j) {
    const std::string p = index_pointer(d, j);
    const std::string* text = (*list)[j].as_string();
    if (!text) {
      report_type_mismatch(issues, p, "a string", (*list)[j]);
      continue;
    }
    if (!seen.insert(*text).second) {
      push_error(issues, "duplicate", p, fmt::format("`{}` is listed more than once", truncate_for_message(*text)));
      continue;
    }
    check_option_default(values, issues, *text, p);
  }
}

std::size_t check_options(ValidationState& state, const json::Object& root) {
  IssueList& issues = state.issues;
  const json::Array* options = get_optional_array(issues, root, "", "options");
  if (!options) return 0;
  check_array_length(issues, "/options", options->size(), 0, 64, "options");
  std::set<std::string, std::less<>> ids;
  for (std::size_t n = 0; n < options->size(); ++n) {
    const std::string o = index_pointer("/options", n);
    const json::Object* option = (*options)[n].as_object();
    if (!option) {
      report_type_mismatch(issues, o, "an object", (*options)[n]);
      continue;
    }
    if (!option->contains("id")) report_missing_field(issues, o, "id");
    if (const std::string* id = get_optional_string(issues, *option, o, "id")) {
      if (!is_option_id(*id)) {
        push_error(issues, "option.id.invalid", o + "/id",
                   fmt::format("option id `{}` must be 1\u201364 characters: lowercase letters, digits, `-` and `_`",
                               truncate_for_message(*id)));
      } else if (!ids.insert(*id).second) {
        push_error(issues, "duplicate", o + "/id", fmt::format("option id `{}` is used twice", *id));
      }
    }
    if (!option->contains("label")) report_missing_field(issues, o, "label");
    if (const std::string* label = get_optional_string(issues, *option, o, "label")) {
      check_text(issues, o + "/label", *label, 1, 80, "label", true);
    }
    if (const std::string* description = get_optional_string(issues, *option, o, "description")) {
      check_text(issues, o + "/description", *description, 0, 500, "description", false);
    }
    if (!option->contains("type")) report_missing_field(issues, o, "type");
    const std::string* type = get_optional_string(issues, *option, o, "type");
    if (!type) continue;
    if (*type == "toggle") {
      check_toggle(state, *option, o);
    } else if (*type == "choice" || *type == "multi") {
      check_choice_option(state, *option, o, *type == "multi");
    } else {
      push_error(issues, "option.type.invalid", o + "/type",
                 fmt::format("`{}` is not an option type; allowed: toggle, choice, multi", truncate_for_message(*type)));
    }
  }
  return options->size();
}

void check_kind_rules(ValidationState& state, const json::Object& root, bool no_rules, std::size_t option_count) {
  if (!state.kind) return;
  IssueList& issues = state.issues;
  if (*state.kind == PackageKind::Bundle) {
    if (!no_rules) {
      push_error(issues, "bundle.has_content", "/install",
                 "a `bundle` only lists dependencies and must not have install rules");
    }
    if (option_count > 0) {
      push_error(issues, "bundle.has_content", "/options", "a `bundle` only lists dependencies and must not have options");
    }
    const json::JsonValue* deps = root.find("dependencies");
    if (!deps || !deps->is_array() || deps->as_array()->empty()) {
      push_warning(issues, "bundle.no_dependencies", "/dependencies", "a `bundle` without dependencies installs nothing");
    }
    return;
  }
  if (*state.kind == PackageKind::Launcher) {
    if (!no_rules) {
      push_error(issues, "launcher.has_install", "/install",
                 "a `launcher` package only describes how to start the game and must not have install rules; ship "
                 "files in a separate `loader` or `plugin` package that depends on your `launcher:` capability");
    }
    return;
  }
  const json::JsonValue* install = root.find("install");
  if (no_rules && (!install || install->is_array())) {
    push_error(issues, "install.empty", "/install",
               "at least one install rule is required, e.g. { \"from\": \"content/\", \"to\": \"mods:/\" }");
  }
}

void check_launcher_conflicts(ValidationState& state, const json::Object& root) {
  IssueList& issues = state.issues;
  const json::Array* list = get_optional_array(issues, root, "", "launcherConflicts");
  if (!list) return;
  check_array_length(issues, "/launcherConflicts", list->size(), 0, 32, "entries");
  if (!list->empty()) {
    if (state.kind && *state.kind != PackageKind::Plugin && *state.kind != PackageKind::Loader) {
      push_error(issues, "launcher_conflicts.invalid", "/launcherConflicts",
                 "only `loader` and `plugin` packages (the kinds that may install into `launcher:`) can declare "
                 "`launcherConflicts`");
    } else if (!state.launcher_use_pointer) {
      state.launcher_use_pointer = "/launcherConflicts";
    }
  }
  std::set<std::string> seen;
  for (std::size_t n = 0; n < list->size(); ++n) {
    const std::string pointer = index_pointer("/launcherConflicts", n);
    const std::string* text = (*list)[n].as_string();
    if (!text) {
      report_type_mismatch(issues, pointer, "a string", (*list)[n]);
      continue;
    }
    if (auto checked = check_relative_path(*text); !checked) {
      push_error(issues, "launcher_conflicts.invalid", pointer,
                 fmt::format("`{}` is not a valid path below `launcher:/`: {}", truncate_for_message(*text),
                             checked.error().to_string()));
      continue;
    }
    if (!seen.insert(lowercase_path_key(*text)).second) {
      push_warning(issues, "duplicate", pointer, fmt::format("`{}` is listed more than once", *text));
    }
  }
}

void check_launcher_dependency(ValidationState& state) {
  std::optional<std::string> pointer = std::exchange(state.launcher_use_pointer, std::nullopt);
  if (!pointer || state.has_required_launcher_dependency) return;
  push_error(state.issues, "install.root.launcher_dependency", std::move(*pointer),
             "`launcher:` is the module folder of the launch method the user selected; add a required dependency on "
             "the capability you need, e.g. { \"id\": \"launcher:tamsine-native-mods\", \"version\": \"*\" }");
}

}  // namespace

bool is_option_id(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(text.front())) return false;
  for (char c : text) {
    if (!lower_or_digit(c) && c != '-' && c != '_') return false;
  }
  return true;
}

void validate_install_and_options(ValidationState& state, const json::Object& root) {
  IssueList& issues = state.issues;
  const json::Array* install = get_optional_array(issues, root, "", "install");
  if (install) {
    check_array_length(issues, "/install", install->size(), 0, 512, "rules");
    check_install_rule_fields(state, *install, "/install", state.kind);
  }
  const bool no_rules = !install || install->empty();
  const std::size_t option_count = check_options(state, root);
  check_kind_rules(state, root, no_rules, option_count);
  check_launcher_conflicts(state, root);
  check_launcher_dependency(state);
}

void validate_content_warnings(IssueList& issues, const json::Object& root) {
  const json::Array* list = get_optional_array(issues, root, "", "contentWarnings");
  if (!list) return;
  check_vocabulary_list(issues, *list, "/contentWarnings", "content warning",
                        [](std::string_view t) { return parse_content_warning(t).has_value(); },
                        content_warning_names(), IssueSeverity::warning);
}

void check_vocabulary_list(IssueList& issues, const json::Array& list, std::string_view pointer,
                           std::string_view what, bool (*is_member)(std::string_view), const std::string& names,
                           IssueSeverity duplicate_severity) {
  std::set<std::string_view> seen;
  for (std::size_t n = 0; n < list.size(); ++n) {
    const std::string entry = index_pointer(pointer, n);
    const std::string* text = list[n].as_string();
    if (!text) {
      report_type_mismatch(issues, entry, "a string", list[n]);
      continue;
    }
    if (!is_member(*text)) {
      push_error(issues, "enum.invalid", entry,
                 fmt::format("`{}` is not a valid {}; allowed: {}", truncate_for_message(*text), what, names));
      continue;
    }
    if (!seen.insert(*text).second) {
      const std::string message = fmt::format("`{}` is listed more than once", *text);
      if (duplicate_severity == IssueSeverity::error) {
        push_error(issues, "duplicate", entry, message);
      } else {
        push_warning(issues, "duplicate", entry, message);
      }
    }
  }
}

}  // namespace qv::manifest
