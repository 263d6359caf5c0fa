#include "qv/backend/root_mapping.hpp"

namespace qv::backend {

json::Result<std::vector<RootMapping>> read_root_mapping_list(const json::Value& value) {
  return json::from_value<std::vector<RootMapping>>(value);
}

}  // namespace qv::backend
