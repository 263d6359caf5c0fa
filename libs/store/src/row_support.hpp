// Helpers shared by the row statements: savepoints and one-row queries.
#pragma once

#include <optional>
#include <string_view>

#include "log_targets.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/sqlite.hpp"
#include "qv/store/store_error.hpp"

namespace qv::store {

inline std::unexpected<StoreError> db_fail(DbError e) { return std::unexpected(store_error_from_sqlite(std::move(e))); }

// Runs `work` between "SAVEPOINT qv_store" and "RELEASE qv_store"; a failure rolls back to the
// savepoint and is returned.
template <class F>
StoreResult<void> in_step_savepoint(Connection& conn, F&& work) {
  if (auto r = conn.execute_batch("SAVEPOINT qv_store"); !r) return db_fail(r.error());
  StoreResult<void> result = work();
  if (result) {
    if (auto r = conn.execute_batch("RELEASE qv_store"); !r) return db_fail(r.error());
    return {};
  }
  if (auto r = conn.execute_batch("ROLLBACK TO qv_store; RELEASE qv_store"); !r) {
    qv::platform::log_error(kTargetStore, "rolling back savepoint failed", {{"error", r.error().text()}});
  }
  return result;
}

// Steps a bound statement once and reads its one row with `read`; no row is none.
template <class F>
auto query_optional(Statement& stmt, F&& read) -> StoreResult<std::optional<typename decltype(read(stmt))::value_type>> {
  using T = typename decltype(read(stmt))::value_type;
  auto more = stmt.step();
  if (!more) return db_fail(more.error());
  if (!*more) return std::optional<T>{};
  auto row = read(stmt);
  if (!row) return db_fail(row.error());
  return std::optional<T>(std::move(*row));
}

// Steps a bound statement to its end and reads every row with `read`.
template <class F>
auto query_all(Statement& stmt, F&& read) -> StoreResult<std::vector<typename decltype(read(stmt))::value_type>> {
  using T = typename decltype(read(stmt))::value_type;
  std::vector<T> out;
  while (true) {
    auto more = stmt.step();
    if (!more) return db_fail(more.error());
    if (!*more) break;
    auto row = read(stmt);
    if (!row) return db_fail(row.error());
    out.push_back(std::move(*row));
  }
  return out;
}

}  // namespace qv::store
