#include "qv/archive/root_mapping.hpp"

namespace qv::archive {

json::Result<std::vector<RootMapping>> RootMapping::deserialize(const json::JsonValue& value) {
  return json::from_value<std::vector<RootMapping>>(value);
}

}  // namespace qv::archive
