#include "qv/backend/library_records/core_mods_query.hpp"

namespace qv::backend {

json::Status read_opt_mod_sort(json::Reader& reader, std::optional<core::ModSort>& out) { return json::read(reader, out); }

json::Status read_opt_mod_scope(json::Reader& reader, std::optional<core::ModScope>& out) {
  return json::read(reader, out);
}

json::Status read_opt_mod_source(json::Reader& reader, std::optional<core::ModSourceFilter>& out) {
  return json::read(reader, out);
}

json::Status read_opt_mod_status(json::Reader& reader, std::optional<core::ModStatusFilter>& out) {
  return json::read(reader, out);
}

json::Result<core::ModsQuery> core_mods_query_from_json(const json::JsonValue& value) {
  return json::from_value<core::ModsQuery>(value);
}

}  // namespace qv::backend
