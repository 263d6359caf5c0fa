#include "qv/store/json_columns.hpp"

#include <utility>
#include <vector>

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/store/values.hpp"
#include "try.hpp"

namespace qv::store {

std::expected<json::JsonValue, json::Error> parse_json_column(std::string_view text) { return json::parse(text); }

DbError json_column_error(const Row& row, std::string_view column, const json::Error& error) {
  return column_conversion_error(row, column, error.to_string());
}

namespace {

// Whether some object inside the value was built to be written in the order it was given.
bool holds_given_order(const json::JsonValue& value) {
  if (const json::Array* array = value.as_array()) {
    for (const auto& item : *array) {
      if (holds_given_order(item)) return true;
    }
    return false;
  }
  if (const json::Object* object = value.as_object()) {
    if (object->written_as_given()) return true;
    for (const auto& member : *object) {
      if (holds_given_order(member.value)) return true;
    }
  }
  return false;
}

// The same value with every object in the byte order of its keys.
json::JsonValue in_key_order(const json::JsonValue& value) {
  if (const json::Array* array = value.as_array()) {
    json::Array items;
    items.reserve(array->size());
    for (const auto& item : *array) items.push_back(in_key_order(item));
    return json::JsonValue(std::move(items));
  }
  if (const json::Object* object = value.as_object()) {
    std::vector<json::Member> members;
    members.reserve(object->size());
    for (const auto& member : *object) members.push_back({member.key, in_key_order(member.value)});
    return json::JsonValue(json::Object::from_members(std::move(members)));
  }
  return value;
}

}  // namespace

// A column holds objects with their members in the byte order of their keys, whatever order the
// value was built in for other readers.
std::expected<std::string, StoreError> json_value_to_column_text(std::string_view, const json::JsonValue& value) {
  if (holds_given_order(value)) return json::to_compact(in_key_order(value));
  return json::to_compact(value);
}

namespace {

DbResult<json::JsonValue> read_json(const Row& row, std::string_view column, const std::string& text) {
  auto value = parse_json_column(text);
  if (!value) return std::unexpected(json_column_error(row, column, value.error()));
  return std::move(*value);
}

}  // namespace

DbResult<std::vector<std::string>> read_categories_column(const Row& row) {
  QV_DB_TRY(std::string text, read_text(row, "categories"));
  QV_DB_TRY(json::JsonValue value, read_json(row, "categories", text));
  std::vector<std::string> names;
  const json::Array* array = value.as_array();
  if (!array) return std::unexpected(json_column_error(row, "categories", json::Error{"invalid type: expected a sequence"}));
  for (const auto& item : *array) {
    const std::string* name = item.as_string();
    if (!name) return std::unexpected(json_column_error(row, "categories", json::Error{"invalid type: expected a string"}));
    names.push_back(*name);
  }
  return names;
}

DbResult<json::JsonValue> read_options_json(const Row& row) {
  QV_DB_TRY(std::string text, read_text(row, "options_json"));
  return read_json(row, "options_json", text);
}

DbResult<std::optional<json::JsonValue>> read_remote_meta_json(const Row& row) {
  QV_DB_TRY(std::optional<std::string> text, read_optional_text(row, "remote_meta_json"));
  if (!text) return std::optional<json::JsonValue>{};
  QV_DB_TRY(json::JsonValue value, read_json(row, "remote_meta_json", *text));
  return std::optional<json::JsonValue>(std::move(value));
}

}  // namespace qv::store
