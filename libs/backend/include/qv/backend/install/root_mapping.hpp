#pragma once
// Where a folder of a plain archive goes: {"from": a folder of the archive ("" is its root),
// "to": a target such as "mods:/" or "game:/Data/"}. The install wizard proposes them, the page
// sends the user's choice back, and the studio maps project folders the same way.
#include <vector>

#include "qv/archive/legacy.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

using RootMapping = archive::RootMapping;

}  // namespace qv::backend

// {"from", "to"} (both required, each once; other keys ignored) or a [from, to] pair.
template <>
struct qv::json::Record<qv::archive::RootMapping> {
  using R = qv::archive::RootMapping;
  static constexpr std::string_view name = "RootMapping";
  static constexpr auto fields = std::tuple{json::field("from", &R::from), json::field("to", &R::to)};
};
