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

// Field writers of the JSON value sink. Each inserts one key (copied) with its value into the
// object being built; the object keeps its keys in byte order whatever the order of insertion.
void write_string_value(json::Object& object, std::string_view key, std::string_view value);
void write_u32_value(json::Object& object, std::string_view key, std::uint32_t value);
void write_string_list_value(json::Object& object, std::string_view key,
                             std::span<const std::string> list);
// The string only when present.
void write_optional_string_value(json::Object& object, std::string_view key,
                                 const std::optional<std::string>& value);

// Record writers of the value sink: the same keys, under the same conditions and with the same
// values as the compact text writer gives for the same record.
void write_install_target_value(json::Object& object, std::string_view key, const InstallTarget& target);
void write_install_target_field_value(json::Object& object, std::string_view key, const InstallTarget& target);
void write_install_rules_value(json::Object& object, std::span<const InstallRule> rules);
void write_dependencies_value(json::Object& object, std::span<const Dependency> dependencies);
void write_conflicts_value(json::Object& object, std::span<const Conflict> conflicts);
void write_load_order_value(json::Object& object, const LoadOrderHints& hints);
void write_provides_value(json::Object& object, std::span<const DependencyId> ids);
void write_option_choices_value(json::Object& object, std::span<const Choice> choices);
void write_options_value(json::Object& object, std::span<const ModOption> options);
void write_env_value(json::Object& object, const std::map<std::string, std::string>& env);
void write_launch_mode_spec_value(json::Object& object, std::string_view key, const LaunchModeSpec& mode);
void write_launch_modes_value(json::Object& object, const LaunchModes& modes);
void write_launch_roots_value(json::Object& object, const LaunchRoots& roots);
void write_process_names_value(json::Object& object, std::span<const std::string> names);
void write_launch_checks_value(json::Object& object, std::span<const LaunchCheck> checks);
void write_option_args_value(json::Object& object, std::span<const OptionArgs> entries);
void write_launch_value(json::Object& object, const LaunchSpec& spec);
void write_native_value(json::Object& object, const NativeSpec& native);
void write_content_warnings_value(json::Object& object, std::span<const ContentWarning> warnings);
void write_extra_members(json::Object& object, const std::map<std::string, json::Value>& extra);

// The manifest as a JSON value: the same keys and values as `write_manifest_json` writes, built
// straight from the model. A text of the manifest that is not valid UTF-8 cannot be a JSON string:
// that fails with "invalid unicode code point in `{}`", naming the key that holds it.
std::expected<json::Value, std::string> manifest_to_json_value(const Manifest& manifest);

// Structural equality of JSON values: same kind and contents; 1 and 1.0 differ; object member
// order plays no part.
bool json_value_eq(const json::Value& a, const json::Value& b);

}  // namespace qv::manifest
