#pragma once
// A launch method as the page receives it: the 18 members in their order, the launch section as
// a JSON object whose members (and those of every object inside it) come in ascending byte order
// of their keys, its options in the mod option form.
#include <optional>
#include <string>
#include <string_view>

#include "qv/core/launch_method_view.hpp"
#include "qv/manifest/json_text_sink.hpp"

namespace qv::backend {

// "passed", "failed", "warning", "unknown"; "build", "check".
std::string_view launch_check_status_name(core::LaunchCheckStatus status);
std::string_view launch_check_kind_name(core::LaunchCheckKind kind);

void write_launch_method_json(const core::LaunchMethod& method, std::string& out);
// The member `key` with the method, or null when there is none.
void write_optional_launch_method_field(manifest::JsonTextObject& object, std::string_view key,
                                        const std::optional<core::LaunchMethod>& method);

}  // namespace qv::backend
