// JSON columns: compact text on the way in, generic JSON values on the way out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/platform/json/error.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/store/sqlite.hpp"
#include "qv/store/store_error.hpp"

namespace qv::store {

// One JSON value; only blanks, tabs and line ends may follow it.
std::expected<json::JsonValue, json::Error> parse_json_column(std::string_view text);
// The conversion failure of a JSON column that does not read.
DbError json_column_error(const Row& row, std::string_view column, const json::Error& error);
// The compact text of a value (object members in byte order of their keys).
std::expected<std::string, StoreError> json_value_to_column_text(std::string_view column, const json::JsonValue& value);

DbResult<std::vector<std::string>> read_categories_column(const Row& row);
DbResult<json::JsonValue> read_options_json(const Row& row);
DbResult<std::optional<json::JsonValue>> read_remote_meta_json(const Row& row);

}  // namespace qv::store
