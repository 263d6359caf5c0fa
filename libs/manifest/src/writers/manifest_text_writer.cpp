#include "qv/manifest/writers/manifest_text_writer.hpp"

#include <fmt/format.h>

#include "qv/platform/json/write.hpp"

namespace qv::manifest {
namespace {

void begin_value(JsonTextObject& object, std::string_view key) {
  manifest_json_write_field_key(object, key);
  object.out() += ':';
}

template <typename T, typename WriteOne>
void write_array(std::string& out, std::span<const T> items, WriteOne write_one) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!std::exchange(first, false)) out += ',';
    write_one(out, item);
  }
  out += ']';
}

void write_install_rule(std::string& out, const InstallRule& rule) {
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "from", rule.from.to_string());
  begin_value(object, "to");
  if (rule.to) {
    manifest_json_write_install_target(out, *rule.to);
  } else {
    out += "null";
  }
  manifest_json_write_nonempty_string_list_field(object, "include", rule.include);
  manifest_json_write_nonempty_string_list_field(object, "exclude", rule.exclude);
  object.close();
}

void write_option_match(std::string& out, const OptionMatch& match) {
  if (const auto* b = std::get_if<OptionMatch::Bool>(&match)) {
    out += *b ? "true" : "false";
  } else {
    json::write_string(std::get<OptionMatch::Text>(match), out);
  }
}

void write_option_args(std::string& out, const OptionArgs& entry) {
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "option", entry.option);
  if (entry.equals) {
    begin_value(object, "equals");
    write_option_match(out, *entry.equals);
  }
  manifest_json_write_nonempty_string_list_field(object, "args", entry.args);
  if (!entry.env.empty()) manifest_json_write_env_field(object, entry.env);
  object.close();
}

void write_launch_check(std::string& out, const LaunchCheck& check) {
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "label", check.label);
  manifest_json_write_optional_field(object, "exists", check.exists);
  manifest_json_write_optional_field(object, "absent", check.absent);
  manifest_json_write_string_field(object, "message", check.message);
  if (check.level == LaunchCheckLevel::Warning) {
    manifest_json_write_string_field(object, "level", "warning");
  }
  object.close();
}

void write_program(std::string& out, const LaunchProgram& program) {
  JsonTextObject object(out);
  manifest_json_write_string_list_field(object, "fileNames", program.file_names);
  manifest_json_write_nonempty_string_list_field(object, "requires", program.required_files);
  manifest_json_write_nonempty_string_list_field(object, "defaultLocations",
                                                 program.default_locations);
  manifest_json_write_optional_field(object, "url", program.url);
  if (program.single_instance) manifest_json_write_bool_field(object, "singleInstance", true);
  manifest_json_write_optional_field(object, "label", program.label);
  manifest_json_write_optional_field(object, "description", program.description);
  object.close();
}

void write_author(std::string& out, const Author& author) {
  JsonTextObject object(out);
  manifest_json_write_string_field(object, "name", author.name);
  manifest_json_write_optional_field(object, "url", author.url);
  manifest_json_write_optional_field(object, "role", author.role);
  object.close();
}

void write_links(JsonTextObject& parent, const Links& links) {
  begin_value(parent, "links");
  JsonTextObject object(parent.out());
  manifest_json_write_optional_field(object, "homepage", links.homepage);
  manifest_json_write_optional_field(object, "source", links.source);
  manifest_json_write_optional_field(object, "issues", links.issues);
  manifest_json_write_optional_field(object, "discord", links.discord);
  manifest_json_write_optional_field(object, "donate", links.donate);
  object.close();
}

void write_game(JsonTextObject& parent, const Game& game) {
  begin_value(parent, "game");
  JsonTextObject object(parent.out());
  manifest_json_write_string_field(object, "id", game.id);
  manifest_json_write_builds_field(object, game.builds);
  object.close();
}

}  // namespace

void manifest_json_write_install_target(std::string& out, const InstallTarget& target) {
  json::write_string(target.to_string(), out);
}

void manifest_json_write_dependency_id(std::string& out, const DependencyId& id) {
  json::write_string(fmt::format("{}", id), out);
}

void manifest_json_write_id_field(JsonTextObject& object, const RefParts& id) {
  manifest_json_write_string_field(object, "id", fmt::format("{}", id));
}

void manifest_json_write_version_field(JsonTextObject& object,
                                       const platform::Version& version) {
  manifest_json_write_string_field(object, "version", version.to_string());
}

void manifest_json_write_requirement_field(JsonTextObject& object, const VersionRange& range) {
  manifest_json_write_string_field(object, "version", range.text);
}

void manifest_json_write_builds_field(JsonTextObject& object, const GameBuilds& builds) {
  if (const auto* range = builds.range()) {
    manifest_json_write_string_field(object, "builds", range->text);
    return;
  }
  begin_value(object, "builds");
  write_array(object.out(), std::span(*builds.list()),
              [](std::string& out, const BuildVersion& v) { json::write_string(v.to_string(), out); });
}

void manifest_json_write_dependency_id_list_field(JsonTextObject& object, std::string_view key,
                                                  std::span<const DependencyId> ids) {
  begin_value(object, key);
  write_array(object.out(), ids, manifest_json_write_dependency_id);
}

void manifest_json_write_provides_field(JsonTextObject& object, std::span<const DependencyId> ids) {
  manifest_json_write_dependency_id_list_field(object, "provides", ids);
}

void manifest_json_write_dependencies_field(JsonTextObject& object,
                                            std::span<const Dependency> dependencies) {
  begin_value(object, "dependencies");
  write_array(object.out(), dependencies, [](std::string& out, const Dependency& d) {
    JsonTextObject entry(out);
    manifest_json_write_string_field(entry, "id", fmt::format("{}", d.id));
    manifest_json_write_requirement_field(entry, d.version);
    if (d.optional) manifest_json_write_bool_field(entry, "optional", true);
    entry.close();
  });
}

void manifest_json_write_conflicts_field(JsonTextObject& object,
                                         std::span<const Conflict> conflicts) {
  begin_value(object, "conflicts");
  write_array(object.out(), conflicts, [](std::string& out, const Conflict& c) {
    JsonTextObject entry(out);
    manifest_json_write_string_field(entry, "id", fmt::format("{}", c.id));
    manifest_json_write_requirement_field(entry, c.version);
    manifest_json_write_optional_field(entry, "reason", c.reason);
    entry.close();
  });
}

void manifest_json_write_load_order_field(JsonTextObject& object, const LoadOrderHints& hints) {
  begin_value(object, "loadOrder");
  JsonTextObject entry(object.out());
  if (!hints.after.empty()) manifest_json_write_dependency_id_list_field(entry, "after", hints.after);
  if (!hints.before.empty()) {
    manifest_json_write_dependency_id_list_field(entry, "before", hints.before);
  }
  entry.close();
}

void manifest_json_write_launcher_conflicts_field(JsonTextObject& object,
                                                  std::span<const std::string> paths) {
  manifest_json_write_string_list_field(object, "launcherConflicts", paths);
}

void manifest_json_write_install_rules(JsonTextObject& object, std::span<const InstallRule> rules) {
  begin_value(object, "install");
  write_array(object.out(), rules, write_install_rule);
}

void manifest_json_write_choices(JsonTextObject& object, std::span<const Choice> choices) {
  begin_value(object, "choices");
  write_array(object.out(), choices, [](std::string& out, const Choice& choice) {
    JsonTextObject entry(out);
    manifest_json_write_string_field(entry, "value", choice.value);
    manifest_json_write_string_field(entry, "label", choice.label);
    manifest_json_write_optional_field(entry, "description", choice.description);
    manifest_json_write_optional_field(entry, "image", choice.image);
    manifest_json_write_install_rules(entry, choice.install);
    entry.close();
  });
}

void manifest_json_write_options_field(JsonTextObject& object, std::span<const ModOption> options) {
  begin_value(object, "options");
  write_array(object.out(), options, [](std::string& out, const ModOption& option) {
    JsonTextObject entry(out);
    manifest_json_write_type_field(entry, option.type_name());
    manifest_json_write_string_field(entry, "id", option.id);
    manifest_json_write_string_field(entry, "label", option.label);
    manifest_json_write_optional_field(entry, "description", option.description);
    if (const auto* toggle = std::get_if<ModOption::Toggle>(&option.kind)) {
      manifest_json_write_bool_field(entry, "default", toggle->default_value);
      manifest_json_write_install_rules(entry, toggle->install);
    } else if (const auto* choice = std::get_if<ModOption::Choice>(&option.kind)) {
      manifest_json_write_string_field(entry, "default", choice->default_value);
      manifest_json_write_choices(entry, choice->choices);
    } else {
      const auto& multi = std::get<ModOption::Multi>(option.kind);
      manifest_json_write_string_list_field(entry, "default", multi.default_value);
      manifest_json_write_choices(entry, multi.choices);
    }
    entry.close();
  });
}

void manifest_json_write_mode_field(JsonTextObject& object, std::string_view key,
                                    const LaunchModeSpec& mode) {
  begin_value(object, key);
  JsonTextObject entry(object.out());
  manifest_json_write_nonempty_string_list_field(entry, "args", mode.args);
  if (!mode.env.empty()) manifest_json_write_env_field(entry, mode.env);
  entry.close();
}

void manifest_json_write_launch_spec(std::string& out, const LaunchSpec& spec) {
  JsonTextObject object(out);
  begin_value(object, "program");
  write_program(out, spec.program);
  if (spec.bootstrap) {
    begin_value(object, "bootstrap");
    JsonTextObject bootstrap(out);
    begin_value(bootstrap, "executable");
    manifest_json_write_install_target(out, spec.bootstrap->executable);
    manifest_json_write_nonempty_string_list_field(bootstrap, "args", spec.bootstrap->args);
    bootstrap.close();
  }
  manifest_json_write_nonempty_string_list_field(object, "args", spec.args);
  manifest_json_write_optional_field(object, "workingDir", spec.working_dir);
  if (!spec.env.empty()) manifest_json_write_env_field(object, spec.env);
  if (!spec.modes.modded.empty() || !spec.modes.clean.empty()) {
    begin_value(object, "modes");
    JsonTextObject modes(out);
    if (!spec.modes.modded.empty()) manifest_json_write_mode_field(modes, "modded", spec.modes.modded);
    if (!spec.modes.clean.empty()) manifest_json_write_mode_field(modes, "clean", spec.modes.clean);
    modes.close();
  }
  if (!spec.option_args.empty()) {
    begin_value(object, "optionArgs");
    write_array(out, std::span(spec.option_args), write_option_args);
  }
  if (spec.roots.launcher) {
    begin_value(object, "roots");
    JsonTextObject roots(out);
    manifest_json_write_string_field(roots, "launcher", *spec.roots.launcher);
    roots.close();
  }
  manifest_json_write_nonempty_string_list_field(object, "processNames", spec.process_names);
  if (!spec.checks.empty()) {
    begin_value(object, "checks");
    write_array(out, std::span(spec.checks), write_launch_check);
  }
  object.close();
}

void manifest_json_write_launch_field(JsonTextObject& object, const LaunchSpec* spec) {
  begin_value(object, "launch");
  if (!spec) {
    object.out() += "null";
    return;
  }
  manifest_json_write_launch_spec(object.out(), *spec);
}

void manifest_json_write_native_field(JsonTextObject& object,
                                      const std::optional<NativeSpec>& native) {
  begin_value(object, "native");
  if (!native) {
    object.out() += "null";
    return;
  }
  JsonTextObject block(object.out());
  manifest_json_write_u32_field(block, "abi", native->abi);
  begin_value(block, "entrypoints");
  write_array(block.out(), std::span(native->entrypoints),
              [](std::string& out, const NativeEntrypoint& e) {
                JsonTextObject entry(out);
                manifest_json_write_string_field(entry, "id", e.id);
                begin_value(entry, "path");
                manifest_json_write_install_target(out, e.path);
                manifest_json_write_string_field(entry, "export", e.export_name);
                entry.close();
              });
  block.close();
}

void manifest_json_write_content_warnings_field(JsonTextObject& object,
                                                std::span<const ContentWarning> warnings) {
  begin_value(object, "contentWarnings");
  write_array(object.out(), warnings, [](std::string& out, ContentWarning w) {
    json::write_string(name_of(w), out);
  });
}

void manifest_json_write_extra_members(JsonTextObject& object,
                                       const std::map<std::string, json::JsonValue>& extra) {
  for (const auto& [key, value] : extra) {
    manifest_json_write_map_key(object, key);
    object.out() += ':';
    json::write_compact(value, object.out());
  }
}

std::string write_manifest_json(const Manifest& m) {
  std::string out;
  out.reserve(128);
  JsonTextObject object(out);
  manifest_json_write_optional_field(object, "$schema", m.schema);
  manifest_json_write_u32_field(object, "schemaVersion", m.schema_version);
  manifest_json_write_id_field(object, m.id);
  manifest_json_write_string_field(object, "name", m.name);
  manifest_json_write_version_field(object, m.version);
  manifest_json_write_string_field(object, "summary", m.summary);
  begin_value(object, "authors");
  write_array(out, std::span(m.authors), write_author);
  manifest_json_write_string_field(object, "license", m.license);
  if (!m.links.empty()) write_links(object, m.links);
  manifest_json_write_string_field(object, "kind", name_of(m.kind));
  begin_value(object, "categories");
  write_array(out, std::span(m.categories),
              [](std::string& o, Category c) { json::write_string(name_of(c), o); });
  manifest_json_write_nonempty_string_list_field(object, "tags", m.tags);
  write_game(object, m.game);
  if (!m.dependencies.empty()) manifest_json_write_dependencies_field(object, m.dependencies);
  if (!m.conflicts.empty()) manifest_json_write_conflicts_field(object, m.conflicts);
  if (!m.load_order.empty()) manifest_json_write_load_order_field(object, m.load_order);
  if (!m.provides.empty()) manifest_json_write_provides_field(object, m.provides);
  if (m.launch) manifest_json_write_launch_field(object, &*m.launch);
  if (m.native) manifest_json_write_native_field(object, m.native);
  if (!m.launcher_conflicts.empty()) {
    manifest_json_write_launcher_conflicts_field(object, m.launcher_conflicts);
  }
  if (!m.install.empty()) manifest_json_write_install_rules(object, m.install);
  if (!m.options.empty()) manifest_json_write_options_field(object, m.options);
  if (!m.content_warnings.empty()) {
    manifest_json_write_content_warnings_field(object, m.content_warnings);
  }
  manifest_json_write_extra_members(object, m.extra_fields);
  object.close();
  return out;
}

}  // namespace qv::manifest
