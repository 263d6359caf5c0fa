#include "qv/net/catalogue/collection_item_values.hpp"

namespace qv::net {
namespace {

json::Value option_value_to_json(const manifest::OptionValue& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return json::Value(*flag);
  if (const auto* text = std::get_if<std::string>(&value)) return json::Value(*text);
  json::Array list;
  for (const auto& choice : std::get<std::vector<std::string>>(value)) list.emplace_back(choice);
  return json::Value(std::move(list));
}

}  // namespace

json::Value collection_item_body_to_json(const CollectionItemBody& item) {
  json::Object object;
  object.insert_or_assign("versionId", item.version_id);
  if (!item.options.empty()) {
    json::Object options;
    for (const auto& [id, value] : item.options) options.insert_or_assign(id, option_value_to_json(value));
    object.insert_or_assign("options", std::move(options));
  }
  return json::Value(std::move(object));
}

json::Value social_items_to_json_array(const std::vector<CollectionItemBody>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(collection_item_body_to_json(item));
  return json::Value(std::move(out));
}

}  // namespace qv::net
