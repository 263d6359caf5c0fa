#pragma once
// Reading records from a parsed JSON value: the generic error texts and the object and array forms
// of a record, shared by every value reader of the manifest.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/manifest/grammar_error.hpp"
#include "qv/manifest/install_target.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::manifest::detail {

template <typename T>
using Read = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

std::string describe(const json::Value& value);  // "integer `1`", "map", "null", ...
std::string name_list(std::span<const std::string_view> names);
std::string invalid_type(const json::Value& value, std::string_view expected);
std::string invalid_value(const json::Value& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> expected);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected);

// The text of a grammar or path error.
inline std::string error_text(const GrammarError& e) { return e.message; }
inline std::string error_text(const PathError& e) { return e.to_string(); }
inline std::string error_text(const InstallTargetError& e) { return e.to_string(); }

// Leaf readers.
Read<std::string> read_string(const json::Value& v);
Read<std::optional<std::string>> read_optional_string(const json::Value& v);
Read<std::vector<std::string>> read_string_list(const json::Value& v);
Read<bool> read_bool(const json::Value& v);
Read<std::uint32_t> read_u32(const json::Value& v);
Read<std::map<std::string, std::string>> read_string_map(const json::Value& v);
// A JSON array read element by element.
template <typename T, typename F>
Read<std::vector<T>> read_list(const json::Value& v, F read_one) {
  const json::Array* array = v.as_array();
  if (!array) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    auto item = read_one(element);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

// A vocabulary value: a name, or a one-key object whose value is null.
Read<std::size_t> read_vocabulary(const json::Value& v, std::span<const std::string_view> names);

// What an array form longer than its record says.
enum class TooLong {
  FewerElements,  // a parsed value: "invalid length {n}, expected fewer elements in array"
  InSequence,     // buffered content: "invalid length {n}, expected {fields} elements in sequence"
};

struct Field {
  std::string_view key;
  bool required = false;
  std::function<Status(const json::Value&)> read;
  bool required_in_array = false;  // optional as a key, but its element may not be left off
};

struct RecordShape {
  std::string_view expected;       // "struct Author"
  std::string_view length_text;    // "struct Author with 3 elements"
  bool refuse_unknown = false;     // unknown keys fail instead of being skipped
  TooLong too_long = TooLong::FewerElements;
  bool array_form = true;
};

// Reads an object (keys in the object's order, then the missing required keys in declaration
// order) or an array of the fields in declaration order.
Status read_record(const json::Value& v, const RecordShape& shape, std::span<Field> fields);

// Helpers to bind a field to a member.
template <typename T, typename F>
std::function<Status(const json::Value&)> into(T& target, F reader) {
  return [&target, reader](const json::Value& v) -> Status {
    auto value = reader(v);
    if (!value) return std::unexpected(std::move(value.error()));
    target = std::move(*value);
    return {};
  };
}

}  // namespace qv::manifest::detail
