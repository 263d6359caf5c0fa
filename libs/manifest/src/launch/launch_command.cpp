#include "qv/manifest/launch/launch_command.hpp"

#include <algorithm>

#include "qv/manifest/install_rules/package_path.hpp"
#include "qv/manifest/options/option_values.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

constexpr std::string_view kBootstrapFolder = "quorvel/loader-support/";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The value texts an option-argument entry applies for; an empty optional means "once, without a
// value", and an empty list means "not at all".
std::vector<std::optional<std::string>> applications(const OptionArgs& entry, const ModOption& option,
                                                     const OptionValues& values) {
  const OptionValue value = option_value_or_default(option, values);
  std::vector<std::optional<std::string>> out;
  const auto* match_bool = entry.equals ? std::get_if<OptionMatch::Bool>(&*entry.equals) : nullptr;
  const auto* match_text = entry.equals ? std::get_if<OptionMatch::Text>(&*entry.equals) : nullptr;
  if (std::holds_alternative<ModOption::Toggle>(option.kind)) {
    const bool on = std::get<OptionValue::Bool>(value);
    if ((!entry.equals && on) || (match_bool && *match_bool == on)) out.emplace_back();
  } else if (std::holds_alternative<ModOption::Choice>(option.kind)) {
    const auto& chosen = std::get<OptionValue::Text>(value);
    if (!entry.equals || (match_text && *match_text == chosen)) out.emplace_back(chosen);
  } else {
    for (const auto& chosen : std::get<OptionValue::List>(value)) {
      if (!entry.equals || (match_text && *match_text == chosen)) out.emplace_back(chosen);
    }
  }
  return out;
}

std::expected<std::string, LaunchTemplateError> resolve_text(
    std::string_view text, std::span<const LaunchPlaceholder> allowed,
    const PlaceholderValues& launch_context) {
  auto parsed = parse_rooted_path(text, allowed);
  if (!parsed) return std::unexpected(LaunchTemplateError::invalid_template(text, parsed.error()));
  return resolve_rooted_path(*parsed, launch_context);
}

}  // namespace

std::expected<LaunchCommand, LaunchTemplateError> build_launch_command(
    const LaunchSpec& spec, LaunchMode mode, std::span<const ModOption> options,
    const OptionValues& values, const PlaceholderValues& launch_context) {
  LaunchCommand command;
  const auto expand = [&](std::span<const std::string> args,
                          const std::map<std::string, std::string>& env,
                          const std::optional<std::string>& value) {
    return expand_launch_args_env(launch_context, mode, args, env, value, command);
  };
  if (mode == LaunchMode::Modded && spec.bootstrap) {
    if (auto refusal = check_bootstrap_executable(spec.bootstrap->executable)) {
      return std::unexpected(LaunchTemplateError::invalid_bootstrap(std::move(*refusal)));
    }
    if (auto st = expand(spec.bootstrap->args, {}, std::nullopt); !st) return std::unexpected(st.error());
  }
  if (auto st = expand(spec.args, spec.env, std::nullopt); !st) return std::unexpected(st.error());
  const LaunchModeSpec& section = mode == LaunchMode::Modded ? spec.modes.modded : spec.modes.clean;
  if (auto st = expand(section.args, section.env, std::nullopt); !st) return std::unexpected(st.error());
  for (const auto& entry : spec.option_args) {
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const ModOption& o) { return o.id == entry.option; });
    if (option == options.end()) continue;
    for (const auto& value : applications(entry, *option, values)) {
      if (auto st = expand(entry.args, entry.env, value); !st) return std::unexpected(st.error());
    }
  }
  if (spec.working_dir) {
    auto dir = resolve_text(*spec.working_dir, kWorkingDirPlaceholders, launch_context);
    if (!dir) return std::unexpected(std::move(dir.error()));
    command.working_dir = std::move(*dir);
  }
  return command;
}

std::expected<std::string, LaunchTemplateError> resolve_check_path(
    const LaunchCheck& check, const PlaceholderValues& launch_context) {
  std::string_view text;
  if (check.exists) {
    text = *check.exists;
  } else if (check.absent) {
    text = *check.absent;
  }
  return resolve_text(text, kCheckPathPlaceholders, launch_context);
}

std::expected<std::optional<std::string>, LaunchTemplateError> resolve_launcher_root(
    const LaunchSpec& spec, const PlaceholderValues& launch_context) {
  if (!spec.roots.launcher) return std::optional<std::string>();
  auto root = resolve_text(*spec.roots.launcher, kLauncherRootPlaceholders, launch_context);
  if (!root) return std::unexpected(std::move(root.error()));
  return std::optional<std::string>(std::move(*root));
}

std::optional<std::string> next_default_location(const LaunchProgram& program, const PlaceholderValues& launch_context,
                                                 std::size_t& next) {
  while (next < program.default_locations.size()) {
    auto path = resolve_text(program.default_locations[next++], kDefaultLocationPlaceholders, launch_context);
    if (path) return std::move(*path);
  }
  return std::nullopt;
}

std::vector<std::string> resolve_default_locations(const LaunchProgram& program, const PlaceholderValues& launch_context) {
  std::vector<std::string> locations;
  std::size_t next = 0;
  while (auto location = next_default_location(program, launch_context, next)) locations.push_back(std::move(*location));
  return locations;
}

bool allowed_program_name(const LaunchProgram& program, std::string_view name) {
  if (is_refused_program_name(name)) return false;
  return std::any_of(program.file_names.begin(), program.file_names.end(),
                     [&](const std::string& f) { return equal_ascii_case(f, name); });
}

bool is_refused_program_name(std::string_view name) {
  std::string text(platform::trim(name));
  std::transform(text.begin(), text.end(), text.begin(), ascii_lower);
  if (text.size() >= 4 && text.ends_with(".exe")) text.resize(text.size() - 4);
  return std::find(REFUSED_PROGRAM_NAMES.begin(), REFUSED_PROGRAM_NAMES.end(), text) !=
         REFUSED_PROGRAM_NAMES.end();
}

bool is_program_file_name(std::string_view name) {
  return name.size() >= 5 && name.size() <= 64 && equal_ascii_case(name.substr(name.size() - 4), ".exe") &&
         name.find('/') == std::string_view::npos && check_relative_path(name).has_value();
}

std::optional<std::string> check_bootstrap_executable(const InstallTarget& target) {
  if (!target.path) return "bootstrap executable must name a file";
  if (target.folder || target.root != InstallRoot::game || !target.path->starts_with(kBootstrapFolder)) {
    return "bootstrap executable must be a file below game:/quorvel/loader-support/";
  }
  const std::string_view path = *target.path;
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!is_program_file_name(name) || is_refused_program_name(name)) {
    return "bootstrap executable must name a .exe program, not an interpreter or script host";
  }
  return std::nullopt;
}

}  // namespace qv::manifest
