#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qv/store/library_db.hpp"
#include "qv/store/schema.hpp"
#include "temp_dir.hpp"

namespace qv::store {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Two installs, each with a mod, a version with one file and a profile whose entry uses it.
constexpr std::string_view kSeed = R"sql(
INSERT INTO game_install (id, store, root, staging_root, added_at, updated_at)
  VALUES ('i1', 'steam', '/games/one', '/s/one', 't', 't'), ('i2', 'manual', '/games/two', '/s/two', 't', 't');
INSERT INTO mod (install_id, owner, slug, source, name, created_at, updated_at)
  VALUES ('i1', 'alice', 'cars', 'platform', 'Cars', 't', 't');
INSERT INTO mod (install_id, owner, slug, source, name, created_at, updated_at)
  VALUES ('i2', 'bob', 'lights', 'local', 'Lights', 't', 't');
INSERT INTO mod_version (id, mod_id, version, manifest_json, staging_path, installed_at)
  VALUES ('v1', 1, '1.0.0', '{}', '/s/one/v1', 't'), ('v2', 2, '2.0.0', '{}', '/s/two/v2', 't');
INSERT INTO version_file (version_id, path, size) VALUES ('v1', 'a.txt', 3), ('v2', 'a.txt', 4);
INSERT INTO profile (id, install_id, name, created_at, updated_at)
  VALUES ('p1', 'i1', 'Main', 't', 't'), ('p2', 'i2', 'Main', 't', 't');
INSERT INTO profile_entry (profile_id, position, mod_id, version_id, enabled)
  VALUES ('p1', 0, 1, 'v1', 1), ('p2', 0, 2, 'v2', 1);
INSERT INTO download (id, version_ref, url, sha256, size, state, created_at, updated_at)
  VALUES ('d1', 'alice/cars@1.0.0', 'https://x', 'h', 1, 'done', 't', 't');
INSERT INTO upload (id, version_id, package_path, sha256, size, part_size, state, created_at, updated_at)
  VALUES ('u1', 'w1', '/p.qorv', 'h', 1, 1, 'uploading', 't', 't');
INSERT INTO setting (key, value_json) VALUES ('ui.theme', '"dark"');
INSERT INTO kv_cache (key, value, fetched_at) VALUES ('k', 'v', 't');
)sql";

struct SeededLibrary {
  TempDir dir;
  std::shared_ptr<LibraryDb> db;
  std::optional<ConnectionLock> held;

  SeededLibrary() {
    auto opened = open_library_db(dir / "library.db", MIGRATIONS);
    EXPECT_TRUE(opened) << opened.error().message();
    db = std::move(*opened);
    auto lock = db->lock();
    EXPECT_TRUE(lock);
    held.emplace(std::move(*lock));
    auto seeded = conn().execute_batch(kSeed);
    EXPECT_TRUE(seeded) << seeded.error().message;
  }
  Connection& conn() { return held->conn(); }
  std::int64_t count(std::string_view table) {
    auto n = conn().query_int64("SELECT count(*) FROM " + std::string(table));
    EXPECT_TRUE(n);
    return n ? *n : -1;
  }
};

TEST(LibrarySchema, ConstraintsRefuseWhatTheyGuard) {
  struct Case {
    std::string_view what;
    std::string_view sql;
    bool accepted;
  };
  const Case cases[] = {
      {"a second active install", "UPDATE game_install SET is_active = 1", false},
      {"one active install", "UPDATE game_install SET is_active = 1 WHERE id = 'i1'", true},
      {"two active profiles of one install",
       "INSERT INTO profile (id, install_id, name, is_active, created_at, updated_at) VALUES"
       " ('p3', 'i1', 'A', 1, 't', 't'), ('p4', 'i1', 'B', 1, 't', 't')",
       false},
      {"active profiles of different installs", "UPDATE profile SET is_active = 1", true},
      {"a file path the version already has", "INSERT INTO version_file (version_id, path, size) VALUES ('v1', 'a.txt', 1)",
       false},
      {"the same mod twice in one install",
       "INSERT INTO mod (install_id, owner, slug, source, name, created_at, updated_at)"
       " VALUES ('i1', 'alice', 'cars', 'local', 'Again', 't', 't')",
       false},
      {"the same version text twice for one mod",
       "INSERT INTO mod_version (id, mod_id, version, manifest_json, staging_path, installed_at)"
       " VALUES ('v9', 1, '1.0.0', '{}', '/x', 't')",
       false},
      {"deleting a version a profile entry names", "DELETE FROM mod_version WHERE id = 'v1'", false},
      {"a mod of no install",
       "INSERT INTO mod (install_id, owner, slug, source, name, created_at, updated_at)"
       " VALUES ('nope', 'a', 'b', 'local', 'N', 't', 't')",
       false},
      {"an upload role outside the two", "UPDATE upload SET role = 'extra'", false},
      {"the optional upload role", "UPDATE upload SET role = 'optional'", true},
  };
  for (const auto& c : cases) {
    SeededLibrary lib;
    const auto run = lib.conn().execute_batch(c.sql);
    EXPECT_EQ(run.has_value(), c.accepted) << c.what;
  }
}

TEST(LibrarySchema, DeletingAnInstallTakesItsTreeAndNothingElse) {
  SeededLibrary lib;
  ASSERT_TRUE(lib.conn().execute_batch("DELETE FROM game_install WHERE id = 'i1'"));
  EXPECT_EQ(lib.count("mod"), 1);
  EXPECT_EQ(lib.count("mod_version"), 1);
  EXPECT_EQ(lib.count("version_file"), 1);
  EXPECT_EQ(lib.count("profile"), 1);
  EXPECT_EQ(lib.count("profile_entry"), 1);
  EXPECT_EQ(lib.count("download"), 1);
  EXPECT_EQ(lib.count("upload"), 1);
  EXPECT_EQ(lib.count("setting"), 1);
  EXPECT_EQ(lib.count("kv_cache"), 1);

  // Deleting the mod itself removes its version and the entry that used it, together.
  ASSERT_TRUE(lib.conn().execute_batch("DELETE FROM mod WHERE id = 2"));
  EXPECT_EQ(lib.count("mod_version"), 0);
  EXPECT_EQ(lib.count("profile_entry"), 0);
}

TEST(LibrarySchema, DefaultsOfRowsWrittenWithoutThem) {
  SeededLibrary lib;
  ASSERT_TRUE(lib.conn().execute_batch("INSERT INTO mod (install_id, owner, slug, source, name, created_at, updated_at)"
                                       " VALUES ('i1', 'carol', 'trees', 'local', 'Trees', 't', 't')"));
  EXPECT_EQ(*lib.conn().query_text("SELECT categories || ' ' || update_policy FROM mod WHERE slug = 'trees'"),
            "[] notify");
  EXPECT_EQ(*lib.conn().query_int64("SELECT id FROM mod WHERE slug = 'trees'"), 3);
  EXPECT_EQ(*lib.conn().query_text("SELECT build_status || ' ' || deploy_method || ' ' || is_active FROM game_install"
                                   " WHERE id = 'i1'"),
            "unknown hardlink 0");
  EXPECT_EQ(*lib.conn().query_int64("SELECT documents_dir IS NULL AND method_preference IS NULL AND launch_json IS NULL"
                                    " FROM game_install WHERE id = 'i1'"),
            1);
  EXPECT_EQ(*lib.conn().query_text("SELECT role FROM upload"), "primary");
  EXPECT_EQ(*lib.conn().query_text("SELECT locked || ' ' || options_json FROM profile_entry WHERE profile_id = 'p1'"),
            "0 {}");
}


// The later steps only add: rows written at version 1 read the added columns as NULL, and role as
// "primary".
TEST(LibrarySchema, RowsWrittenBeforeALaterStepKeepTheirValues) {
  TempDir dir;
  const fs::path path = dir / "library.db";
  {
    auto conn = Connection::open(path, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch(MIGRATIONS.front().sql));
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO game_install (id, store, root, staging_root, added_at, updated_at)"
        " VALUES ('i1', 'steam', '/games/one', '/s/one', 't', 't');"
        "INSERT INTO upload (id, version_id, package_path, sha256, size, part_size, state, created_at, updated_at)"
        " VALUES ('u1', 'w1', '/p.qorv', 'h', 1, 1, 'paused', 't', 't');"
        "PRAGMA user_version = 1"));
  }
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db) << db.error().message();
  auto held = (*db)->lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(*held->conn().query_int64("SELECT documents_dir IS NULL AND method_preference IS NULL AND launch_json IS NULL"
                                      " FROM game_install"),
            1);
  EXPECT_EQ(*held->conn().query_text("SELECT role || ' ' || state FROM upload"), "primary paused");
}

}  // namespace
}  // namespace qv::store
