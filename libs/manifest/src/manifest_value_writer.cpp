#include "qv/manifest/manifest_value_writer.hpp"

#include <fmt/format.h>

#include <utility>

#include "qv/manifest/text_helpers.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::manifest {
namespace {

json::Value string_array(std::span<const std::string> list) {
  json::Array array;
  array.reserve(list.size());
  for (const auto& item : list) array.emplace_back(item);
  return array;
}

json::Value id_array(std::span<const DependencyId> ids) {
  json::Array array;
  array.reserve(ids.size());
  for (const auto& id : ids) array.emplace_back(fmt::to_string(id));
  return array;
}

json::Value install_rule_value(const InstallRule& rule) {
  json::Object object;
  write_string_value(object, "from", rule.from.to_string());
  if (rule.to) {
    write_install_target_value(object, "to", *rule.to);
  } else {
    object.insert_or_assign("to", nullptr);
  }
  if (!rule.include.empty()) write_string_list_value(object, "include", rule.include);
  if (!rule.exclude.empty()) write_string_list_value(object, "exclude", rule.exclude);
  return object;
}

json::Value install_rules_array(std::span<const InstallRule> rules) {
  json::Array array;
  array.reserve(rules.size());
  for (const auto& rule : rules) array.push_back(install_rule_value(rule));
  return array;
}

json::Value author_value(const Author& author) {
  json::Object object;
  write_string_value(object, "name", author.name);
  write_optional_string_value(object, "url", author.url);
  write_optional_string_value(object, "role", author.role);
  return object;
}

json::Value links_value(const Links& links) {
  json::Object object;
  write_optional_string_value(object, "homepage", links.homepage);
  write_optional_string_value(object, "source", links.source);
  write_optional_string_value(object, "issues", links.issues);
  write_optional_string_value(object, "discord", links.discord);
  write_optional_string_value(object, "donate", links.donate);
  return object;
}

json::Value game_value(const Game& game) {
  json::Object object;
  write_string_value(object, "id", game.id);
  if (const auto* range = game.builds.range()) {
    write_string_value(object, "builds", range->text);
  } else {
    json::Array builds;
    for (const auto& build : *game.builds.list()) builds.emplace_back(build.to_string());
    object.insert_or_assign("builds", std::move(builds));
  }
  return object;
}

json::Value program_value(const LaunchProgram& program) {
  json::Object object;
  write_string_list_value(object, "fileNames", program.file_names);
  if (!program.required_files.empty()) write_string_list_value(object, "requires", program.required_files);
  if (!program.default_locations.empty()) {
    write_string_list_value(object, "defaultLocations", program.default_locations);
  }
  write_optional_string_value(object, "url", program.url);
  if (program.single_instance) object.insert_or_assign("singleInstance", true);
  write_optional_string_value(object, "label", program.label);
  write_optional_string_value(object, "description", program.description);
  return object;
}

json::Value bootstrap_value(const LaunchBootstrap& bootstrap) {
  json::Object object;
  write_install_target_field_value(object, "executable", bootstrap.executable);
  if (!bootstrap.args.empty()) write_string_list_value(object, "args", bootstrap.args);
  return object;
}

// The key (or the key of the member holding the array) of the first string or key that is not
// valid UTF-8.
std::optional<std::string> first_invalid_text(const json::Value& value, std::string_view key) {
  if (const auto* text = value.as_string()) {
    if (!platform::is_valid_utf8(*text)) return std::string(key);
  } else if (const auto* array = value.as_array()) {
    for (const auto& element : *array) {
      if (auto found = first_invalid_text(element, key)) return found;
    }
  } else if (const auto* object = value.as_object()) {
    for (const auto& member : *object) {
      if (!platform::is_valid_utf8(member.key)) return platform::utf8_lossy(member.key);
      if (auto found = first_invalid_text(member.value, member.key)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

void write_string_value(json::Object& object, std::string_view key, std::string_view value) {
  object.insert_or_assign(std::string(key), json::Value(value));
}

void write_u32_value(json::Object& object, std::string_view key, std::uint32_t value) {
  object.insert_or_assign(std::string(key), json::Value(value));
}

void write_string_list_value(json::Object& object, std::string_view key, std::span<const std::string> list) {
  object.insert_or_assign(std::string(key), string_array(list));
}

void write_optional_string_value(json::Object& object, std::string_view key,
                                 const std::optional<std::string>& value) {
  if (value) write_string_value(object, key, *value);
}

void write_install_target_value(json::Object& object, std::string_view key, const InstallTarget& target) {
  write_string_value(object, key, target.to_string());
}

void write_install_target_field_value(json::Object& object, std::string_view key, const InstallTarget& target) {
  write_install_target_value(object, key, target);
}

void write_install_rules_value(json::Object& object, std::span<const InstallRule> rules) {
  object.insert_or_assign("install", install_rules_array(rules));
}

void write_dependencies_value(json::Object& object, std::span<const Dependency> dependencies) {
  json::Array array;
  for (const auto& dependency : dependencies) {
    json::Object entry;
    write_string_value(entry, "id", fmt::to_string(dependency.id));
    write_string_value(entry, "version", dependency.version.text);
    if (dependency.optional) entry.insert_or_assign("optional", true);
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("dependencies", std::move(array));
}

void write_conflicts_value(json::Object& object, std::span<const Conflict> conflicts) {
  json::Array array;
  for (const auto& conflict : conflicts) {
    json::Object entry;
    write_string_value(entry, "id", fmt::to_string(conflict.id));
    write_string_value(entry, "version", conflict.version.text);
    write_optional_string_value(entry, "reason", conflict.reason);
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("conflicts", std::move(array));
}

void write_load_order_value(json::Object& object, const LoadOrderHints& hints) {
  json::Object entry;
  if (!hints.after.empty()) entry.insert_or_assign("after", id_array(hints.after));
  if (!hints.before.empty()) entry.insert_or_assign("before", id_array(hints.before));
  object.insert_or_assign("loadOrder", std::move(entry));
}

void write_provides_value(json::Object& object, std::span<const DependencyId> ids) {
  object.insert_or_assign("provides", id_array(ids));
}

void write_option_choices_value(json::Object& object, std::span<const Choice> choices) {
  json::Array array;
  for (const auto& choice : choices) {
    json::Object entry;
    write_string_value(entry, "value", choice.value);
    write_string_value(entry, "label", choice.label);
    write_optional_string_value(entry, "description", choice.description);
    write_optional_string_value(entry, "image", choice.image);
    write_install_rules_value(entry, choice.install);
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("choices", std::move(array));
}

void write_options_value(json::Object& object, std::span<const ModOption> options) {
  json::Array array;
  for (const auto& option : options) {
    json::Object entry;
    write_string_value(entry, "type", option.type_name());
    write_string_value(entry, "id", option.id);
    write_string_value(entry, "label", option.label);
    write_optional_string_value(entry, "description", option.description);
    if (const auto* toggle = std::get_if<ModOption::Toggle>(&option.kind)) {
      entry.insert_or_assign("default", toggle->default_value);
      write_install_rules_value(entry, toggle->install);
    } else if (const auto* choice = std::get_if<ModOption::Choice>(&option.kind)) {
      write_string_value(entry, "default", choice->default_value);
      write_option_choices_value(entry, choice->choices);
    } else {
      const auto& multi = std::get<ModOption::Multi>(option.kind);
      write_string_list_value(entry, "default", multi.default_value);
      write_option_choices_value(entry, multi.choices);
    }
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("options", std::move(array));
}

void write_env_value(json::Object& object, const std::map<std::string, std::string>& env) {
  json::Object entry;
  for (const auto& [name, value] : env) write_string_value(entry, name, value);
  object.insert_or_assign("env", std::move(entry));
}

void write_launch_mode_spec_value(json::Object& object, std::string_view key, const LaunchModeSpec& mode) {
  json::Object entry;
  if (!mode.args.empty()) write_string_list_value(entry, "args", mode.args);
  if (!mode.env.empty()) write_env_value(entry, mode.env);
  object.insert_or_assign(std::string(key), std::move(entry));
}

void write_launch_modes_value(json::Object& object, const LaunchModes& modes) {
  json::Object entry;
  if (!modes.modded.empty()) write_launch_mode_spec_value(entry, "modded", modes.modded);
  if (!modes.clean.empty()) write_launch_mode_spec_value(entry, "clean", modes.clean);
  object.insert_or_assign("modes", std::move(entry));
}

void write_launch_roots_value(json::Object& object, const LaunchRoots& roots) {
  json::Object entry;
  write_optional_string_value(entry, "launcher", roots.launcher);
  object.insert_or_assign("roots", std::move(entry));
}

void write_process_names_value(json::Object& object, std::span<const std::string> names) {
  write_string_list_value(object, "processNames", names);
}

void write_launch_checks_value(json::Object& object, std::span<const LaunchCheck> checks) {
  json::Array array;
  for (const auto& check : checks) {
    json::Object entry;
    write_string_value(entry, "label", check.label);
    write_optional_string_value(entry, "exists", check.exists);
    write_optional_string_value(entry, "absent", check.absent);
    write_string_value(entry, "message", check.message);
    if (check.level == LaunchCheckLevel::Warning) write_string_value(entry, "level", "warning");
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("checks", std::move(array));
}

void write_option_args_value(json::Object& object, std::span<const OptionArgs> entries) {
  json::Array array;
  for (const auto& args : entries) {
    json::Object entry;
    write_string_value(entry, "option", args.option);
    if (args.equals) {
      if (const auto* flag = std::get_if<bool>(&*args.equals)) {
        entry.insert_or_assign("equals", *flag);
      } else {
        write_string_value(entry, "equals", std::get<std::string>(*args.equals));
      }
    }
    if (!args.args.empty()) write_string_list_value(entry, "args", args.args);
    if (!args.env.empty()) write_env_value(entry, args.env);
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("optionArgs", std::move(array));
}

void write_launch_value(json::Object& object, const LaunchSpec& spec) {
  json::Object launch;
  launch.insert_or_assign("program", program_value(spec.program));
  if (spec.bootstrap) launch.insert_or_assign("bootstrap", bootstrap_value(*spec.bootstrap));
  if (!spec.args.empty()) write_string_list_value(launch, "args", spec.args);
  write_optional_string_value(launch, "workingDir", spec.working_dir);
  if (!spec.env.empty()) write_env_value(launch, spec.env);
  if (!spec.modes.modded.empty() || !spec.modes.clean.empty()) write_launch_modes_value(launch, spec.modes);
  if (!spec.option_args.empty()) write_option_args_value(launch, spec.option_args);
  if (spec.roots.launcher) write_launch_roots_value(launch, spec.roots);
  if (!spec.process_names.empty()) write_process_names_value(launch, spec.process_names);
  if (!spec.checks.empty()) write_launch_checks_value(launch, spec.checks);
  object.insert_or_assign("launch", std::move(launch));
}

void write_native_value(json::Object& object, const NativeSpec& native) {
  json::Object block;
  write_u32_value(block, "abi", native.abi);
  json::Array entrypoints;
  for (const auto& entrypoint : native.entrypoints) {
    json::Object entry;
    write_string_value(entry, "id", entrypoint.id);
    write_install_target_field_value(entry, "path", entrypoint.path);
    write_string_value(entry, "export", entrypoint.export_name);
    entrypoints.emplace_back(std::move(entry));
  }
  block.insert_or_assign("entrypoints", std::move(entrypoints));
  object.insert_or_assign("native", std::move(block));
}

void write_content_warnings_value(json::Object& object, std::span<const ContentWarning> warnings) {
  json::Array array;
  for (const auto warning : warnings) array.emplace_back(std::string(name_of(warning)));
  object.insert_or_assign("contentWarnings", std::move(array));
}

void write_extra_members(json::Object& object, const std::map<std::string, json::Value>& extra) {
  for (const auto& [key, value] : extra) object.insert_or_assign(key, value);
}

std::expected<json::Value, std::string> manifest_to_json_value(const Manifest& m) {
  json::Object object;
  write_optional_string_value(object, "$schema", m.schema);
  write_u32_value(object, "schemaVersion", m.schema_version);
  write_string_value(object, "id", fmt::to_string(m.id));
  write_string_value(object, "name", m.name);
  write_string_value(object, "version", m.version.to_string());
  write_string_value(object, "summary", m.summary);
  json::Array authors;
  for (const auto& author : m.authors) authors.push_back(author_value(author));
  object.insert_or_assign("authors", std::move(authors));
  write_string_value(object, "license", m.license);
  if (!m.links.empty()) object.insert_or_assign("links", links_value(m.links));
  write_string_value(object, "kind", name_of(m.kind));
  json::Array categories;
  for (const auto category : m.categories) categories.emplace_back(std::string(name_of(category)));
  object.insert_or_assign("categories", std::move(categories));
  if (!m.tags.empty()) write_string_list_value(object, "tags", m.tags);
  object.insert_or_assign("game", game_value(m.game));
  if (!m.dependencies.empty()) write_dependencies_value(object, m.dependencies);
  if (!m.conflicts.empty()) write_conflicts_value(object, m.conflicts);
  if (!m.load_order.empty()) write_load_order_value(object, m.load_order);
  if (!m.provides.empty()) write_provides_value(object, m.provides);
  if (m.launch) write_launch_value(object, *m.launch);
  if (m.native) write_native_value(object, *m.native);
  if (!m.launcher_conflicts.empty()) write_string_list_value(object, "launcherConflicts", m.launcher_conflicts);
  if (!m.install.empty()) write_install_rules_value(object, m.install);
  if (!m.options.empty()) write_options_value(object, m.options);
  if (!m.content_warnings.empty()) write_content_warnings_value(object, m.content_warnings);
  write_extra_members(object, m.extra_fields);
  json::Value value(std::move(object));
  if (auto key = first_invalid_text(value, "")) {
    return std::unexpected(fmt::format("invalid unicode code point in `{}`", truncate_for_message(*key)));
  }
  return value;
}

bool json_value_eq(const json::Value& a, const json::Value& b) { return a == b; }

}  // namespace qv::manifest
