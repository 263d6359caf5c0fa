#include "qv/manifest/launch/launch_template.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "qv/manifest/text_helpers.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

constexpr std::array<std::string_view, 9> kPlaceholderNames = {
    "gameRoot", "gameExe", "launcherDir", "launcherExe", "localAppData",
    "appData",  "documents", "mode",      "value"};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// Code points 0 to 31 and 127 to 159 (general category Cc).
bool has_control_character(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (platform::is_control(platform::decode_utf8(text, pos))) return true;
  }
  return false;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

TemplateError problem(TemplateError::Kind kind) { return {kind, {}, {}, {}}; }

std::optional<std::string_view> known_value(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return std::string_view(*value);
}

}  // namespace

std::string_view placeholder_name(LaunchPlaceholder placeholder) {
  return kPlaceholderNames[static_cast<std::size_t>(placeholder)];
}

std::string braced(LaunchPlaceholder placeholder) {
  return fmt::format("{{{}}}", placeholder_name(placeholder));
}

std::optional<Placeholder> placeholder_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kPlaceholderNames.size(); ++i) {
    if (kPlaceholderNames[i] == name) return static_cast<LaunchPlaceholder>(i);
  }
  return std::nullopt;
}

std::string placeholder_list_text(std::span<const LaunchPlaceholder> placeholders) {
  std::string out;
  for (const auto p : placeholders) {
    if (!out.empty()) out += ", ";
    out += braced(p);
  }
  return out;
}

std::string_view launch_mode_name(LaunchMode mode) {
  return mode == LaunchMode::Modded ? "modded" : "clean";
}

std::string LaunchTemplateProblem::message() const {
  switch (kind) {
    case Kind::InvalidPath:
      return fmt::format("invalid path after the placeholder: {}",
                         path_error ? path_error->to_string() : std::string());
    case Kind::UnknownPlaceholder:
      return fmt::format(
          "unknown placeholder `{{{}}}` (allowed: {{gameRoot}}, {{gameExe}}, {{launcherDir}}, "
          "{{launcherExe}}, {{localAppData}}, {{appData}}, {{documents}}, {{mode}})",
          text);
    case Kind::NotAllowedHere:
      return fmt::format("`{}` can't be used here", braced(placeholder));
    case Kind::ControlCharacter:
      return "must not contain control characters";
    case Kind::TemplateTooLong:
      return "is longer than 1024 characters";
    case Kind::LocalPath:
      return "must not contain a local path like `C:\\…`; use a placeholder such as "
             "{launcherDir} or {gameRoot}";
    case Kind::MustStartWith:
      return fmt::format("must start with one of: {}", text);
  }
  return {};
}

LaunchTemplateError LaunchTemplateError::invalid_template(std::string_view template_text,
                                                          LaunchTemplateProblem problem) {
  return {Kind::InvalidTemplate, std::string(template_text), LaunchPlaceholder::GameRoot,
          std::move(problem)};
}

LaunchTemplateError LaunchTemplateError::unknown_value(LaunchPlaceholder placeholder) {
  return {Kind::UnknownValue, {}, placeholder, std::nullopt};
}

LaunchTemplateError LaunchTemplateError::invalid_bootstrap(std::string message) {
  return {Kind::InvalidBootstrap, std::move(message), LaunchPlaceholder::GameRoot, std::nullopt};
}

LaunchTemplateError LaunchTemplateError::refused_variable(std::string_view name, EnvNameProblem problem) {
  return {Kind::RefusedVariable,
          fmt::format("environment variable `{}` {}", truncate_for_message(name), env_name_problem_text(problem)),
          LaunchPlaceholder::GameRoot, std::nullopt};
}

std::string LaunchTemplateError::message() const {
  switch (kind) {
    case Kind::RefusedVariable:
      return text;
    case Kind::InvalidBootstrap:
      return fmt::format("invalid launch bootstrap: {}", text);
    case Kind::UnknownValue:
      return fmt::format("{} is not known on this computer", braced(placeholder));
    case Kind::InvalidTemplate:
      return fmt::format("invalid launch template `{}`: {}", text,
                         problem ? problem->message() : std::string());
  }
  return {};
}

std::string_view env_name_problem_text(EnvNameProblem problem) {
  return problem == EnvNameProblem::InvalidName
             ? "must be 1–64 characters: letters, digits and `_`, not starting with a digit"
             : "is a system variable a launch method may not change";
}

bool contains_local_path(std::string_view t) {
  const std::size_t n = t.size();
  if (n < 2) return false;
  if (t[0] == '\\' && t[1] == '\\') return true;
  if (n == 2) return false;
  if (is_ascii_letter(t[0]) && t[1] == ':') {
    if (t[2] == '\\') return true;
    if (t[2] == '/' && (n == 3 || t[3] != '/')) return true;
  }
  if (n == 3) return false;
  for (std::size_t i = 0; i + 3 < n; ++i) {
    if (is_ascii_alnum(t[i]) || !is_ascii_letter(t[i + 1]) || t[i + 2] != ':') continue;
    if (t[i + 3] == '\\') return true;
    if (t[i + 3] == '/' && (i + 4 >= n || t[i + 4] != '/')) return true;
  }
  return false;
}

std::expected<std::vector<TemplateSegment>, TemplateError> parse_launch_template(std::string_view text) {
  using Kind = TemplateError::Kind;
  if (platform::count_scalars(text) > MAX_TEMPLATE_CHARS) return std::unexpected(problem(Kind::TemplateTooLong));
  if (has_control_character(text)) return std::unexpected(problem(Kind::ControlCharacters));

  std::vector<TemplateSegment> segments;
  std::string pending;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) {
      pending.append(text.substr(pos));
      break;
    }
    std::size_t end = open + 1;
    while (end < text.size() && is_ascii_alnum(text[end])) ++end;
    const bool opens = end > open + 1 && is_ascii_letter(text[open + 1]) && end < text.size() &&
                       text[end] == '}';
    if (!opens) {
      pending.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    const std::string_view name = text.substr(open + 1, end - open - 1);
    const auto placeholder = placeholder_from_name(name);
    if (!placeholder) {
      return std::unexpected(TemplateError{Kind::UnknownPlaceholder, {}, std::string(name), {}});
    }
    pending.append(text.substr(pos, open - pos));
    if (!pending.empty()) segments.emplace_back(std::exchange(pending, {}));
    segments.emplace_back(*placeholder);
    pos = end + 1;
  }
  if (!pending.empty()) segments.emplace_back(std::move(pending));
  return segments;
}

std::expected<std::vector<TemplateSegment>, TemplateError> validate_launch_template(std::string_view text,
                                                                                  bool value_allowed) {
  auto segments = parse_launch_template(text);
  if (!segments) return segments;
  if (!value_allowed) {
    for (const auto& s : *segments) {
      if (const auto* p = std::get_if<LaunchPlaceholder>(&s); p && *p == LaunchPlaceholder::Value) {
        return std::unexpected(
            TemplateError{TemplateError::Kind::PlaceholderNotAllowed, {}, {}, LaunchPlaceholder::Value});
      }
    }
  }
  for (const auto& s : *segments) {
    if (const auto* literal = std::get_if<std::string>(&s); literal && contains_local_path(*literal)) {
      return std::unexpected(problem(TemplateError::Kind::LocalPath));
    }
  }
  return segments;
}

std::expected<std::string, LaunchTemplateError> expand_launch_template(
    std::string_view text, const PlaceholderValues& launch_context,
    const std::optional<std::string>& option_value, LaunchMode mode) {
  auto segments = validate_launch_template(text, option_value.has_value());
  if (!segments) return std::unexpected(LaunchTemplateError::invalid_template(text, segments.error()));
  std::string out;
  for (const auto& s : *segments) {
    if (const auto* literal = std::get_if<std::string>(&s)) {
      out += *literal;
      continue;
    }
    const auto p = std::get<LaunchPlaceholder>(s);
    std::optional<std::string_view> value;
    if (p == LaunchPlaceholder::Mode) {
      value = launch_mode_name(mode);
    } else if (p == LaunchPlaceholder::Value) {
      value = known_value(option_value);
    } else {
      value = known_value(launch_context[p]);
    }
    if (!value) return std::unexpected(LaunchTemplateError::unknown_value(p));
    out += *value;
  }
  return out;
}

std::expected<RootedPath, TemplateError> parse_rooted_path(
    std::string_view text, std::span<const Placeholder> allowed) {
  using Kind = TemplateError::Kind;
  const auto must_start_with = [&] {
    return std::unexpected(
        TemplateError{Kind::MissingRootPlaceholder, {}, placeholder_list_text(allowed), {}});
  };
  for (const auto p : allowed) {
    const std::string name = braced(p);
    if (!text.starts_with(name)) continue;
    const std::string_view rest = text.substr(name.size());
    if (rest.empty() || rest == "/") return RootedPath{p, std::nullopt};
    if (rest.front() != '/') return must_start_with();
    std::string_view path = rest.substr(1);
    if (path.ends_with('/')) path.remove_suffix(1);
    if (auto checked = check_relative_path(path); !checked) {
      return std::unexpected(TemplateError{Kind::BadPathAfterRoot, checked.error(), {}, {}});
    }
    return RootedPath{p, std::string(path)};
  }
  return must_start_with();
}

std::expected<std::string, LaunchTemplateError> resolve_rooted_path(
    const RootedPath& parsed, const PlaceholderValues& launch_context) {
  const auto value = known_value(launch_context[parsed.placeholder]);
  if (!value) return std::unexpected(LaunchTemplateError::unknown_value(parsed.placeholder));
  if (!parsed.path) return std::string(*value);
  std::string_view folder = *value;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  return fmt::format("{}/{}", folder, *parsed.path);
}

std::expected<void, EnvNameClass> classify_env_name(std::string_view name) {
  const bool form_ok = !name.empty() && name.size() <= 64 && !is_ascii_digit(name.front()) &&
                       std::all_of(name.begin(), name.end(),
                                   [](char c) { return is_ascii_alnum(c) || c == '_'; });
  if (!form_ok) return std::unexpected(EnvNameClass::Invalid);
  const std::string upper = ascii_upper(name);
  for (const auto system : RESERVED_ENV_NAMES) {
    if (upper == system) return std::unexpected(EnvNameClass::Reserved);
  }
  for (const auto prefix : RESERVED_ENV_PREFIXES) {
    if (upper.starts_with(prefix)) return std::unexpected(EnvNameClass::Reserved);
  }
  return {};
}

std::expected<void, LaunchTemplateError> expand_launch_args_env(
    const PlaceholderValues& launch_context, LaunchMode mode, std::span<const std::string> args,
    const std::map<std::string, std::string>& env, const std::optional<std::string>& option_value,
    LaunchCommand& command) {
  for (const auto& arg : args) {
    auto expanded = expand_launch_template(arg, launch_context, option_value, mode);
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    command.args.push_back(std::move(*expanded));
  }
  for (const auto& [name, value] : env) {
    // A stored section's names are judged again, as its templates are: the section comes back from
    // the library, and a package that came in before a name was reserved (XDG_DATA_HOME, which has
    // GStreamer load every library below the folder it names, was allowed until this version) would
    // otherwise set it at every start. Such a variable is not set and the start is refused.
    if (auto checked = classify_env_name(name); !checked) {
      return std::unexpected(LaunchTemplateError::refused_variable(name, checked.error()));
    }
    auto expanded = expand_launch_template(value, launch_context, option_value, mode);
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    command.env.insert_or_assign(name, std::move(*expanded));
  }
  return {};
}

}  // namespace qv::manifest

fmt::format_context::iterator fmt::formatter<qv::manifest::EnvNameProblem>::format(
    qv::manifest::EnvNameProblem problem, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(qv::manifest::env_name_problem_text(problem), ctx);
}

fmt::format_context::iterator fmt::formatter<qv::manifest::LaunchTemplateProblem>::format(
    const qv::manifest::LaunchTemplateProblem& problem, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(problem.message(), ctx);
}

fmt::format_context::iterator fmt::formatter<qv::manifest::LaunchTemplateError>::format(
    const qv::manifest::LaunchTemplateError& error, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(error.message(), ctx);
}
