// How store failures reach the core: not-found stays not-found, a constraint failure becomes a
// conflict, everything else an internal error "library database: {}".
#pragma once

#include <string_view>

#include "qv/core_types/common/error.hpp"
#include "qv/store/store_error.hpp"

namespace qv::store {

core_types::CoreError core_error_from_store(StoreError error);
core_types::CoreError core_error_from_sqlite(DbError error);
core_types::CoreError core_error_from_json(std::string_view json_error_text);
// "library database holds an invalid {}: {}"
core_types::CoreError invalid_stored_value(std::string_view label, std::string_view error_text);

}  // namespace qv::store
