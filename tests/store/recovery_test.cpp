#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "qv/platform/log.hpp"
#include "qv/store/recovery.hpp"
#include "qv/store/schema.hpp"
#include "player_library.hpp"
#include "temp_dir.hpp"

namespace qv::store {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string random_bytes(std::size_t n) {
  std::mt19937 rng(42);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xff);
  return out;
}

std::string stamp_ago(std::chrono::hours h) { return copy_stamp(precise_utc_now() - h); }

// Snapshots are told apart by their file times: each one is dated as old as its name says.
void date_file(const fs::path& file, std::chrono::hours age) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// A healthy library with one setting, copied to `target` at the given schema version.
void make_good_snapshot(const fs::path& target, const std::string& marker) {
  TempDir dir;
  auto db = open_library_db(dir / "library.db", MIGRATIONS);
  ASSERT_TRUE(db);
  auto guard = (*db)->lock();
  ASSERT_TRUE(guard->conn().execute("INSERT INTO setting (key, value_json) VALUES ('marker', ?1)", {marker}));
  test::add_install_row(guard->conn());
  ASSERT_TRUE(vacuum_into(guard->conn(), target));
}

void make_version_two_snapshot(const fs::path& target) {
  auto conn = Connection::open(target, OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch(MIGRATIONS[0].sql));
  ASSERT_TRUE(conn->execute_batch(MIGRATIONS[1].sql));
  ASSERT_TRUE(conn->execute("INSERT INTO setting (key, value_json) VALUES ('marker', '\"v2\"')"));
  test::add_install_row(*conn);
  ASSERT_TRUE(conn->execute_batch("PRAGMA user_version = 2"));
}

// A file that opens but whose index no longer matches its table.
void make_inconsistent_snapshot(const fs::path& target) {
  {
    auto conn = Connection::open(target, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TABLE t (a TEXT); CREATE INDEX t_a ON t(a); INSERT INTO t VALUES ('a'), ('B'), ('c'), ('D');"
        "PRAGMA user_version = 4;"));
    ASSERT_TRUE(conn->execute_batch(
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_schema SET sql = 'CREATE INDEX t_a ON t(a COLLATE NOCASE)' WHERE name = 't_a';"
        "PRAGMA writable_schema = OFF;"));
  }
  auto conn = Connection::open(target, OpenMode::ReadWrite);
  auto problem = conn->query_text("PRAGMA integrity_check");
  ASSERT_TRUE(problem);
  ASSERT_NE(*problem, "ok");
}

std::vector<platform::LogRecord> records_with(const platform::LogCapture& c, std::string_view message) {
  std::vector<platform::LogRecord> out;
  for (auto& r : c.records()) {
    if (r.message == message) out.push_back(r);
  }
  return out;
}

std::string marker_of(LibraryDb& db) {
  auto guard = db.lock();
  auto v = guard->conn().query_text("SELECT value_json FROM setting WHERE key = 'marker'");
  return v ? *v : "";
}

TEST(Recovery, HealthyFileOpensWithoutRecovery) {
  TempDir dir;
  platform::LogCapture capture;
  auto opened = restore_library_db(dir / "library.db");
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->restored);
  for (const auto& r : capture.records()) EXPECT_NE(r.target, "qv_store::recovery") << r.message;
}

TEST(Recovery, RandomBytesWithThreeSnapshotsRestoresTheFirstUsableOne) {
  TempDir dir;
  fs::path path = dir / "library.db";
  test::write_file(path, random_bytes(8192));
  // Newest first: an empty file (version 0), one that fails its check, a good version-2 file.
  fs::path empty = dir / ("library.db.bak-v0-" + stamp_ago(std::chrono::hours(1)));
  fs::path broken = dir / ("library.db.bak-v4-" + stamp_ago(std::chrono::hours(2)));
  fs::path good = dir / ("library.db.bak-v2-" + stamp_ago(std::chrono::hours(3)));
  { auto c = Connection::open(empty, OpenMode::ReadWriteCreate); ASSERT_TRUE(c->execute_batch("CREATE TABLE x (a)")); }
  make_inconsistent_snapshot(broken);
  make_version_two_snapshot(good);
  date_file(empty, std::chrono::hours(1));
  date_file(broken, std::chrono::hours(2));
  date_file(good, std::chrono::hours(3));

  platform::LogCapture capture;
  auto opened = restore_library_db(path);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(opened->restored);
  EXPECT_EQ(opened->restored->backup, good);
  EXPECT_TRUE(opened->restored->backup_modified);
  EXPECT_NE(opened->restored->problem.find("file is not a database"), std::string::npos) << opened->restored->problem;

  auto unusable = records_with(capture, "backup unusable");
  ASSERT_EQ(unusable.size(), 2u);
  EXPECT_EQ(*unusable[0].field("backup"), empty.string());
  EXPECT_NE(unusable[0].field("why")->find("user_version"), std::string::npos);
  EXPECT_EQ(*unusable[1].field("backup"), broken.string());
  EXPECT_TRUE(unusable[1].field("why")->starts_with("constraint violated: "));
  EXPECT_EQ(records_with(capture, "library.db is damaged").size(), 1u);
  EXPECT_EQ(records_with(capture, "library.db restored from a backup").size(), 1u);

  // The damaged bytes lie aside under their stamped name; the restored version-2 file was migrated
  // with its own snapshot first.
  const auto& damaged = opened->restored->damaged;
  EXPECT_TRUE(damaged.filename().string().starts_with("library.db.damaged-"));
  EXPECT_EQ(test::read_file(damaged), random_bytes(8192));
  EXPECT_EQ(*opened->db->schema_version(), kLatestSchemaVersion);
  EXPECT_EQ(marker_of(*opened->db), "\"v2\"");
  EXPECT_FALSE(fs::exists(dir / "library.db.restore-tmp"));
  auto backups = records_with(capture, "backing up library.db before migration");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(*backups[0].field("from"), "2");
  EXPECT_TRUE(fs::exists(*backups[0].field("backup")));
}

TEST(Recovery, NoSnapshotLeavesTheDamagedFileUntouched) {
  TempDir dir;
  fs::path path = dir / "library.db";
  test::write_file(path, random_bytes(4096));
  auto opened = restore_library_db(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().reason, OpenFailureReason::Damaged);
  EXPECT_NE(opened.error().message.find("file is not a database"), std::string::npos);
  EXPECT_EQ(test::read_file(path), random_bytes(4096));
  EXPECT_FALSE(fs::exists(dir / "library.db.restore-tmp"));
}

TEST(Recovery, NewerFileIsTooNewAndUntouched) {
  TempDir dir;
  fs::path path = dir / "library.db";
  ASSERT_TRUE(open_library_db(path, MIGRATIONS));
  {
    auto c = Connection::open(path, OpenMode::ReadWrite);
    ASSERT_TRUE(c->execute_batch("PRAGMA user_version = 6"));
  }
  std::string before = test::read_file(path);
  platform::LogCapture capture;
  auto opened = restore_library_db(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().reason, OpenFailureReason::TooNew);
  EXPECT_EQ(opened.error().message, "library.db has schema version 6, but this app only understands up to 5");
  EXPECT_EQ(test::read_file(path), before);
  EXPECT_FALSE(capture.has_message("library.db is damaged"));
}

TEST(Recovery, ASnapshotWithoutAGameInstallIsRestoredLikeAnyOther) {
  // A snapshot that passes the version and integrity checks is usable, whatever it holds.
  TempDir dir;
  fs::path path = dir / "library.db";
  test::write_file(path, random_bytes(4096));
  fs::path empty = dir / ("library.db.bak-v4-" + stamp_ago(std::chrono::hours(20)));
  {
    TempDir other;
    auto db = open_library_db(other / "library.db", MIGRATIONS);
    ASSERT_TRUE(db);
    auto guard = (*db)->lock();
    ASSERT_TRUE(vacuum_into(guard->conn(), empty));
  }
  platform::LogCapture capture;
  auto opened = restore_library_db(path);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(opened->restored);
  EXPECT_EQ(opened->restored->backup, empty);
  EXPECT_TRUE(records_with(capture, "backup unusable").empty());
  EXPECT_EQ(records_with(capture, "library.db restored from a backup").size(), 1u);
  EXPECT_EQ(test::read_file(opened->restored->damaged), random_bytes(4096));
  EXPECT_FALSE(fs::exists(dir / "library.db.restore-tmp"));
}

TEST(Recovery, MoveThatFailsAfterTheFileMovedReportsTheDamage) {
  TempDir dir;
  fs::path path = dir / "library.db";
  test::write_file(path, random_bytes(4096));
  make_good_snapshot(dir / ("library.db.bak-v4-" + stamp_ago(std::chrono::hours(1))), "\"good\"");
  // The "-shm" index cannot be deleted: the move fails after the file itself has moved, and the
  // file stays where it was moved.
  fs::create_directories(dir / "library.db-shm/blocker");
  auto first = restore_library_db(path);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().reason, OpenFailureReason::Damaged);
  EXPECT_NE(first.error().message.find("the damaged file couldn't be moved aside: "), std::string::npos);
  EXPECT_FALSE(fs::exists(path));
  auto damaged = list_moved_aside_copies(path, "damaged");
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(test::read_file(damaged[0].path), random_bytes(4096));
  EXPECT_FALSE(fs::exists(dir / "library.db.restore-tmp"));
}

TEST(Recovery, ResetMovesTheLibraryAside) {
  TempDir dir;
  fs::path path = dir / "library.db";
  test::write_file(dir / "library.db-wal", "wal");
  test::write_file(dir / "library.db-shm", "shm");
  auto none = reset_library_database(path);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(dir / "library.db-wal"));
  EXPECT_FALSE(fs::exists(dir / "library.db-shm"));

  test::write_file(path, "db");
  test::write_file(dir / "library.db-wal", "wal");
  test::write_file(dir / "library.db-shm", "shm");
  platform::LogCapture capture;
  auto moved = reset_library_database(path);
  ASSERT_TRUE(moved && *moved);
  EXPECT_TRUE((*moved)->filename().string().starts_with("library.db.reset-"));
  EXPECT_EQ(test::read_file(**moved), "db");
  EXPECT_EQ(test::read_file((*moved)->string() + "-wal"), "wal");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(dir / "library.db-shm"));
  auto reset = records_with(capture, "library.db reset");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(*reset[0].field("copy"), (*moved)->string());
  // The next start creates a new, empty library.
  auto opened = restore_library_db(path);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened->db->schema_version(), kLatestSchemaVersion);
}

TEST(Recovery, IntegrityProblemsOfAHealthyFileAreEmpty) {
  TempDir dir;
  auto db = open_library_db(dir / "library.db", MIGRATIONS);
  ASSERT_TRUE(db);
  auto problems = integrity_problems(**db);
  ASSERT_TRUE(problems);
  EXPECT_TRUE(problems->empty());
}

}  // namespace
}  // namespace qv::store
