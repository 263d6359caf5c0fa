#pragma once
// The readers of the manifest's records, written once for JSON text and parsed values.
#include "field_table.hpp"
#include "qv/manifest/manifest.hpp"
#include "qv/manifest/stored_records.hpp"

namespace qv::manifest::read {

// The value read, or the reader's first error.
template <typename T>
Result<T> finish(Status status, T value) {
  if (!status) return std::unexpected(std::move(status.error()));
  return value;
}

Result<RefParts> read_mod_reference(Reader& r);
Result<DependencyId> read_dependency_id(Reader& r);
Result<std::vector<DependencyId>> read_dependency_id_list(Reader& r);
Result<VersionRange> read_version_requirement(Reader& r);
Result<platform::Version> read_semver_version(Reader& r);
Result<InstallTarget> read_install_target(Reader& r);
Result<std::optional<InstallTarget>> read_optional_install_target(Reader& r);
Result<InstallRule> install_rule(Reader& r);
Result<ModOption> mod_option(Reader& r);
Result<std::vector<ModOption>> read_mod_option_list(Reader& r);
Result<Manifest> manifest(Reader& r);
Result<OptionValue> option_value(Reader& r);
Result<OptionValues> option_values(Reader& r);

}  // namespace qv::manifest::read

namespace qv::manifest::read {
Result<RemoteMeta> remote_meta(Reader& r);
Result<LaunchBinding> launch_binding(Reader& r);
}  // namespace qv::manifest::read
