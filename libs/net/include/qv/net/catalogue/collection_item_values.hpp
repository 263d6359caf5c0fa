#pragma once
// The items of the collection create and add-items requests as JSON values, for callers that
// build the request body as a value.
#include <vector>

#include "qv/net/catalogue/collection_calls.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::net {

// {"versionId", "options" only when the item has option values}.
json::Value collection_item_body_to_json(const CollectionItemBody& item);
// The items in order, one object each.
json::Value social_items_to_json_array(const std::vector<CollectionItemBody>& items);

}  // namespace qv::net
