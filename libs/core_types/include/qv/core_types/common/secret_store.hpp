#pragma once
// The credential store of the operating system. The core declares what it calls of it; the application
// wiring hands it an implementation.
#include <optional>
#include <string_view>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/common/secret_text.hpp"

namespace qv::core_types {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret kept under `key`; none when the store holds no such entry.
  virtual CoreResult<std::optional<SecretText>> get(std::string_view key) = 0;
  // Keeps `value` under `key`, replacing what was there.
  virtual CoreResult<void> set(std::string_view key, const SecretText& value) = 0;
  // Deletes the entry (named remove, as delete is a keyword); an entry that does not exist counts
  // as success.
  virtual CoreResult<void> remove(std::string_view key) = 0;
  // Whether the store would take a write now, asked before work whose result must be kept (a
  // locked keyring would refuse it); a store that cannot tell says yes.
  virtual CoreResult<void> ready_to_keep() { return {}; }
};

}  // namespace qv::core_types
