#include "qv/core_types/common/memory_secret_store.hpp"

namespace qv::core_types {

namespace {
CoreError store_failure(const std::string& failure) { return CoreError::internal("credential store: " + failure); }
}  // namespace

CoreResult<std::optional<SecretText>> MemorySecretStore::get(std::string_view key) {
  std::lock_guard lock(mutex_);
  ++reads_;
  if (failure_) return std::unexpected(store_failure(*failure_));
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::optional<SecretText>{};
  return std::optional<SecretText>(SecretText(it->second));
}

CoreResult<void> MemorySecretStore::set(std::string_view key, const SecretText& value) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(store_failure(*failure_));
  entries_.insert_or_assign(std::string(key), value.expose());
  ++writes_;
  return {};
}

CoreResult<void> MemorySecretStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(store_failure(*failure_));
  if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  ++writes_;
  return {};
}

void MemorySecretStore::set_failure(std::optional<std::string> failure) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(failure);
}

std::optional<std::string> MemorySecretStore::entry(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretStore::put(std::string_view key, std::string text) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(key), std::move(text));
}

int MemorySecretStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int MemorySecretStore::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace qv::core_types
