#pragma once
// A credential store held in memory, for tests and for programs that must not touch the desktop's
// keyring. Each operation can be made to fail, as a locked or absent keyring would.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qv/core_types/common/secret_store.hpp"

namespace qv::core_types {

class MemorySecretStore final : public SecretStore {
 public:
  CoreResult<std::optional<SecretText>> get(std::string_view key) override;
  CoreResult<void> set(std::string_view key, const SecretText& value) override;
  CoreResult<void> remove(std::string_view key) override;

  // While set, every operation fails with "credential store: {failure}".
  void set_failure(std::optional<std::string> failure);
  // The entry as stored, and whether it exists (for tests).
  std::optional<std::string> entry(std::string_view key) const;
  void put(std::string_view key, std::string text);
  // How many writes and deletes reached the store.
  int writes() const;
  // How many reads reached the store.
  int reads() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::optional<std::string> failure_;
  int writes_ = 0;
  int reads_ = 0;
};

}  // namespace qv::core_types
