#include "qv/backend/library_records/mods_query.hpp"

#include "qv/backend/shared/value_writers.hpp"

namespace qv::backend {
namespace {

template <class E>
json::JsonValue name_or_null(const std::optional<E>& value) {
  return value ? json::JsonValue(json::name_of(*value)) : json::JsonValue(nullptr);
}

}  // namespace

json::JsonValue mods_query_to_json_value(const ModsQuery& query) {
  json::Object o;
  if (query.scope) o.insert_or_assign("scope", json::name_of(*query.scope));
  o.insert_or_assign("q", text_or_null(query.q));
  o.insert_or_assign("status", name_or_null(query.status));
  o.insert_or_assign("source", name_or_null(query.source));
  o.insert_or_assign("category", text_or_null(query.category));
  o.insert_or_assign("sort", name_or_null(query.sort));
  return o;
}

}  // namespace qv::backend
