#pragma once
// The scope of a command grant: the values a command may and may not act on, as JSON, and the
// cache that keeps them once converted into the form the command reads them in.
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::commands {

struct CommandScope {
  std::optional<std::vector<json::JsonValue>> allowed;
  std::optional<std::vector<json::JsonValue>> denied;
};

// A scope's entries read as T, allowed and denied, each in its order.
template <class T>
struct ScopeValues {
  std::vector<T> allowed;
  std::vector<T> denied;
};

namespace detail {
template <class T>
std::expected<void, std::string> convert_scope_entries(const std::optional<std::vector<json::JsonValue>>& entries,
                                                       std::vector<T>& out) {
  if (!entries) return {};
  out.reserve(entries->size());
  for (const auto& entry : *entries) {
    auto read = json::from_value<T>(entry);
    if (!read) return std::unexpected("invalid scope entry: " + read.error().to_string());
    out.push_back(std::move(*read));
  }
  return {};
}
}  // namespace detail

// The entries of `scope` read as T; the first entry that does not read fails the whole scope.
template <class T>
std::expected<ScopeValues<T>, std::string> convert_scope(const CommandScope& scope) {
  ScopeValues<T> values;
  if (auto st = detail::convert_scope_entries(scope.allowed, values.allowed); !st) return std::unexpected(std::move(st.error()));
  if (auto st = detail::convert_scope_entries(scope.denied, values.denied); !st) return std::unexpected(std::move(st.error()));
  return values;
}

// Converted scopes, one per key and form: a scope is converted the first time a command reads it
// as T and kept for every later read in that form. A scope that does not convert is not kept.
// Not synchronised: its owner holds its lock around every call.
class ScopeCache {
 public:
  template <class T>
  std::expected<std::shared_ptr<const ScopeValues<T>>, std::string> get(std::string_view key, const CommandScope& scope) {
    const Slot slot{std::string(key), std::type_index(typeid(T))};
    if (auto kept = converted_.find(slot); kept != converted_.end()) {
      return std::static_pointer_cast<const ScopeValues<T>>(kept->second);
    }
    auto values = convert_scope<T>(scope);
    if (!values) return std::unexpected(std::move(values.error()));
    auto held = std::make_shared<const ScopeValues<T>>(std::move(*values));
    converted_.emplace(slot, held);
    return held;
  }

  // How many converted scopes are kept.
  std::size_t size() const { return converted_.size(); }

 private:
  using Slot = std::pair<std::string, std::type_index>;
  std::map<Slot, std::shared_ptr<const void>> converted_;
};

}  // namespace qv::commands
