#pragma once
// One immediate transaction of the download and upload rows on the library connection.
#include "qv/store/library_db.hpp"
#include "qv/store/store_error.hpp"

namespace qv::net::detail {

// Runs `body` inside "BEGIN IMMEDIATE" ... "COMMIT" under the connection lock; a failure rolls
// back (when still inside the transaction) and is the result.
template <typename Body>
store::StoreResult<void> in_transaction(store::LibraryDb& db, Body body) {
  auto lock = db.lock();
  if (!lock) return std::unexpected(lock.error());
  auto& conn = lock->conn();
  if (auto r = conn.execute_batch("BEGIN IMMEDIATE"); !r) return std::unexpected(store::StoreError(r.error()));
  store::StoreResult<void> result = body(conn);
  if (result) {
    if (auto r = conn.execute_batch("COMMIT"); !r) result = std::unexpected(store::StoreError(r.error()));
  }
  if (!result && !conn.is_autocommit()) (void)conn.execute_batch("ROLLBACK");
  return result;
}

}  // namespace qv::net::detail
