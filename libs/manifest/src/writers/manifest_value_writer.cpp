#include "qv/manifest/writers/manifest_value_writer.hpp"

#include <fmt/format.h>

#include <utility>

#include "qv/manifest/text_helpers.hpp"
#include "qv/platform/unicode.hpp"

// Ends the writer with the failure of a field writer, passed on as it is.
#define QV_WRITE(expr)                                                  \
  do {                                                                  \
    if (auto qv_written_ = (expr); !qv_written_) return std::unexpected(std::move(qv_written_.error())); \
  } while (false)

namespace qv::manifest {
namespace {

using Built = std::expected<json::JsonValue, std::string>;

// A text that is not UTF-8 cannot be a JSON string; the failure names the key that holds it.
std::unexpected<std::string> not_unicode(std::string_view key) {
  return std::unexpected(fmt::format("invalid unicode code point in `{}`", truncate_for_message(platform::utf8_lossy(key))));
}

ValueWritten check_text(std::string_view key, std::string_view text) {
  if (!platform::is_valid_utf8(key)) return not_unicode(key);
  if (!platform::is_valid_utf8(text)) return not_unicode(key);
  return {};
}

// The key (or the key of the member holding the array) of the first string or key that is not
// valid UTF-8 inside a held value.
ValueWritten check_held_value(const json::JsonValue& value, std::string_view key) {
  if (const auto* text = value.as_string()) return check_text(key, *text);
  if (const auto* array = value.as_array()) {
    for (const auto& element : *array) QV_WRITE(check_held_value(element, key));
  } else if (const auto* object = value.as_object()) {
    for (const auto& member : *object) {
      if (!platform::is_valid_utf8(member.key)) return not_unicode(member.key);
      QV_WRITE(check_held_value(member.value, member.key));
    }
  }
  return {};
}

Built string_array(std::string_view key, std::span<const std::string> list) {
  json::Array array;
  array.reserve(list.size());
  for (const auto& item : list) {
    QV_WRITE(check_text(key, item));
    array.emplace_back(item);
  }
  return array;
}

Built id_array(std::string_view key, std::span<const DependencyId> ids) {
  json::Array array;
  array.reserve(ids.size());
  for (const auto& id : ids) {
    std::string text = fmt::format("{}", id);
    QV_WRITE(check_text(key, text));
    array.emplace_back(std::move(text));
  }
  return array;
}

// Sets `key` to the value a builder made.
ValueWritten insert_built(json::Object& object, std::string_view key, Built built) {
  if (!built) return std::unexpected(std::move(built.error()));
  object.insert_or_assign(std::string(key), std::move(*built));
  return {};
}

Built install_rule_value(const InstallRule& rule) {
  json::Object object;
  QV_WRITE(write_string_value(object, "from", rule.from.to_string()));
  if (rule.to) {
    QV_WRITE(write_install_target_value(object, "to", *rule.to));
  } else {
    object.insert_or_assign("to", nullptr);
  }
  if (!rule.include.empty()) QV_WRITE(write_string_list_value(object, "include", rule.include));
  if (!rule.exclude.empty()) QV_WRITE(write_string_list_value(object, "exclude", rule.exclude));
  return object;
}

Built install_rules_array(std::span<const InstallRule> rules) {
  json::Array array;
  array.reserve(rules.size());
  for (const auto& rule : rules) {
    auto value = install_rule_value(rule);
    if (!value) return value;
    array.push_back(std::move(*value));
  }
  return array;
}

Built author_value(const Author& author) {
  json::Object object;
  QV_WRITE(write_string_value(object, "name", author.name));
  QV_WRITE(write_optional_string_value(object, "url", author.url));
  QV_WRITE(write_optional_string_value(object, "role", author.role));
  return object;
}

Built authors_array(std::span<const Author> authors) {
  json::Array array;
  array.reserve(authors.size());
  for (const auto& author : authors) {
    auto value = author_value(author);
    if (!value) return value;
    array.push_back(std::move(*value));
  }
  return array;
}

Built links_value(const Links& links) {
  json::Object object;
  QV_WRITE(write_optional_string_value(object, "homepage", links.homepage));
  QV_WRITE(write_optional_string_value(object, "source", links.source));
  QV_WRITE(write_optional_string_value(object, "issues", links.issues));
  QV_WRITE(write_optional_string_value(object, "discord", links.discord));
  QV_WRITE(write_optional_string_value(object, "donate", links.donate));
  return object;
}

Built game_value(const Game& game) {
  json::Object object;
  QV_WRITE(write_string_value(object, "id", game.id));
  if (const auto* range = game.builds.range()) {
    QV_WRITE(write_string_value(object, "builds", range->text));
  } else {
    json::Array builds;
    for (const auto& build : *game.builds.list()) builds.emplace_back(build.to_string());
    object.insert_or_assign("builds", std::move(builds));
  }
  return object;
}

Built program_value(const LaunchProgram& program) {
  json::Object object;
  QV_WRITE(write_string_list_value(object, "fileNames", program.file_names));
  if (!program.required_files.empty()) QV_WRITE(write_string_list_value(object, "requires", program.required_files));
  if (!program.default_locations.empty()) {
    QV_WRITE(write_string_list_value(object, "defaultLocations", program.default_locations));
  }
  QV_WRITE(write_optional_string_value(object, "url", program.url));
  if (program.single_instance) object.insert_or_assign("singleInstance", true);
  QV_WRITE(write_optional_string_value(object, "label", program.label));
  QV_WRITE(write_optional_string_value(object, "description", program.description));
  return object;
}

Built bootstrap_value(const LaunchBootstrap& bootstrap) {
  json::Object object;
  QV_WRITE(write_install_target_field_value(object, "executable", bootstrap.executable));
  if (!bootstrap.args.empty()) QV_WRITE(write_string_list_value(object, "args", bootstrap.args));
  return object;
}

Built env_object(const std::map<std::string, std::string>& env) {
  json::Object object;
  for (const auto& [name, value] : env) QV_WRITE(write_string_value(object, name, value));
  return object;
}

}  // namespace

ValueWritten write_string_value(json::Object& object, std::string_view key, std::string_view value) {
  QV_WRITE(check_text(key, value));
  object.insert_or_assign(std::string(key), json::JsonValue(value));
  return {};
}

ValueWritten write_u32_value(json::Object& object, std::string_view key, std::uint32_t value) {
  object.insert_or_assign(std::string(key), json::JsonValue(value));
  return {};
}

ValueWritten write_string_list_value(json::Object& object, std::string_view key, std::span<const std::string> list) {
  return insert_built(object, key, string_array(key, list));
}

ValueWritten write_optional_string_value(json::Object& object, std::string_view key,
                                         const std::optional<std::string>& value) {
  if (value) return write_string_value(object, key, *value);
  return {};
}

ValueWritten write_install_target_value(json::Object& object, std::string_view key, const InstallTarget& target) {
  return write_string_value(object, key, target.to_string());
}

ValueWritten write_install_target_field_value(json::Object& object, std::string_view key,
                                              const InstallTarget& target) {
  return write_install_target_value(object, key, target);
}

ValueWritten write_install_rules_value(json::Object& object, std::span<const InstallRule> rules) {
  return insert_built(object, "install", install_rules_array(rules));
}

ValueWritten write_dependencies_value(json::Object& object, std::span<const Dependency> dependencies) {
  json::Array array;
  for (const auto& dependency : dependencies) {
    json::Object entry;
    QV_WRITE(write_string_value(entry, "id", fmt::format("{}", dependency.id)));
    QV_WRITE(write_string_value(entry, "version", dependency.version.text));
    if (dependency.optional) entry.insert_or_assign("optional", true);
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("dependencies", std::move(array));
  return {};
}

ValueWritten write_conflicts_value(json::Object& object, std::span<const Conflict> conflicts) {
  json::Array array;
  for (const auto& conflict : conflicts) {
    json::Object entry;
    QV_WRITE(write_string_value(entry, "id", fmt::format("{}", conflict.id)));
    QV_WRITE(write_string_value(entry, "version", conflict.version.text));
    QV_WRITE(write_optional_string_value(entry, "reason", conflict.reason));
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("conflicts", std::move(array));
  return {};
}

ValueWritten write_load_order_value(json::Object& object, const LoadOrderHints& hints) {
  json::Object entry;
  if (!hints.after.empty()) QV_WRITE(insert_built(entry, "after", id_array("after", hints.after)));
  if (!hints.before.empty()) QV_WRITE(insert_built(entry, "before", id_array("before", hints.before)));
  object.insert_or_assign("loadOrder", std::move(entry));
  return {};
}

ValueWritten write_provides_value(json::Object& object, std::span<const DependencyId> ids) {
  return insert_built(object, "provides", id_array("provides", ids));
}

ValueWritten write_option_choices_value(json::Object& object, std::span<const Choice> choices) {
  json::Array array;
  for (const auto& choice : choices) {
    json::Object entry;
    QV_WRITE(write_string_value(entry, "value", choice.value));
    QV_WRITE(write_string_value(entry, "label", choice.label));
    QV_WRITE(write_optional_string_value(entry, "description", choice.description));
    QV_WRITE(write_optional_string_value(entry, "image", choice.image));
    QV_WRITE(write_install_rules_value(entry, choice.install));
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("choices", std::move(array));
  return {};
}

ValueWritten write_options_value(json::Object& object, std::span<const ModOption> options) {
  json::Array array;
  for (const auto& option : options) {
    json::Object entry;
    QV_WRITE(write_string_value(entry, "type", option.type_name()));
    QV_WRITE(write_string_value(entry, "id", option.id));
    QV_WRITE(write_string_value(entry, "label", option.label));
    QV_WRITE(write_optional_string_value(entry, "description", option.description));
    if (const auto* toggle = std::get_if<ModOption::Toggle>(&option.kind)) {
      entry.insert_or_assign("default", toggle->default_value);
      QV_WRITE(write_install_rules_value(entry, toggle->install));
    } else if (const auto* choice = std::get_if<ModOption::Choice>(&option.kind)) {
      QV_WRITE(write_string_value(entry, "default", choice->default_value));
      QV_WRITE(write_option_choices_value(entry, choice->choices));
    } else {
      const auto& multi = std::get<ModOption::Multi>(option.kind);
      QV_WRITE(write_string_list_value(entry, "default", multi.default_value));
      QV_WRITE(write_option_choices_value(entry, multi.choices));
    }
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("options", std::move(array));
  return {};
}

ValueWritten write_env_value(json::Object& object, const std::map<std::string, std::string>& env) {
  return insert_built(object, "env", env_object(env));
}

ValueWritten write_launch_mode_spec_value(json::Object& object, std::string_view key, const LaunchModeSpec& mode) {
  json::Object entry;
  if (!mode.args.empty()) QV_WRITE(write_string_list_value(entry, "args", mode.args));
  if (!mode.env.empty()) QV_WRITE(write_env_value(entry, mode.env));
  object.insert_or_assign(std::string(key), std::move(entry));
  return {};
}

ValueWritten write_launch_modes_value(json::Object& object, const LaunchModes& modes) {
  json::Object entry;
  if (!modes.modded.empty()) QV_WRITE(write_launch_mode_spec_value(entry, "modded", modes.modded));
  if (!modes.clean.empty()) QV_WRITE(write_launch_mode_spec_value(entry, "clean", modes.clean));
  object.insert_or_assign("modes", std::move(entry));
  return {};
}

ValueWritten write_launch_roots_value(json::Object& object, const LaunchRoots& roots) {
  json::Object entry;
  QV_WRITE(write_optional_string_value(entry, "launcher", roots.launcher));
  object.insert_or_assign("roots", std::move(entry));
  return {};
}

ValueWritten write_process_names_value(json::Object& object, std::span<const std::string> names) {
  return write_string_list_value(object, "processNames", names);
}

ValueWritten write_launch_checks_value(json::Object& object, std::span<const LaunchCheck> checks) {
  json::Array array;
  for (const auto& check : checks) {
    json::Object entry;
    QV_WRITE(write_string_value(entry, "label", check.label));
    QV_WRITE(write_optional_string_value(entry, "exists", check.exists));
    QV_WRITE(write_optional_string_value(entry, "absent", check.absent));
    QV_WRITE(write_string_value(entry, "message", check.message));
    if (check.level == LaunchCheckLevel::Warning) QV_WRITE(write_string_value(entry, "level", "warning"));
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("checks", std::move(array));
  return {};
}

ValueWritten write_option_args_value(json::Object& object, std::span<const OptionArgs> entries) {
  json::Array array;
  for (const auto& args : entries) {
    json::Object entry;
    QV_WRITE(write_string_value(entry, "option", args.option));
    if (args.equals) {
      if (const auto* flag = std::get_if<OptionMatch::Bool>(&*args.equals)) {
        entry.insert_or_assign("equals", *flag);
      } else {
        QV_WRITE(write_string_value(entry, "equals", std::get<OptionMatch::Text>(*args.equals)));
      }
    }
    if (!args.args.empty()) QV_WRITE(write_string_list_value(entry, "args", args.args));
    if (!args.env.empty()) QV_WRITE(write_env_value(entry, args.env));
    array.emplace_back(std::move(entry));
  }
  object.insert_or_assign("optionArgs", std::move(array));
  return {};
}

ValueWritten write_launch_value(json::Object& object, const LaunchSpec& spec) {
  json::Object launch;
  QV_WRITE(insert_built(launch, "program", program_value(spec.program)));
  if (spec.bootstrap) QV_WRITE(insert_built(launch, "bootstrap", bootstrap_value(*spec.bootstrap)));
  if (!spec.args.empty()) QV_WRITE(write_string_list_value(launch, "args", spec.args));
  QV_WRITE(write_optional_string_value(launch, "workingDir", spec.working_dir));
  if (!spec.env.empty()) QV_WRITE(write_env_value(launch, spec.env));
  if (!spec.modes.modded.empty() || !spec.modes.clean.empty()) QV_WRITE(write_launch_modes_value(launch, spec.modes));
  if (!spec.option_args.empty()) QV_WRITE(write_option_args_value(launch, spec.option_args));
  if (spec.roots.launcher) QV_WRITE(write_launch_roots_value(launch, spec.roots));
  if (!spec.process_names.empty()) QV_WRITE(write_process_names_value(launch, spec.process_names));
  if (!spec.checks.empty()) QV_WRITE(write_launch_checks_value(launch, spec.checks));
  object.insert_or_assign("launch", std::move(launch));
  return {};
}

ValueWritten write_native_value(json::Object& object, const NativeSpec& native) {
  json::Object block;
  QV_WRITE(write_u32_value(block, "abi", native.abi));
  json::Array entrypoints;
  for (const auto& entrypoint : native.entrypoints) {
    json::Object entry;
    QV_WRITE(write_string_value(entry, "id", entrypoint.id));
    QV_WRITE(write_install_target_field_value(entry, "path", entrypoint.path));
    QV_WRITE(write_string_value(entry, "export", entrypoint.export_name));
    entrypoints.emplace_back(std::move(entry));
  }
  block.insert_or_assign("entrypoints", std::move(entrypoints));
  object.insert_or_assign("native", std::move(block));
  return {};
}

ValueWritten write_content_warnings_value(json::Object& object, std::span<const ContentWarning> warnings) {
  json::Array array;
  for (const auto warning : warnings) array.emplace_back(std::string(name_of(warning)));
  object.insert_or_assign("contentWarnings", std::move(array));
  return {};
}

ValueWritten write_extra_members(json::Object& object, const std::map<std::string, json::JsonValue>& extra) {
  for (const auto& [key, value] : extra) {
    if (!platform::is_valid_utf8(key)) return not_unicode(key);
    QV_WRITE(check_held_value(value, key));
    object.insert_or_assign(key, value);
  }
  return {};
}

std::expected<json::JsonValue, std::string> manifest_to_json_value(const Manifest& m) {
  json::Object object;
  QV_WRITE(write_optional_string_value(object, "$schema", m.schema));
  QV_WRITE(write_u32_value(object, "schemaVersion", m.schema_version));
  QV_WRITE(write_string_value(object, "id", fmt::format("{}", m.id)));
  QV_WRITE(write_string_value(object, "name", m.name));
  QV_WRITE(write_string_value(object, "version", m.version.to_string()));
  QV_WRITE(write_string_value(object, "summary", m.summary));
  QV_WRITE(insert_built(object, "authors", authors_array(m.authors)));
  QV_WRITE(write_string_value(object, "license", m.license));
  if (!m.links.empty()) QV_WRITE(insert_built(object, "links", links_value(m.links)));
  QV_WRITE(write_string_value(object, "kind", name_of(m.kind)));
  json::Array categories;
  for (const auto category : m.categories) categories.emplace_back(std::string(name_of(category)));
  object.insert_or_assign("categories", std::move(categories));
  if (!m.tags.empty()) QV_WRITE(write_string_list_value(object, "tags", m.tags));
  QV_WRITE(insert_built(object, "game", game_value(m.game)));
  if (!m.dependencies.empty()) QV_WRITE(write_dependencies_value(object, m.dependencies));
  if (!m.conflicts.empty()) QV_WRITE(write_conflicts_value(object, m.conflicts));
  if (!m.load_order.empty()) QV_WRITE(write_load_order_value(object, m.load_order));
  if (!m.provides.empty()) QV_WRITE(write_provides_value(object, m.provides));
  if (m.launch) QV_WRITE(write_launch_value(object, *m.launch));
  if (m.native) QV_WRITE(write_native_value(object, *m.native));
  if (!m.launcher_conflicts.empty()) QV_WRITE(write_string_list_value(object, "launcherConflicts", m.launcher_conflicts));
  if (!m.install.empty()) QV_WRITE(write_install_rules_value(object, m.install));
  if (!m.options.empty()) QV_WRITE(write_options_value(object, m.options));
  if (!m.content_warnings.empty()) QV_WRITE(write_content_warnings_value(object, m.content_warnings));
  QV_WRITE(write_extra_members(object, m.extra_fields));
  return json::JsonValue(std::move(object));
}

}  // namespace qv::manifest

#undef QV_WRITE
