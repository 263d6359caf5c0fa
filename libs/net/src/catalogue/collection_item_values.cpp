#include "qv/net/catalogue/collection_item_values.hpp"

namespace qv::net {
namespace {

json::JsonValue option_value_to_json(const manifest::OptionValue& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return json::JsonValue(*flag);
  if (const auto* text = std::get_if<std::string>(&value)) return json::JsonValue(*text);
  json::Array list;
  for (const auto& choice : std::get<std::vector<std::string>>(value)) list.emplace_back(choice);
  return json::JsonValue(std::move(list));
}

}  // namespace

json::JsonValue CollectionItemBody::to_value() const {
  json::Object object;
  object.insert_or_assign("versionId", version_id);
  if (options) {
    json::Object values;
    for (const auto& [id, value] : *options) values.insert_or_assign(id, value);
    object.insert_or_assign("options", std::move(values));
  }
  return json::JsonValue(std::move(object));
}

json::JsonValue social_items_to_json_array(const std::vector<CollectionItemBody>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item.to_value());
  return json::JsonValue(std::move(out));
}

std::optional<std::map<std::string, json::JsonValue>> collection_item_options(const manifest::OptionValues& values) {
  if (values.empty()) return std::nullopt;
  std::map<std::string, json::JsonValue> options;
  for (const auto& [id, value] : values) options.insert_or_assign(id, option_value_to_json(value));
  return options;
}

}  // namespace qv::net
