#pragma once
// The scopes one command call may read: those named by the scope references of the grants that the
// call met, and the global scope of the command's component, read through the authority's caches.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qv/commands/access/command_access.hpp"
#include "qv/commands/access/command_scope.hpp"

namespace qv::commands {

class CallScopes {
 public:
  // A call that passed no authority: no scopes, an empty global scope.
  CallScopes() = default;
  CallScopes(const CommandAuthority* authority, std::vector<std::uint64_t> scope_refs, std::string component)
      : authority_(authority), scope_refs_(std::move(scope_refs)), component_(std::move(component)) {}

  // The scopes of the grants the call met, in grant order, read as T.
  template <class T>
  std::expected<std::vector<std::shared_ptr<const ScopeValues<T>>>, std::string> command() const {
    std::vector<std::shared_ptr<const ScopeValues<T>>> scopes;
    if (!authority_) return scopes;
    for (const auto ref : scope_refs_) {
      auto scope = authority_->command_scope<T>(ref);
      if (!scope) return std::unexpected(std::move(scope.error()));
      scopes.push_back(std::move(*scope));
    }
    return scopes;
  }

  // The global scope of the command's component, read as T.
  template <class T>
  std::expected<std::shared_ptr<const ScopeValues<T>>, std::string> global() const {
    if (!authority_) return std::make_shared<const ScopeValues<T>>();
    return authority_->global_scope<T>(component_);
  }

  const std::vector<std::uint64_t>& scope_refs() const { return scope_refs_; }
  // "__app-acl__" for an application command, else the command group.
  const std::string& component() const { return component_; }

 private:
  const CommandAuthority* authority_ = nullptr;
  std::vector<std::uint64_t> scope_refs_;
  std::string component_;
};

}  // namespace qv::commands
