#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "qv/manifest/manifest.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/semver.hpp"

namespace qv::manifest {

// The readers of the manifest's parsed values, as every record that holds one reads it (the
// manifest's own members and json::field readers of other libraries). A text the parser refuses
// fails with the parser's message; another JSON type with "a string" ("semver version" for a
// version).
json::Status read_mod_reference(json::Reader& r, RefParts& out);
// The manifest's own text and the stored manifest are read by these same readers of a semantic
// version and a version range; the manifest's field table knows the first as
// `read_semantic_version`.
json::Status read_semver_version(json::Reader& r, platform::Version& out);
json::Status read_version_requirement(json::Reader& r, VersionRange& out);
inline json::Status read_semantic_version(json::Reader& r, platform::Version& out) { return read_semver_version(r, out); }

// Reads a manifest stored as JSON text (the library's `manifest_json` column). The error is the
// reader's text followed by " at line {} column {}".
std::expected<Manifest, std::string> deserialize_manifest(std::string_view text);

}  // namespace qv::manifest
