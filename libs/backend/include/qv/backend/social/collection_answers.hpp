#pragma once
// The answers of the collection operations.
#include <cstdint>
#include <optional>
#include <string>
#include "qv/backend/shared/operation_choices.hpp"

namespace qv::backend {

// A profile published as a collection: its id on the web service and its web link.
struct PublishedCollection {
  std::string id;
  std::string url;
  friend bool operator==(const PublishedCollection&, const PublishedCollection&) = default;
};

// One of the user's own collections.
struct MyCollection {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  CollectionVisibility visibility = CollectionVisibility::public_;
  std::uint32_t items_count = 0;
  std::string updated_at;
  friend bool operator==(const MyCollection&, const MyCollection&) = default;
};

struct CreatedCollection {
  std::string id;
  friend bool operator==(const CreatedCollection&, const CreatedCollection&) = default;
};

struct CollectionItemsAdded {
  std::uint32_t added = 0;
  friend bool operator==(const CollectionItemsAdded&, const CollectionItemsAdded&) = default;
};

}  // namespace qv::backend
