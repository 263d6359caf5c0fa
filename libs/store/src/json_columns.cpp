#include "qv/store/json_columns.hpp"

#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/store/values.hpp"
#include "try.hpp"

namespace qv::store {

std::expected<json::Value, json::Error> parse_json_column(std::string_view text) { return json::parse(text); }

DbError json_column_error(const Row& row, std::string_view column, const json::Error& error) {
  return column_conversion_error(row, column, error.to_string());
}

std::expected<std::string, StoreError> json_value_to_column_text(std::string_view, const json::Value& value) {
  return json::to_compact(value);
}

namespace {

DbResult<json::Value> read_json(const Row& row, std::string_view column, const std::string& text) {
  auto value = parse_json_column(text);
  if (!value) return std::unexpected(json_column_error(row, column, value.error()));
  return std::move(*value);
}

}  // namespace

DbResult<std::vector<std::string>> read_categories_column(const Row& row) {
  QV_DB_TRY(std::string text, read_text(row, "categories"));
  QV_DB_TRY(json::Value value, read_json(row, "categories", text));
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

DbResult<json::Value> read_options_json(const Row& row) {
  QV_DB_TRY(std::string text, read_text(row, "options_json"));
  return read_json(row, "options_json", text);
}

DbResult<std::optional<json::Value>> read_remote_meta_json(const Row& row) {
  QV_DB_TRY(std::optional<std::string> text, read_optional_text(row, "remote_meta_json"));
  if (!text) return std::optional<json::Value>{};
  QV_DB_TRY(json::Value value, read_json(row, "remote_meta_json", *text));
  return std::optional<json::Value>(std::move(value));
}

}  // namespace qv::store
