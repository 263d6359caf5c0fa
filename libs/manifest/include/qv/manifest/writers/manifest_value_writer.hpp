#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qv/manifest/manifest.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// What a field writer of the JSON value sink answers: nothing, or why its value cannot be made into
// JSON (a text that is not valid UTF-8: "invalid unicode code point in `{}`", naming the key that
// holds it). A failure ends the record writer that called it, which passes it on.
using ValueWritten = std::expected<void, std::string>;

// Field writers of the JSON value sink. Each inserts one key (copied) with its value into the
// object being built; the object keeps its keys in byte order whatever the order of insertion.
ValueWritten write_string_value(json::Object& object, std::string_view key, std::string_view value);
ValueWritten write_u32_value(json::Object& object, std::string_view key, std::uint32_t value);
ValueWritten write_string_list_value(json::Object& object, std::string_view key,
                                     std::span<const std::string> list);
// The string only when present.
ValueWritten write_optional_string_value(json::Object& object, std::string_view key,
                                         const std::optional<std::string>& value);

// Record writers of the value sink: the same keys, under the same conditions and with the same
// values as the compact text writer gives for the same record.
ValueWritten write_install_target_value(json::Object& object, std::string_view key, const InstallTarget& target);
ValueWritten write_install_target_field_value(json::Object& object, std::string_view key,
                                              const InstallTarget& target);
ValueWritten write_install_rules_value(json::Object& object, std::span<const InstallRule> rules);
ValueWritten write_dependencies_value(json::Object& object, std::span<const Dependency> dependencies);
ValueWritten write_conflicts_value(json::Object& object, std::span<const Conflict> conflicts);
ValueWritten write_load_order_value(json::Object& object, const LoadOrderHints& hints);
ValueWritten write_provides_value(json::Object& object, std::span<const DependencyId> ids);
ValueWritten write_option_choices_value(json::Object& object, std::span<const Choice> choices);
ValueWritten write_options_value(json::Object& object, std::span<const ModOption> options);
ValueWritten write_env_value(json::Object& object, const std::map<std::string, std::string>& env);
ValueWritten write_launch_mode_spec_value(json::Object& object, std::string_view key, const LaunchModeSpec& mode);
ValueWritten write_launch_modes_value(json::Object& object, const LaunchModes& modes);
ValueWritten write_launch_roots_value(json::Object& object, const LaunchRoots& roots);
ValueWritten write_process_names_value(json::Object& object, std::span<const std::string> names);
ValueWritten write_launch_checks_value(json::Object& object, std::span<const LaunchCheck> checks);
ValueWritten write_option_args_value(json::Object& object, std::span<const OptionArgs> entries);
ValueWritten write_launch_value(json::Object& object, const LaunchSpec& spec);
ValueWritten write_native_value(json::Object& object, const NativeSpec& native);
ValueWritten write_content_warnings_value(json::Object& object, std::span<const ContentWarning> warnings);
ValueWritten write_extra_members(json::Object& object, const std::map<std::string, json::JsonValue>& extra);

// The manifest as a JSON value: the same keys and values as `write_manifest_json` writes, built
// straight from the model; the first field writer that fails ends it with its failure.
std::expected<json::JsonValue, std::string> manifest_to_json_value(const Manifest& manifest);

}  // namespace qv::manifest
