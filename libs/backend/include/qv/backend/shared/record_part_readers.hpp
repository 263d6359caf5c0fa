#pragma once
// Steps shared by the page's records whose parts read themselves from a JSON value: the name of
// an enumeration, and a member handed whole to its own type's `deserialize`.
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// One of `names` (exact, case-sensitive): the text itself, or an object whose only member is the
// text with the value null. Gives the text's index; any other text is refused with a message that
// names it and lists `names` in their order.
json::Result<std::size_t> read_name_index(const json::JsonValue& value, std::span<const std::string_view> names);

// The same for a small class over an enumeration with its texts in `E::names`: the value whose
// text was read.
template <class E>
json::Result<E> read_named(const json::JsonValue& value) {
  auto index = read_name_index(value, E::names);
  if (!index) return std::unexpected(std::move(index.error()));
  return E(static_cast<typename E::Value>(*index));
}

// A unit variant taken apart into its name and its payload (none, or the value beside the name),
// for a small class over an enumeration with its texts in `E::names`: one of the names (exact,
// case-sensitive; any other is the reader's unknown-variant error listing them in order), with no
// payload or a null one.
template <class E>
json::Result<E> unit_variant_named(std::string_view name, const json::JsonValue* payload) {
  std::size_t index = 0;
  while (index < E::names.size() && E::names[index] != name) ++index;
  if (index == E::names.size()) return std::unexpected(json::unknown_variant(name, E::names));
  if (payload && !payload->is_null()) return std::unexpected(json::invalid_type(json::found_text(*payload), "unit"));
  return E(static_cast<typename E::Value>(index));
}

// Reads the value under the reader whole and hands it to `T::deserialize`; its refusal is placed
// where the reader stands. For record members, list elements and arguments alike.
template <class T>
json::Status read_by_deserialize(json::Reader& reader, T& out) {
  auto value = reader.read_value();
  if (!value) return std::unexpected(std::move(value.error()));
  auto read = T::deserialize(*value);
  if (!read) return std::unexpected(reader.here(std::move(read.error())));
  out = std::move(*read);
  return {};
}

}  // namespace qv::backend
