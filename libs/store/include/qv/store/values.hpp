// The text forms in which the library database keeps values SQLite has no type for: enumerations,
// timestamps, booleans, unsigned integers and paths, with their column readers.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qv/platform/time.hpp"
#include "qv/store/sqlite.hpp"
#include "qv/store/store_error.hpp"

namespace qv::store {

using UtcTime = qv::platform::TimePoint;

// ---- Timestamps: YYYY-MM-DDTHH:MM:SS.mmmZ, milliseconds cut, not rounded.
std::string timestamp_to_text(UtcTime t);
UtcTime truncate_to_millis(UtcTime t);
// The precise system clock, cut to whole milliseconds.
UtcTime precise_utc_now();
// RFC 3339 date-time: "T", "t" or a blank between date and time; optional fraction; Z, z or ±HH:MM.
using qv::platform::parse_rfc3339;
// The stamp of copy names: %Y%m%dT%H%M%S%3fZ.
std::string copy_stamp(UtcTime t);

// ---- Paths: stored as their text; a path that is not valid Unicode cannot be stored.
std::expected<std::string, StoreError> path_to_text(const std::filesystem::path& path);
std::string path_text_lossy(const std::filesystem::path& path);

// ---- Enumerations: one lower-case text per value, compared byte for byte.
template <class E>
struct EnumTexts;  // specialised with `name` and `values` (an array of value/text pairs)

template <class E>
std::string_view to_text(E value) {
  for (const auto& [v, t] : EnumTexts<E>::values) {
    if (v == value) return t;
  }
  return {};
}

template <class E>
std::expected<E, StoreError> enum_from_text(std::string_view text) {
  for (const auto& [v, t] : EnumTexts<E>::values) {
    if (t == text) return v;
  }
  return std::unexpected(StoreError(StoreError::InvalidValue{std::string(EnumTexts<E>::name), std::string(text)}));
}

// ---- Column readers by name (ASCII case ignored). Errors are those of the access layer.
DbResult<std::string> read_text(const Row& row, std::string_view column);
DbResult<std::optional<std::string>> read_optional_text(const Row& row, std::string_view column);
DbResult<std::int64_t> read_int64(const Row& row, std::string_view column);
DbResult<std::optional<std::int64_t>> read_optional_int64(const Row& row, std::string_view column);
DbResult<std::uint64_t> read_uint64(const Row& row, std::string_view column);
DbResult<bool> read_bool(const Row& row, std::string_view column);
DbResult<UtcTime> read_timestamp_column(const Row& row, std::string_view column);
DbResult<std::optional<UtcTime>> read_optional_timestamp_column(const Row& row, std::string_view column);

// A conversion failure of the named column whose cause is a store error.
DbError column_conversion_error(const Row& row, std::string_view column, StoreError cause);
// A conversion failure of the named column whose cause is a plain error text.
DbError column_conversion_error(const Row& row, std::string_view column, std::string cause);

// Reads an enumeration column: text, valid UTF-8, one of the type's texts.
template <class E>
DbResult<E> read_enum_column(const Row& row, std::string_view column) {
  auto text = read_text(row, column);
  if (!text) return std::unexpected(text.error());
  auto value = enum_from_text<E>(*text);
  if (!value) return std::unexpected(column_conversion_error(row, column, value.error()));
  return *value;
}

}  // namespace qv::store
