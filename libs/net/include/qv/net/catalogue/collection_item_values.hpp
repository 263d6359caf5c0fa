#pragma once
// One item of a collection as the web service receives it in the create, update and add-items
// requests, and the list of them as a JSON value.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/manifest/options/options.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::net {

struct CollectionItemBody {
  std::string version_id;
  // Written only when present; an empty map is still written.
  std::optional<std::map<std::string, json::JsonValue>> options;

  // {"options" when present, "versionId"}, members in ascending key order.
  json::JsonValue to_value() const;
  bool operator==(const CollectionItemBody&) const = default;
};

// The items in order, one object each.
json::JsonValue social_items_to_json_array(const std::vector<CollectionItemBody>& items);

// A profile entry's option values as an item's options: none when it has no value.
std::optional<std::map<std::string, json::JsonValue>> collection_item_options(const manifest::OptionValues& values);

}  // namespace qv::net
