#pragma once
// The query of the mods list: which section, search text, status and source filters, category and
// sort key. Every key is optional (missing or null: none). The command reads it from its `query`
// argument, an object by key or an array of at most six values in the members' order; the real
// backend hands it to the core as a JSON value.

#include <optional>
#include <string>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct ModsQuery {
  std::optional<ModScope> scope;  // none: every mod whatever its kind
  std::optional<std::string> q;   // search text, held unchanged
  std::optional<ModStatusFilter> status;
  std::optional<ModSourceFilter> source;
  std::optional<std::string> category;
  std::optional<ModSort> sort;
  friend bool operator==(const ModsQuery&, const ModsQuery&) = default;
};

// The value handed to the core: "scope" only when set, the other five always (null when none).
json::JsonValue mods_query_to_json_value(const ModsQuery& query);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::ModsQuery> {
  using R = qv::backend::ModsQuery;
  static constexpr std::string_view name = "ModsQuery";
  static constexpr auto fields = std::tuple{
      json::field("scope", &R::scope),   json::field("q", &R::q),
      json::field("status", &R::status), json::field("source", &R::source),
      json::field("category", &R::category), json::field("sort", &R::sort),
  };
};
