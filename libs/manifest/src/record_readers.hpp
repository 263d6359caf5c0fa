#pragma once
// The value readers of the manifest's records, shared by the manifest reader and the readers of
// the library's stored records.
#include "qv/manifest/manifest.hpp"
#include "value_read_support.hpp"

namespace qv::manifest::detail {

Read<RefParts> read_mod_reference(const json::Value& v);
Read<DependencyId> read_dependency_id(const json::Value& v);
Read<VersionRange> read_version_range(const json::Value& v);
Read<platform::Version> read_semantic_version(const json::Value& v);
Read<InstallTarget> read_install_target(const json::Value& v);
Read<std::vector<std::string>> read_package_path_list(const json::Value& v);
Read<GameBuilds> read_game_builds(const json::Value& v);
Read<InstallRule> read_install_rule(const json::Value& v, TooLong too_long);
// Options are read from buffered content: over-long array forms say "{n} elements in sequence".
Read<ModOption> read_mod_option(const json::Value& v);
Read<LaunchSpec> read_launch_spec(const json::Value& v);
Read<Manifest> read_manifest(const json::Value& v);

}  // namespace qv::manifest::detail
