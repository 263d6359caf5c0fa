#pragma once
// A credential store held in memory, for the tests that must not touch the desktop's keyring. Each
// operation can be made to fail, as a locked or absent keyring would.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qv/core_types/common/secret_store.hpp"

namespace qv::core_types {

class MemorySecretStore final : public SecretStore {
 public:
  CoreResult<std::optional<SecretText>> get(std::string_view key) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (failure_) return std::unexpected(failure());
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::optional<SecretText>{};
    return std::optional<SecretText>(SecretText(it->second));
  }
  CoreResult<void> set(std::string_view key, const SecretText& value) override {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(failure());
    entries_.insert_or_assign(std::string(key), value.expose());
    ++writes_;
    return {};
  }
  CoreResult<void> remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(failure());
    if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
    ++writes_;
    return {};
  }

  // While set, every operation fails with "credential store: {failure}".
  void set_failure(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  // The entry as stored, and whether it exists.
  std::optional<std::string> entry(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void put(std::string_view key, std::string text) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::string(key), std::move(text));
  }
  // How many writes and deletes reached the store.
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // How many reads reached the store.
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  CoreError failure() const { return CoreError::internal("credential store: " + *failure_); }

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::optional<std::string> failure_;
  int writes_ = 0;
  int reads_ = 0;
};

}  // namespace qv::core_types
