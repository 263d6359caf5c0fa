#pragma once
// The core's source of new ids for installs, profiles and versions.

#include <array>
#include <cstdint>
#include <string>

namespace qv::core_types {

class IdGenerator {
 public:
  virtual ~IdGenerator() = default;
  // A new random RFC 4122 version-4 id, hyphenated lower case (36 characters).
  virtual std::string new_id() = 0;
};

// Ids from the cryptographic random source.
class RandomIdGenerator final : public IdGenerator {
 public:
  std::string new_id() override;
};

// The version-4 text of 16 random bytes: the version and variant bits are set here.
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

}  // namespace qv::core_types
