#pragma once
// One of the demo user's own collections, kept in memory for the run.
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/library_records/mod_options.hpp"
#include "qv/backend/shared/operation_choices.hpp"

namespace qv::demo {

struct DemoCollection {
  std::string id;  // "col_" + 12 hexadecimal digits
  std::string name;
  std::vector<backend::CollectionItemInput> items;  // in the collection's order, one per mod
  std::string updated_at;                           // RFC 3339, UTC, whole seconds
  std::optional<std::string> description;           // trimmed, never empty
  backend::CollectionVisibility visibility = backend::CollectionVisibility::public_;
  friend bool operator==(const DemoCollection&, const DemoCollection&) = default;
};

}  // namespace qv::demo
