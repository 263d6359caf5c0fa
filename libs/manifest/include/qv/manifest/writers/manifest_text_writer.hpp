#pragma once
#include <map>
#include <optional>
#include <span>
#include <string>

#include "qv/manifest/manifest.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// Record pieces of the compact text sink. Each field piece starts with the key's separator.
void manifest_json_write_install_target(std::string& out, const InstallTarget& target);
void manifest_json_write_dependency_id(std::string& out, const DependencyId& id);
void manifest_json_write_id_field(JsonTextObject& object, const RefParts& id);
void manifest_json_write_version_field(JsonTextObject& object, const platform::Version& version);
void manifest_json_write_requirement_field(JsonTextObject& object, const VersionRange& range);
void manifest_json_write_builds_field(JsonTextObject& object, const GameBuilds& builds);
void manifest_json_write_dependency_id_list_field(JsonTextObject& object, std::string_view key,
                                                  std::span<const DependencyId> ids);
void manifest_json_write_provides_field(JsonTextObject& object, std::span<const DependencyId> ids);
void manifest_json_write_dependencies_field(JsonTextObject& object,
                                            std::span<const Dependency> dependencies);
void manifest_json_write_conflicts_field(JsonTextObject& object,
                                         std::span<const Conflict> conflicts);
void manifest_json_write_load_order_field(JsonTextObject& object, const LoadOrderHints& hints);
// "launcherConflicts". The manifest model's own list of the text sink's writers gives this writer
// a key and has it write a launch program's "requires" too; the stored records' list writes
// "requires" with `manifest_json_write_nonempty_string_list_field`, as the launch writer here does.
void manifest_json_write_launcher_conflicts_field(JsonTextObject& object,
                                                  std::span<const std::string> paths);
void manifest_json_write_install_rules(JsonTextObject& object, std::span<const InstallRule> rules);
void manifest_json_write_choices(JsonTextObject& object, std::span<const Choice> choices);
void manifest_json_write_options_field(JsonTextObject& object, std::span<const ModOption> options);
// A named launch mode ("modded" or "clean"); the manifest model's own list of the text sink's
// writers calls it `manifest_json_write_launch_mode`.
void manifest_json_write_mode_field(JsonTextObject& object, std::string_view key,
                                    const LaunchModeSpec& mode);
// One launch section as an object value (no key): the launch block's writer for the stored
// manifest and the launch binding alike; also named `write_launch_spec`, the launch block's writer.
void manifest_json_write_launch_spec(std::string& out, const LaunchSpec& spec);
// "launch" with the section, or null when there is none (the manifest writes the key only for a
// section; a launch method's definition always has one). One writer for both uses, which the stored
// records' writer also names apart: `manifest_json_write_optional_launch_field` (null when absent)
// and `manifest_json_write_launch_field` (always a section).
void manifest_json_write_launch_field(JsonTextObject& object, const LaunchSpec* spec);
void manifest_json_write_native_field(JsonTextObject& object, const std::optional<NativeSpec>& native);
void manifest_json_write_content_warnings_field(JsonTextObject& object,
                                                std::span<const ContentWarning> warnings);
// The manifest's undeclared keys in byte order, each value in its compact form. The manifest
// model's own list of the text sink's writers calls it `manifest_json_write_extra_fields`.
void manifest_json_write_extra_members(JsonTextObject& object,
                                       const std::map<std::string, json::JsonValue>& extra);

// The manifest as compact JSON text, keys in declaration order and the extra keys last: the stored
// manifest's text (column manifest_json) is this text. Also named `write_stored_manifest`, the
// stored records' writer of the manifest.
std::string write_manifest_json(const Manifest& manifest);

}  // namespace qv::manifest
