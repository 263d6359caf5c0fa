#pragma once
// The archive's folder mappings under the backend's name (their reader: RootMapping::deserialize).
#include "qv/archive/root_mapping.hpp"

namespace qv::backend {

using RootMapping = archive::RootMapping;

}  // namespace qv::backend
