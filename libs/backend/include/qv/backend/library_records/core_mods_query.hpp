#pragma once
// The core's query of the mods list read from the JSON value the page's query is written as
// (`mods_query_to_json_value`): the same six members, the four enumerations by the page's names.
// Each enumeration member: null or absent gives none, a name of its set the value, anything else
// an error.

#include <optional>

#include "qv/backend/library_records/library_enums.hpp"
#include "qv/core/library/library_views.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

// The core's enumerations share the page's names, in the same order.
template <>
struct qv::json::Vocabulary<qv::core::ModSort> {
  static constexpr auto names = Vocabulary<qv::backend::ModSort>::names;
};
template <>
struct qv::json::Vocabulary<qv::core::ModScope> {
  static constexpr auto names = Vocabulary<qv::backend::ModScope>::names;
};
template <>
struct qv::json::Vocabulary<qv::core::ModSourceFilter> {
  static constexpr auto names = Vocabulary<qv::backend::ModSourceFilter>::names;
};
template <>
struct qv::json::Vocabulary<qv::core::ModStatusFilter> {
  static constexpr auto names = Vocabulary<qv::backend::ModStatusFilter>::names;
};

namespace qv::backend {

json::Status read_opt_mod_sort(json::Reader& reader, std::optional<core::ModSort>& out);
json::Status read_opt_mod_scope(json::Reader& reader, std::optional<core::ModScope>& out);
json::Status read_opt_mod_source(json::Reader& reader, std::optional<core::ModSourceFilter>& out);
json::Status read_opt_mod_status(json::Reader& reader, std::optional<core::ModStatusFilter>& out);

// An object with the six members (each may be missing; other keys are skipped).
json::Result<core::ModsQuery> core_mods_query_from_json(const json::JsonValue& value);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::core::ModsQuery> {
  using R = qv::core::ModsQuery;
  static constexpr std::string_view name = "ModsQuery";
  static constexpr auto fields = std::tuple{
      json::field("scope", &R::scope, json::or_default, qv::backend::read_opt_mod_scope),
      json::field("q", &R::q),
      json::field("status", &R::status, json::or_default, qv::backend::read_opt_mod_status),
      json::field("source", &R::source, json::or_default, qv::backend::read_opt_mod_source),
      json::field("category", &R::category),
      json::field("sort", &R::sort, json::or_default, qv::backend::read_opt_mod_sort),
  };
};
