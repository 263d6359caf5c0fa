#include "qv/manifest/manifest_value_writer.hpp"

#include "qv/manifest/manifest_text_writer.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::manifest {

std::expected<json::Value, std::string> manifest_to_json_value(const Manifest& manifest) {
  // The compact text's numbers and strings read back exactly.
  auto value = json::parse(write_manifest_json(manifest));
  if (!value) return std::unexpected(value.error().message);
  return std::move(*value);
}

bool json_value_eq(const json::Value& a, const json::Value& b) { return a == b; }

}  // namespace qv::manifest
