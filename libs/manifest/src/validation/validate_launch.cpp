// The `launch` block of a launcher package, walked as written.
#include "qv/manifest/validation/validate_launch.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>

#include "qv/manifest/install_rules/install_target.hpp"
#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/launch/launch_command.hpp"
#include "qv/manifest/text_helpers.hpp"
#include "qv/manifest/validation/validate_checks.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

void check_program(IssueList& issues, const json::Object& launch) {
  const json::JsonValue* v = launch.find("program");
  if (!v) {
    report_missing_field(issues, "/launch", "program");
    return;
  }
  const json::Object* program = v->as_object();
  constexpr std::string_view p = "/launch/program";
  if (!program) {
    report_type_mismatch(issues, std::string(p), "an object", *v);
    return;
  }
  static constexpr std::string_view allowed[] = {"fileNames", "requires",       "defaultLocations", "url",
                                                 "singleInstance", "label", "description"};
  warn_unlisted_fields(issues, *program, p, allowed);
  if (const std::string* label = get_optional_string(issues, *program, p, "label")) {
    check_launch_text(issues, "/launch/program/label", *label, 80, "`label`", "launch.program.text_invalid");
  }
  if (const std::string* description = get_optional_string(issues, *program, p, "description")) {
    check_launch_text(issues, "/launch/program/description", *description, 300, "`description`",
                      "launch.program.text_invalid");
  }
  if (!program->contains("fileNames")) {
    report_missing_field(issues, p, "fileNames");
  } else if (const json::Array* names = get_optional_array(issues, *program, p, "fileNames")) {
    constexpr std::string_view np = "/launch/program/fileNames";
    check_array_length(issues, np, names->size(), 1, 8, "file name(s)");
    check_program_name_list(issues, *names, np, "launch.program.invalid");
    for (std::size_t i = 0; i < names->size(); ++i) {
      const std::string* name = (*names)[i].as_string();
      if (name && is_program_file_name(*name) && is_refused_program_name(*name)) {
        push_error(issues, "launch.program.invalid", index_pointer(np, i),
                   fmt::format("`{}` is a command interpreter or script host; a launch method names the launcher's "
                               "own program",
                               truncate_for_message(*name)));
      }
    }
  }
  if (const json::Array* requires_ = get_optional_array(issues, *program, p, "requires")) {
    constexpr std::string_view rp = "/launch/program/requires";
    check_array_length(issues, rp, requires_->size(), 0, 16, "files");
    for (std::size_t i = 0; i < requires_->size(); ++i) {
      const std::string* text = (*requires_)[i].as_string();
      if (!text) {
        report_type_mismatch(issues, index_pointer(rp, i), "a string", (*requires_)[i]);
      } else if (auto checked = check_relative_path(*text); !checked) {
        push_error(issues, "launch.program.invalid", index_pointer(rp, i),
                   fmt::format("`{}` is not a valid path relative to the program's folder: {}",
                               truncate_for_message(*text), checked.error().to_string()));
      }
    }
  }
  if (const json::Array* locations = get_optional_array(issues, *program, p, "defaultLocations")) {
    constexpr std::string_view lp = "/launch/program/defaultLocations";
    check_array_length(issues, lp, locations->size(), 0, 8, "locations");
    for (std::size_t i = 0; i < locations->size(); ++i) {
      if (const std::string* text = (*locations)[i].as_string()) {
        check_rooted_path_field(issues, index_pointer(lp, i), *text, kDefaultLocationPlaceholders, true);
      } else {
        report_type_mismatch(issues, index_pointer(lp, i), "a string", (*locations)[i]);
      }
    }
  }
  if (const std::string* url = get_optional_string(issues, *program, p, "url")) {
    check_https_url(issues, "/launch/program/url", *url);
  }
  (void)get_optional_bool(issues, *program, p, "singleInstance");
}

void check_bootstrap(IssueList& issues, const json::Object& root, const json::JsonValue& v) {
  constexpr std::string_view p = "/launch/bootstrap";
  const json::JsonValue* schema = root.find("schemaVersion");
  if (!schema || !schema->as_unsigned() || *schema->as_unsigned() != 3) {
    push_error(issues, "launch.bootstrap.invalid", std::string(p),
               "launch.bootstrap requires schemaVersion 3 so older apps reject the definition instead of ignoring its "
               "bootstrap");
  }
  const json::Object* bootstrap = v.as_object();
  if (!bootstrap) {
    report_type_mismatch(issues, std::string(p), "an object", v);
    return;
  }
  for (const json::Member& m : *bootstrap) {
    if (m.key != "args" && m.key != "executable") {
      push_error(issues, "launch.bootstrap.invalid", child_pointer(p, m.key), "unknown bootstrap field");
    }
  }
  if (!bootstrap->contains("executable")) {
    report_missing_field(issues, p, "executable");
  } else if (const std::string* text = get_optional_string(issues, *bootstrap, p, "executable")) {
    const std::string ep = "/launch/bootstrap/executable";
    if (auto target = parse_install_target(*text); !target) {
      push_error(issues, "launch.bootstrap.invalid", ep, target.error().to_string());
    } else if (auto refusal = check_bootstrap_executable(*target)) {
      push_error(issues, "launch.bootstrap.invalid", ep, std::move(*refusal));
    }
  }
  check_launch_args(issues, *bootstrap, p, false);
}

void check_modes(IssueList& issues, const json::JsonValue& v) {
  const json::Object* modes = v.as_object();
  if (!modes) {
    report_type_mismatch(issues, "/launch/modes", "an object", v);
    return;
  }
  static constexpr std::string_view names[] = {"modded", "clean"};
  warn_unlisted_fields(issues, *modes, "/launch/modes", names);
  static constexpr std::string_view members[] = {"args", "env"};
  for (std::string_view name : names) {
    const json::JsonValue* mode_value = modes->find(name);
    if (!mode_value) continue;
    const std::string p = child_pointer("/launch/modes", name);
    const json::Object* mode = mode_value->as_object();
    if (!mode) {
      report_type_mismatch(issues, p, "an object", *mode_value);
      continue;
    }
    warn_unlisted_fields(issues, *mode, p, members);
    check_launch_args(issues, *mode, p, false);
    check_launch_env(issues, *mode, p, false);
  }
}

void check_roots(IssueList& issues, const json::JsonValue& v) {
  const json::Object* roots = v.as_object();
  if (!roots) {
    report_type_mismatch(issues, "/launch/roots", "an object", v);
    return;
  }
  static constexpr std::string_view allowed[] = {"launcher"};
  warn_unlisted_fields(issues, *roots, "/launch/roots", allowed);
  if (const std::string* text = get_optional_string(issues, *roots, "/launch/roots", "launcher")) {
    check_rooted_path_field(issues, "/launch/roots/launcher", *text, kLauncherRootPlaceholders, false);
  }
}

void check_one_check(IssueList& issues, const json::Object& check, const std::string& c) {
  static constexpr std::string_view allowed[] = {"label", "exists", "absent", "message", "level"};
  warn_unlisted_fields(issues, check, c, allowed);
  if (!check.contains("label")) {
    report_missing_field(issues, c, "label");
  } else if (const std::string* label = get_optional_string(issues, check, c, "label")) {
    check_launch_text(issues, c + "/label", *label, 80, "`label`", "launch.check.invalid");
  }
  if (!check.contains("message")) {
    report_missing_field(issues, c, "message");
  } else if (const std::string* message = get_optional_string(issues, check, c, "message")) {
    check_launch_text(issues, c + "/message", *message, 300, "`message`", "launch.check.invalid");
  }
  const std::string* exists = get_optional_string(issues, check, c, "exists");
  const std::string* absent = get_optional_string(issues, check, c, "absent");
  const bool has_exists = check.contains("exists");
  const bool has_absent = check.contains("absent");
  if (has_exists && has_absent) {
    push_error(issues, "launch.check.invalid", c, "a check has either `exists` or `absent`, not both");
  } else if (!has_exists && !has_absent) {
    push_error(issues, "launch.check.invalid", c,
               "a check needs `exists` (a path that must be there) or `absent` (a path that must not be there), e.g. "
               "{ \"exists\": \"{gameRoot}/MyGame.exe\" }");
  }
  for (auto [text, key] : {std::pair{exists, "exists"}, std::pair{absent, "absent"}}) {
    if (!text) continue;
    const std::string p = child_pointer(c, key);
    if (platform::count_scalars(*text) > 300) {
      push_error(issues, "launch.check.path_invalid", p, fmt::format("must be at most {} characters", 300));
    } else if (auto parsed = parse_rooted_path(*text, kCheckPathPlaceholders); !parsed) {
      push_error(issues, "launch.check.path_invalid", p,
                 fmt::format("`{}` {}", truncate_for_message(*text), parsed.error().message()));
    }
  }
  if (const json::JsonValue* level = check.find("level")) {
    if (const std::string* text = level->as_string()) {
      if (*text != "error" && *text != "warning") {
        push_error(issues, "launch.check.invalid", c + "/level",
                   fmt::format("unknown level `{}` (allowed: error, warning)", truncate_for_message(*text)));
      }
    } else {
      report_type_mismatch(issues, c + "/level", "a string", *level);
    }
  }
}

void check_checks(IssueList& issues, const json::Array& checks) {
  if (checks.size() > 16) {
    push_error(issues, "launch.check.invalid", "/launch/checks",
               fmt::format("allows at most {} checks, found {}", 16, checks.size()));
  }
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const std::string c = index_pointer("/launch/checks", i);
    if (const json::Object* check = checks[i].as_object()) {
      check_one_check(issues, *check, c);
    } else {
      report_type_mismatch(issues, c, "an object", checks[i]);
    }
  }
}

}  // namespace

void validate_launch_block(IssueList& issues, const json::Object& root, std::optional<PackageKind> kind) {
  const json::JsonValue* v = root.find("launch");
  const bool launcher = kind && *kind == PackageKind::Launcher;
  if (!v) {
    if (launcher) {
      push_error(issues, "launcher.launch_missing", "/launch",
                 "a `launcher` package needs a `launch` block that says how to start the game, e.g. { \"program\": { "
                 "\"fileNames\": [\"MyLauncher.exe\"] }, \"args\": [\"{gameExe}\"] }");
    }
    return;
  }
  if (kind && !launcher) {
    push_error(issues, "launch.not_allowed", "/launch", "only `kind: launcher` packages may have a `launch` block");
  }
  const json::Object* launch = v->as_object();
  if (!launch) {
    report_type_mismatch(issues, "/launch", "an object", *v);
    return;
  }
  static constexpr std::string_view allowed[] = {"program", "bootstrap",  "args",  "workingDir",   "env",
                                                 "modes",   "optionArgs", "roots", "processNames", "checks"};
  warn_unlisted_fields(issues, *launch, "/launch", allowed);
  check_program(issues, *launch);
  if (const json::JsonValue* bootstrap = launch->find("bootstrap")) check_bootstrap(issues, root, *bootstrap);
  check_launch_args(issues, *launch, "/launch", false);
  check_launch_env(issues, *launch, "/launch", false);
  if (const std::string* dir = get_optional_string(issues, *launch, "/launch", "workingDir")) {
    check_rooted_path_field(issues, "/launch/workingDir", *dir, kWorkingDirPlaceholders, false);
  }
  if (const json::JsonValue* modes = launch->find("modes")) check_modes(issues, *modes);
  check_launch_option_args(issues, root, *launch, kind);
  if (const json::JsonValue* roots = launch->find("roots")) check_roots(issues, *roots);
  if (const json::Array* names = get_optional_array(issues, *launch, "/launch", "processNames")) {
    check_array_length(issues, "/launch/processNames", names->size(), 0, 16, "names");
    check_program_name_list(issues, *names, "/launch/processNames", "launch.process.invalid");
  }
  if (const json::Array* checks = get_optional_array(issues, *launch, "/launch", "checks")) check_checks(issues, *checks);
}

namespace {

struct LaunchOptionInfo {
  std::size_t position = 0;
  bool is_toggle = false;
  std::set<std::string, std::less<>> choice_values;
};

// The manifest's options by id; the first option with an id counts.
using LaunchOptionIndex = std::map<std::string, LaunchOptionInfo, std::less<>>;
// The positions of the options that some entry names.
using UsedOptions = std::set<std::size_t>;

LaunchOptionIndex launch_option_index(const json::Object& root) {
  LaunchOptionIndex index;
  const json::JsonValue* v = root.find("options");
  const json::Array* options = v ? v->as_array() : nullptr;
  if (!options) return index;
  for (std::size_t position = 0; position < options->size(); ++position) {
    const json::JsonValue& option = (*options)[position];
    const json::JsonValue* id = option.find("id");
    const json::JsonValue* type = option.find("type");
    if (!id || !id->is_string() || !type || !type->is_string()) continue;
    LaunchOptionInfo info;
    info.position = position;
    info.is_toggle = *type->as_string() == "toggle";
    if (const json::JsonValue* choices = option.find("choices"); choices && choices->is_array()) {
      for (const json::JsonValue& choice : *choices->as_array()) {
        if (const json::JsonValue* value = choice.find("value"); value && value->is_string()) {
          info.choice_values.insert(*value->as_string());
        }
      }
    }
    index.try_emplace(*id->as_string(), std::move(info));
  }
  return index;
}

void check_equals(IssueList& issues, const json::JsonValue& equals, const std::string& q, const LaunchOptionInfo* option) {
  const std::string* text = equals.as_string();
  if (!equals.is_bool() && !text) {
    report_type_mismatch(issues, q, "a boolean or a choice value", equals);
    return;
  }
  if (!option) return;
  if (equals.is_bool()) {
    if (!option->is_toggle) {
      push_error(issues, "launch.option.invalid", q,
                 "`equals` must be the `value` of a choice for a choice / multi option");
    }
    return;
  }
  if (option->is_toggle) {
    push_error(issues, "launch.option.invalid", q, "`equals` must be `true` or `false` for a toggle");
  } else if (!option->choice_values.contains(*text)) {
    push_error(issues, "launch.option.invalid", q,
               fmt::format("`{}` is not the `value` of any choice of this option", truncate_for_message(*text)));
  }
}

}  // namespace

void check_launch_option_args(IssueList& issues, const json::Object& root, const json::Object& launch,
                              std::optional<PackageKind> kind) {
  const auto index = launch_option_index(root);
  UsedOptions used;
  if (const json::Array* entries = get_optional_array(issues, launch, "/launch", "optionArgs")) {
    check_array_length(issues, "/launch/optionArgs", entries->size(), 0, 64, "entries");
    static constexpr std::string_view allowed[] = {"option", "equals", "args", "env"};
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const std::string e = index_pointer("/launch/optionArgs", i);
      const json::Object* entry = (*entries)[i].as_object();
      if (!entry) {
        report_type_mismatch(issues, e, "an object", (*entries)[i]);
        continue;
      }
      warn_unlisted_fields(issues, *entry, e, allowed);
      const LaunchOptionInfo* option = nullptr;
      if (!entry->contains("option")) {
        report_missing_field(issues, e, "option");
      } else if (const std::string* id = get_optional_string(issues, *entry, e, "option")) {
        if (const auto found = index.find(*id); found != index.end()) {
          option = &found->second;
          used.insert(option->position);
        } else {
          push_error(issues, "launch.option.invalid", e + "/option",
                     fmt::format("`{}` is not the id of an option in `options`", truncate_for_message(*id)));
        }
      }
      if (const json::JsonValue* equals = entry->find("equals")) check_equals(issues, *equals, e + "/equals", option);
      const bool value_allowed = !(option && option->is_toggle);
      const std::size_t args = check_launch_args(issues, *entry, e, value_allowed);
      const std::size_t env = check_launch_env(issues, *entry, e, value_allowed);
      const json::JsonValue* args_value = entry->find("args");
      const json::JsonValue* env_value = entry->find("env");
      if (args == 0 && env == 0 && (!args_value || args_value->is_array()) && (!env_value || env_value->is_object())) {
        push_warning(issues, "option.no_effect", e, "this entry has neither `args` nor `env`, so it changes nothing");
      }
    }
  }
  if (!kind || *kind != PackageKind::Launcher) return;
  for (const auto& [id, info] : index) {
    if (used.contains(info.position)) continue;
    push_warning(issues, "option.no_effect", index_pointer("/options", info.position),
                 "no `launch.optionArgs` entry uses this option, so it changes nothing");
  }
}

}  // namespace qv::manifest
