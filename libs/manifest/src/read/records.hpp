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

Result<RefParts> mod_reference(Reader& r);
Result<DependencyId> dependency_id(Reader& r);
Result<VersionRange> version_range(Reader& r);
Result<platform::Version> semantic_version(Reader& r);
Result<InstallTarget> install_target(Reader& r);
Result<GameBuilds> game_builds(Reader& r);
Result<InstallRule> install_rule(Reader& r);
Result<ModOption> mod_option(Reader& r);
Result<LaunchSpec> launch_spec(Reader& r);
Result<Manifest> manifest(Reader& r);
Result<OptionValue> option_value(Reader& r);
Result<OptionValues> option_values(Reader& r);

}  // namespace qv::manifest::read

namespace qv::manifest::read {
Result<RemoteMeta> remote_meta(Reader& r);
Result<LaunchBinding> launch_binding(Reader& r);
}  // namespace qv::manifest::read
