#pragma once
// Where a folder of a plain archive goes: {"from": a folder of the archive ("" is its root), "to":
// a target such as "mods:/" or "game:/Data/"}. The install wizard proposes them, the page sends
// the user's choice back, and the studio maps project folders the same way.

#include <string>
#include <tuple>
#include <vector>

#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::archive {

struct RootMapping {
  std::string from;  // archive path with the common folder; a folder ends in "/"
  std::string to;    // "<root>:/<path>"; a folder target ends in "/"

  // The mappings of a JSON array: each an object with "from" and "to" (both required, each once;
  // other keys ignored) or a [from, to] pair of texts.
  static json::Result<std::vector<RootMapping>> deserialize(const json::JsonValue& value);

  bool operator==(const RootMapping&) const = default;
};

}  // namespace qv::archive

// The record every list of mappings is read by.
template <>
struct qv::json::Record<qv::archive::RootMapping> {
  using R = qv::archive::RootMapping;
  static constexpr std::string_view name = "RootMapping";
  static constexpr auto fields = std::tuple{json::field("from", &R::from), json::field("to", &R::to)};
};
