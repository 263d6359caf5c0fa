#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "qv/manifest/manifest.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// Reads a manifest stored as JSON text (the library's `manifest_json` column). The error is the
// reader's text followed by " at line {} column {}".
std::expected<Manifest, std::string> deserialize_manifest(std::string_view text);

}  // namespace qv::manifest
