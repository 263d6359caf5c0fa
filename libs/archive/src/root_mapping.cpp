#include "qv/archive/root_mapping.hpp"

namespace qv::archive {

json::Result<std::vector<RootMapping>> RootMapping::deserialize(const json::Value& value) {
  return json::from_value<std::vector<RootMapping>>(value);
}

}  // namespace qv::archive
