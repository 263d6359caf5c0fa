#include "qv/backend/shared/random_id.hpp"

#include <string>

#include "qv/core_types/common/id_generator.hpp"

namespace qv::backend {

std::string random_uuid(std::string_view prefix) {
  // The core's generator draws from the cryptographic source and sets the version and variant.
  return std::string(prefix) + "_" + core_types::RandomIdGenerator().new_id();
}

}  // namespace qv::backend
