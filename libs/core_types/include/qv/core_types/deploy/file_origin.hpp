#pragma once
// Where a planned file of a deployment comes from.

#include <string>
#include <variant>

namespace qv::core_types {

struct PackageFileOrigin {
  std::string owner;
  std::string slug;
  std::string version_id;
  std::string path;  // inside the package
  bool operator==(const PackageFileOrigin&) const = default;
};

struct GeneratedFileOrigin {
  std::string name;
  bool operator==(const GeneratedFileOrigin&) const = default;
};

using FileOrigin = std::variant<PackageFileOrigin, GeneratedFileOrigin>;

// "owner/slug@version_id:path" or "generated:name". The package file names its installed version
// by id, as the deploy plan's text of a planned file has it; the list of the core's text helpers
// puts the version text there.
std::string file_origin_text(const FileOrigin& origin);

}  // namespace qv::core_types
