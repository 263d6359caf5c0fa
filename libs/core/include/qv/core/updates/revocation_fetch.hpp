#pragma once
// What the web API client answers when the core asks for the revocation list.

#include <optional>
#include <string>
#include <variant>

#include "qv/core_types/web/revocation_records.hpp"

namespace qv::core {

using namespace qv::core_types;

// The service answered that the list did not change since the entity tag sent.
struct RevocationListUnchanged {
  bool operator==(const RevocationListUnchanged&) const = default;
};
// A new list, its signature already checked, with the entity tag of the reply if it had a usable one.
struct FetchedRevocations {
  RevocationList list;
  std::optional<std::string> etag;
  bool operator==(const FetchedRevocations&) const = default;
};
using RevocationFetch = std::variant<RevocationListUnchanged, FetchedRevocations>;

}  // namespace qv::core
