// A library that holds something of the player's: one game install row.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "qv/store/library_db.hpp"

namespace qv::store::test {

inline constexpr std::string_view kOneInstallRow =
    "INSERT INTO game_install (id, store, root, staging_root, added_at, updated_at) "
    "VALUES ('i1', 'steam', '/games/gta6', '/staging', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')";

inline void add_install_row(Connection& conn) { ASSERT_TRUE(conn.execute(kOneInstallRow)); }

inline void add_install_row(LibraryDb& db) {
  auto guard = db.lock();
  ASSERT_TRUE(guard);
  add_install_row(guard->conn());
}

}  // namespace qv::store::test
