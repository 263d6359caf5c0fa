#pragma once
// The core's source of new ids for installs, profiles, plans and versions, and the random
// version-4 UUIDs of the program's other records.

#include <array>
#include <cstdint>
#include <string>

namespace qv::core_types {

class IdGenerator {
 public:
  virtual ~IdGenerator() = default;
  // A new random RFC 9562 version-4 id: 32 lower-case hexadecimal digits without hyphens. Ids
  // stored by earlier versions in the hyphenated form stay valid: ids are only compared as texts.
  virtual std::string new_id() = 0;
};

// Ids from the cryptographic random source.
class RandomIdGenerator final : public IdGenerator {
 public:
  std::string new_id() override;
};

// The version-4 id of 16 random bytes, the version and variant bits set here: as 32 lower-case
// hexadecimal digits, and in the hyphenated lower-case form (36 characters).
std::string uuid_v4_hex(std::array<std::uint8_t, 16> bytes);
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

// A new random version-4 UUID in the hyphenated lower-case form: the installation id, consent ids
// and game crash report ids.
std::string random_uuid_v4_text();

}  // namespace qv::core_types
