#pragma once
// What the core asks of the web service's collections, and what comes back: one collection
// fetched by id, or a new collection published from a profile's mods.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/core_types/web/collection_item.hpp"

namespace qv::core_types {

enum class CollectionVisibility : std::uint8_t { Public, Unlisted, Private };

// "public", "unlisted", "private".
std::string_view collection_visibility_text(CollectionVisibility visibility);

namespace collection_call {
struct Fetch {
  std::string id;
  bool operator==(const Fetch&) const = default;
};
// A collection to publish (CollectionPublish to the collection commands, which hand over the
// profile's publishable entries).
struct Publish {
  std::string name;
  std::vector<CollectionItem> items;  // disabled items are not published
  std::optional<std::string> description;
  CollectionVisibility visibility = CollectionVisibility::Public;
  bool operator==(const Publish&) const = default;
};
}  // namespace collection_call

using CollectionCall = std::variant<collection_call::Fetch, collection_call::Publish>;

struct FetchedCollection {
  std::string id;
  std::string name;
  std::vector<CollectionItem> items;  // the readable items, in the service's order, all enabled
  std::optional<std::string> description;
  bool operator==(const FetchedCollection&) const = default;
};

namespace collection_answer {
struct Collection {
  FetchedCollection collection;
  bool operator==(const Collection&) const = default;
};
struct Published {
  std::string id;
  std::string url;  // the collection's page on the web site; empty when it could not be formed
  bool operator==(const Published&) const = default;
};
}  // namespace collection_answer

// A Fetch is answered with Collection, a Publish with Published.
using CollectionAnswer = std::variant<collection_answer::Collection, collection_answer::Published>;

}  // namespace qv::core_types
