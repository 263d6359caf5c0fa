#pragma once
#include <expected>
#include <string>

#include "qv/manifest/manifest.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest {

// The manifest as a JSON value: the same keys and values as the compact text, with every object's
// keys in byte order. Built from the compact text, so both sinks always agree. Fails only when an
// extra value nests deeper than a JSON value may; the error is the JSON reader's text.
std::expected<json::Value, std::string> manifest_to_json_value(const Manifest& manifest);

// Structural equality of JSON values: same kind and contents; 1 and 1.0 differ; object member
// order plays no part.
bool json_value_eq(const json::Value& a, const json::Value& b);

}  // namespace qv::manifest
