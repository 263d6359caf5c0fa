#include "qv/store/core_errors.hpp"

#include <fmt/format.h>

namespace qv::store {

core_types::CoreError core_error_from_store(StoreError error) {
  if (auto* nf = error.as<StoreError::NotFound>()) return core_types::CoreError::not_found(nf->what, nf->id);
  if (auto* c = error.as<StoreError::Constraint>()) return core_types::CoreError::conflict(c->message);
  return core_types::CoreError::internal("library database: " + error.message());
}

core_types::CoreError core_error_from_sqlite(DbError error) {
  return core_error_from_store(store_error_from_sqlite(std::move(error)));
}

core_types::CoreError core_error_from_json(std::string_view json_error_text) {
  return core_types::CoreError::internal(std::string(json_error_text));
}

core_types::CoreError invalid_stored_value(std::string_view label, std::string_view error_text) {
  return core_types::CoreError::internal(fmt::format("library database holds an invalid {}: {}", label, error_text));
}

}  // namespace qv::store
