#pragma once
// One row of a profile's load order as the UI receives it. The core keeps the position and the
// conflict counts as 64-bit numbers; here they are unsigned 32-bit, so a larger one fails the read.
// As an array all nine values are required ("thumbnailUrl" may be null).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct LoadOrderEntry {
  std::uint32_t position = 0;
  std::string ref;
  std::string name;
  std::string version;
  std::optional<std::string> thumbnail_url;
  bool enabled = false;
  bool locked = false;
  std::uint32_t conflicts_won = 0;
  std::uint32_t conflicts_lost = 0;

  // One entry from a JSON value: an object by key, or an array of its nine values.
  static json::Result<LoadOrderEntry> deserialize(const json::JsonValue& value);

  friend bool operator==(const LoadOrderEntry&, const LoadOrderEntry&) = default;
};

// Compact "[…]"; "thumbnailUrl" null when none.
void write_load_order_entries(const std::vector<LoadOrderEntry>& entries, std::string& out);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::LoadOrderEntry> {
  using R = qv::backend::LoadOrderEntry;
  static constexpr std::string_view name = "LoadOrderEntry";
  static constexpr auto fields = std::tuple{
      json::field("position", &R::position),
      json::field("ref", &R::ref),
      json::field("name", &R::name),
      json::field("version", &R::version),
      json::field("thumbnailUrl", &R::thumbnail_url, json::optional_key),
      json::field("enabled", &R::enabled),
      json::field("locked", &R::locked),
      json::field("conflictsWon", &R::conflicts_won),
      json::field("conflictsLost", &R::conflicts_lost),
  };
};
