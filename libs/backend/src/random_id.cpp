#include "qv/backend/random_id.hpp"

#include <array>
#include <cstdint>

#include "qv/core_types/id_generator.hpp"

namespace qv::backend {

std::string random_uuid(std::string_view prefix) {
  // The core's generator draws from the cryptographic source and sets the version and variant.
  std::string id = core_types::RandomIdGenerator().new_id();
  std::string hex;
  hex.reserve(32);
  for (char c : id) {
    if (c != '-') hex.push_back(c);
  }
  return std::string(prefix) + "_" + hex;
}

}  // namespace qv::backend
