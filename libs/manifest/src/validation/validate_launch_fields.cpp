// The member checks that the launch block's validation shares: arguments, environment, display
// texts, templates, path templates and program names.
#include <fmt/format.h>

#include <set>
#include <string>

#include "qv/manifest/launch/launch_command.hpp"
#include "qv/manifest/text_helpers.hpp"
#include "qv/manifest/validation/validate_checks.hpp"
#include "qv/manifest/validation/validate_launch.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

std::string ascii_case(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::size_t check_launch_args(IssueList& issues, const json::Object& object, std::string_view pointer,
                              bool value_allowed) {
  const json::Array* args = get_optional_array(issues, object, pointer, "args");
  if (!args) return 0;
  const std::string p = child_pointer(pointer, "args");
  check_array_length(issues, p, args->size(), 0, MAX_LAUNCH_ARGS, "arguments");
  for (std::size_t i = 0; i < args->size(); ++i) {
    if (const std::string* text = (*args)[i].as_string()) {
      check_template_field(issues, index_pointer(p, i), *text, value_allowed);
    } else {
      report_type_mismatch(issues, index_pointer(p, i), "a string", (*args)[i]);
    }
  }
  return args->size();
}

std::size_t check_launch_env(IssueList& issues, const json::Object& object, std::string_view pointer,
                             bool value_allowed) {
  const json::JsonValue* v = object.find("env");
  if (!v) return 0;
  const std::string p = child_pointer(pointer, "env");
  const json::Object* env = v->as_object();
  if (!env) {
    report_type_mismatch(issues, p, "an object of NAME: value pairs", *v);
    return 0;
  }
  if (env->size() > MAX_LAUNCH_ENV_VARS) {
    push_error(issues, "array.length", p,
               fmt::format("allows at most {} variables, found {}", MAX_LAUNCH_ENV_VARS, env->size()));
  }
  std::set<std::string> seen;
  for (const json::Member& m : *env) {
    const std::string q = child_pointer(p, m.key);
    if (auto checked = classify_env_name(m.key); !checked) {
      push_error(issues, "launch.env.invalid", q,
                 fmt::format("environment variable `{}` {}", truncate_for_message(m.key), checked.error()));
    } else if (!seen.insert(ascii_case(m.key, true)).second) {
      push_error(issues, "duplicate", q,
                 fmt::format("environment variable `{}` is set twice (names are case-insensitive)", m.key));
    }
    if (const std::string* text = m.value.as_string()) {
      check_template_field(issues, q, *text, value_allowed);
    } else {
      report_type_mismatch(issues, q, "a string", m.value);
    }
  }
  return env->size();
}

void check_launch_text(IssueList& issues, std::string_view path, std::string_view text, std::size_t maximum,
                       std::string_view label, std::string_view code) {
  auto fail = [&](std::string message) { push_error(issues, std::string(code), std::string(path), std::move(message)); };
  if (platform::trim(text).empty()) return fail(fmt::format("{} must not be empty", label));
  if (const std::size_t count = platform::count_scalars(text); count > maximum) {
    return fail(fmt::format("{} must be 1\u2013{} characters, found {}", label, maximum, count));
  }
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = platform::decode_utf8(text, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      return fail(fmt::format("{} must be a single line of plain text (no line breaks or control characters)", label));
    }
  }
  if (contains_local_path(text)) {
    fail(fmt::format("{} must not contain a local path like `C:\\\u2026`; paths of the user's computer belong to "
                     "their settings",
                     label));
  }
}

void check_template_field(IssueList& issues, std::string_view path, std::string_view text, bool value_allowed) {
  if (auto parsed = validate_launch_template(text, value_allowed); !parsed) {
    push_error(issues, "launch.template.invalid", std::string(path),
               fmt::format("`{}` {}", truncate_for_message(text), parsed.error().message()));
  }
}

void check_rooted_path_field(IssueList& issues, std::string_view path, std::string_view text,
                             std::span<const LaunchPlaceholder> allowed, bool program_required) {
  auto parsed = parse_rooted_path(text, allowed);
  if (!parsed) {
    push_error(issues, "launch.template.invalid", std::string(path),
               fmt::format("`{}` {}", truncate_for_message(text), parsed.error().message()));
    return;
  }
  if (!program_required) return;
  bool program = false;
  if (parsed->path) {
    const std::string_view rest = *parsed->path;
    const auto slash = rest.rfind('/');
    program = is_program_file_name(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
  }
  if (!program) {
    push_error(issues, "launch.template.invalid", std::string(path),
               fmt::format("`{}` must be the full path of the program, e.g. `{{gameRoot}}/MyLauncher.exe`",
                           truncate_for_message(text)));
  }
}

void check_program_name_list(IssueList& issues, const json::Array& names, std::string_view pointer,
                             std::string_view code) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string p = index_pointer(pointer, i);
    const std::string* name = names[i].as_string();
    if (!name) {
      report_type_mismatch(issues, p, "a string", names[i]);
      continue;
    }
    if (is_program_file_name(*name)) {
      if (!seen.insert(ascii_case(*name, false)).second) {
        push_warning(issues, "duplicate", p, fmt::format("`{}` is listed more than once", *name));
      }
      continue;
    }
    push_error(issues, std::string(code), p,
               fmt::format("`{}` must be the file name of a Windows program (`Something.exe`, no folders); scripts "
                           "such as .bat / .cmd are not supported",
                           truncate_for_message(*name)));
  }
}

}  // namespace qv::manifest
