#pragma once
// The checks of a launcher package's `launch` block: the whole block, its option arguments, and the
// member checks they share.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "qv/manifest/launch/launch_template.hpp"
#include "qv/manifest/validation/validate_issue.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

inline constexpr std::size_t MAX_LAUNCH_ARGS = 64;
inline constexpr std::size_t MAX_LAUNCH_ENV_VARS = 32;

// The whole block, including the rules that only a launcher has one and a launcher needs one.
void validate_launch_block(IssueList& issues, const json::Object& root, std::optional<PackageKind> kind);

// The `launch.optionArgs` entries against the manifest's options; for a launcher, the options that no
// entry uses.
void check_launch_option_args(IssueList& issues, const json::Object& root, const json::Object& launch,
                              std::optional<PackageKind> kind);

// "args" of the object at `pointer`; gives its element count (0 when absent or not an array).
std::size_t check_launch_args(IssueList& issues, const json::Object& object, std::string_view pointer,
                              bool value_allowed);
// "env" of the object at `pointer`; gives its member count (0 when absent or not an object).
std::size_t check_launch_env(IssueList& issues, const json::Object& object, std::string_view pointer,
                             bool value_allowed);
// A display text of the block: not empty, at most `maximum` characters, one line, no local path.
void check_launch_text(IssueList& issues, std::string_view path, std::string_view text, std::size_t maximum,
                       std::string_view label, std::string_view code);
void check_template_field(IssueList& issues, std::string_view path, std::string_view text, bool value_allowed);
void check_rooted_path_field(IssueList& issues, std::string_view path, std::string_view text,
                             std::span<const LaunchPlaceholder> allowed, bool program_required);
void check_program_name_list(IssueList& issues, const json::Array& names, std::string_view pointer,
                             std::string_view code);

}  // namespace qv::manifest
