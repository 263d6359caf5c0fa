#pragma once
// The readers of the manifest's records, written once for JSON text and parsed values.
#include "field_table.hpp"
#include "qv/manifest/manifest.hpp"
#include "qv/manifest/writers/stored_records.hpp"

namespace qv::manifest::read {

// The value read, or the reader's first error.
template <typename T>
Result<T> finish(Status status, T value) {
  if (!status) return std::unexpected(std::move(status.error()));
  return value;
}

// A dependency id or a version requirement: a member's value, or an array form's element.
Result<DependencyId> read_dependency_id(Reader& r);
Result<DependencyId> next_dependency_id(Reader& r);
Result<VersionRange> next_version_requirement(Reader& r);
Result<InstallTarget> read_install_target(Reader& r);
Result<std::optional<InstallTarget>> read_optional_install_target(Reader& r);
Result<Manifest> manifest(Reader& r);

// Options and install rules. An option's members are read from its held members or held array.
// The tag of an option: the index of "toggle", "choice" or "multi".
Result<std::size_t> read_option_type(Reader& r);
// The member-name look-ups of the option records: the index in the record's table, or kNoMember.
std::size_t toggle_member_index(std::string_view name);
std::size_t choice_option_member_index(std::string_view name);
std::size_t choice_member_index(std::string_view name);
std::size_t install_rule_member_index(std::string_view name);
// A choice's image: null, or a package path that passes the path rules.
Result<std::optional<std::string>> read_choice_image_buffered(Reader& held);
Result<std::optional<InstallTarget>> read_optional_install_target_buffered(Reader& held);
Result<OptionValue> option_value(Reader& r);
Result<OptionValues> option_values(Reader& r);

// The launch section's list of checks (each level read by `LaunchCheckLevel::deserialize`). One
// reader serves the parsed value and the stored text; `LaunchCheck::deserialize_list` is the same
// reader under the launch record's name.
Result<std::vector<LaunchCheck>> read_launch_checks(Reader& r);

}  // namespace qv::manifest::read

namespace qv::manifest::read {
Result<RemoteMeta> remote_meta(Reader& r);
Result<LaunchBinding> launch_binding(Reader& r);
}  // namespace qv::manifest::read
