#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/schema.hpp"
#include "player_library.hpp"
#include "temp_dir.hpp"

namespace qv::store {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A file at the given schema version, built with the first `version` steps.
void make_file_at_version(const fs::path& path, std::int64_t version) {
  auto conn = Connection::open(path, OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn);
  for (const auto& step : MIGRATIONS) {
    if (step.version > version) break;
    ASSERT_TRUE(conn->execute_batch(step.sql));
  }
  ASSERT_TRUE(conn->execute_batch("PRAGMA user_version = " + std::to_string(version)));
}

std::vector<std::string> messages(const platform::LogCapture& capture, std::string_view message) {
  std::vector<std::string> out;
  for (const auto& r : capture.records()) {
    if (r.message == message) out.push_back(r.field("version") ? *r.field("version") : "");
  }
  return out;
}

std::string snapshot_name(std::int64_t version, std::string_view stamp) {
  return "library.db.bak-v" + std::to_string(version) + "-" + std::string(stamp);
}

TEST(OpenLibraryDb, NewFileGetsEveryStepAndNoSnapshot) {
  TempDir dir;
  fs::path path = dir / "data/sub/library.db";
  platform::LogCapture capture;
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(messages(capture, "applied library.db migration"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_TRUE(list_snapshots(path).empty());
  EXPECT_EQ(*(*db)->schema_version(), 5);
  EXPECT_FALSE(capture.has_message("backing up library.db before migration"));
}

TEST(OpenLibraryDb, CurrentFileIsLeftAlone) {
  TempDir dir;
  fs::path path = dir / "library.db";
  ASSERT_TRUE(open_library_db(path, MIGRATIONS));
  platform::LogCapture capture;
  ASSERT_TRUE(open_library_db(path, MIGRATIONS));
  EXPECT_TRUE(messages(capture, "applied library.db migration").empty());
  EXPECT_TRUE(list_snapshots(path).empty());
}

TEST(OpenLibraryDb, VersionTwoFileIsSnapshottedThenMigrated) {
  TempDir dir;
  fs::path path = dir / "library.db";
  make_file_at_version(path, 2);
  platform::LogCapture capture;
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db) << db.error().message();
  auto snapshots = list_snapshots(path);
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_TRUE(snapshots[0].path.filename().string().starts_with("library.db.bak-v2-"));
  EXPECT_EQ(messages(capture, "applied library.db migration"), (std::vector<std::string>{"3", "4", "5"}));
  // The snapshot is the version-2 file.
  auto copy = Connection::open(snapshots[0].path, OpenMode::ReadWrite);
  EXPECT_EQ(*copy->query_int64("PRAGMA user_version"), 2);
  auto guard = (*db)->lock();
  EXPECT_TRUE(guard->conn().execute("SELECT launch_json FROM game_install"));
  EXPECT_TRUE(guard->conn().execute("SELECT role FROM upload"));
}

// Letter case tells two game folders apart: a library of the last version that knew them
// case-insensitively keeps its install and takes a second one spelled in other letters; the same
// root twice is still refused.
TEST(OpenLibraryDb, VersionFourFileTellsRootsApartByLetterCase) {
  TempDir dir;
  fs::path path = dir / "library.db";
  make_file_at_version(path, 4);
  {
    auto conn = Connection::open(path, OpenMode::ReadWrite);
    test::add_install_row(*conn);
  }
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db) << db.error().message();
  auto guard = (*db)->lock();
  const auto insert = [&](std::string_view id, std::string_view root) {
    return guard->conn().execute(
        "INSERT INTO game_install (id, store, root, staging_root, added_at, updated_at) "
        "VALUES (?1, 'manual', ?2, '/staging2', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')",
        {std::string(id), std::string(root)});
  };
  EXPECT_TRUE(insert("i2", "/games/GTA6"));
  EXPECT_FALSE(insert("i3", "/games/gta6"));
  EXPECT_EQ(*guard->conn().query_int64("SELECT count(*) FROM game_install"), 2);
}

TEST(OpenLibraryDb, NewerFileIsRefusedAndStaysByteIdentical) {
  TempDir dir;
  fs::path path = dir / "library.db";
  make_file_at_version(path, 5);
  {
    auto conn = Connection::open(path, OpenMode::ReadWrite);
    ASSERT_TRUE(conn->execute_batch("PRAGMA user_version = 6"));
  }
  std::string before = test::read_file(path);
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_FALSE(db);
  ASSERT_TRUE(db.error().is<StoreError::SchemaTooNew>());
  EXPECT_EQ(db.error().message(), "library.db has schema version 6, but this app only understands up to 5");
  EXPECT_EQ(test::read_file(path), before);
  EXPECT_TRUE(list_snapshots(path).empty());
}

TEST(OpenLibraryDb, FailingStepKeepsEarlierStepsAndTheSnapshot) {
  TempDir dir;
  fs::path path = dir / "library.db";
  make_file_at_version(path, 2);
  std::vector<SchemaMigration> steps(MIGRATIONS.begin(), MIGRATIONS.end());
  steps[2].sql = "ALTER TABLE game_install ADD COLUMN launch_json TEXT; CREATE TABLE broken (;";
  auto db = open_library_db(path, steps);
  ASSERT_FALSE(db);
  auto* m = db.error().as<StoreError::Migration>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->version, 3);
  EXPECT_TRUE(db.error().message().starts_with("migration to schema version 3 failed: "));
  auto conn = Connection::open(path, OpenMode::ReadWrite);
  EXPECT_EQ(*conn->query_int64("PRAGMA user_version"), 2);
  EXPECT_FALSE(conn->execute("SELECT launch_json FROM game_install"));  // rolled back
  EXPECT_EQ(list_snapshots(path).size(), 1u);
}

// A snapshot file dated `age` ago by its file time; its name carries another time on purpose.
fs::path old_snapshot(const fs::path& dir, std::chrono::hours age, std::string_view stamp = "20200101T000000000Z") {
  fs::path file = dir / snapshot_name(4, stamp);
  test::write_file(file, "x");
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
  return file;
}

// A name that reads as a URI is a file like any other: its query decides nothing.
TEST(Opening, ANameThatReadsAsAUriIsAFileInTheCurrentFolder) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const fs::path name = "file:library.db?mode=memory";
  {
    auto db = open_library_db(name, MIGRATIONS);
    ASSERT_TRUE(db) << db.error().message();
    test::add_install_row(**db);
    auto snapshot = write_library_snapshot(**db, std::chrono::seconds(0));
    ASSERT_TRUE(snapshot && *snapshot) << (snapshot ? "" : snapshot.error().message());
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_regular_file(dir / name.string()));
  auto again = open_library_db(dir / name.string(), MIGRATIONS);
  ASSERT_TRUE(again);
  auto guard = (*again)->lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(guard->conn().query_int64("SELECT count(*) FROM game_install").value(), 1);
  EXPECT_EQ(list_snapshots(dir / name.string()).size(), 1u);
}

TEST(Snapshots, AgeByFileTimeDecidesWhetherOneIsWritten) {
  TempDir dir;
  fs::path path = dir / "library.db";
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db);
  test::add_install_row(**db);
  struct Case {
    std::chrono::hours age;
    bool written;
  } cases[] = {{std::chrono::hours(23), false}, {std::chrono::hours(25), true}, {std::chrono::hours(-2), false}};
  for (const auto& c : cases) {
    for (auto& s : list_snapshots(path)) fs::remove(s.path);
    old_snapshot(dir.path(), c.age);
    auto written = write_library_snapshot(**db, std::chrono::seconds(86400));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->has_value(), c.written) << c.age.count();
  }
}

// An empty library is copied like any other: what decides is the age of the newest snapshot.
TEST(Snapshots, ALibraryWithoutAGameInstallIsSnapshottedOncePerDayLikeAnyOther) {
  TempDir dir;
  fs::path path = dir / "library.db";
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db);
  platform::LogCapture log;
  auto written = write_library_snapshot(**db, std::chrono::seconds(86400));
  ASSERT_TRUE(written && *written) << (written ? "skipped" : written.error().message());
  auto listed = list_snapshots(path);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, **written);
  auto copy = Connection::open(**written, OpenMode::ReadWrite);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->query_int64("PRAGMA user_version").value(), MIGRATIONS.back().version);
  EXPECT_EQ(copy->query_int64("SELECT count(*) FROM game_install").value(), 0);
  int records = 0;
  for (const auto& r : log.records()) {
    if (r.message != "library.db snapshot written") continue;
    ++records;
    ASSERT_NE(r.field("backup"), nullptr);
  }
  EXPECT_EQ(records, 1);
  auto again = write_library_snapshot(**db, std::chrono::seconds(86400));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
  EXPECT_EQ(list_snapshots(path).size(), 1u);
}

// The copy does not wait for the library's connection: a transaction holding it, with rows not
// yet committed, neither holds the snapshot up nor ends up in it.
TEST(Snapshots, ACopyIsWrittenWhileTheLibrarysConnectionIsHeldAndHoldsWhatWasCommitted) {
  TempDir dir;
  fs::path path = dir / "library.db";
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db);
  test::add_install_row(**db);
  std::promise<void> holding;
  std::promise<void> copied;
  std::thread holder([&] {
    auto guard = (*db)->lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->conn().execute_batch("BEGIN IMMEDIATE"));
    ASSERT_TRUE(guard->conn().execute(
        "INSERT INTO setting (key, value_json) VALUES ('not.committed', '1')"));
    holding.set_value();
    copied.get_future().wait_for(std::chrono::seconds(20));
    ASSERT_TRUE(guard->conn().execute_batch("COMMIT"));
  });
  holding.get_future().wait();
  auto written = std::async(std::launch::async, [&] { return write_library_snapshot(**db, std::chrono::seconds(0)); });
  const bool in_time = written.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  copied.set_value();
  holder.join();
  ASSERT_TRUE(in_time) << "the snapshot waited for the library's connection";
  auto snapshot = written.get();
  ASSERT_TRUE(snapshot && *snapshot);
  auto copy = Connection::open(**snapshot, OpenMode::ReadWrite);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->query_int64("SELECT count(*) FROM game_install").value(), 1);
  EXPECT_EQ(copy->query_int64("SELECT count(*) FROM setting WHERE key = 'not.committed'").value(), 0);
}

TEST(Snapshots, PruningFollowsTheFileTime) {
  TempDir dir;
  fs::path path = dir / "library.db";
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db);
  test::add_install_row(**db);
  // File times decide, names do not: the file named as the newest is the oldest, and a copy whose
  // name does not parse as a stamp is a snapshot like any other.
  fs::path oldest = old_snapshot(dir.path(), std::chrono::hours(24 * 5), "29991231T000000000Z");
  fs::path unnamed = old_snapshot(dir.path(), std::chrono::hours(24 * 4), "copied-by-hand");
  fs::path third = old_snapshot(dir.path(), std::chrono::hours(24 * 3), "20200101T000000000Z");
  fs::path second = old_snapshot(dir.path(), std::chrono::hours(24 * 2), "20100101T000000000Z");
  test::write_file(dir / "library.db.bak-native-v1-20250314T093015.123456789", "native");
  test::write_file(dir / "library.db.damaged-20200101T000000000Z", "damaged");

  auto written = write_library_snapshot(**db, std::chrono::seconds(86400));
  ASSERT_TRUE(written && *written);
  EXPECT_TRUE(fs::exists(**written));
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(unnamed));
  EXPECT_TRUE(fs::exists(third));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_TRUE(fs::exists(dir / "library.db.bak-native-v1-20250314T093015.123456789"));
  EXPECT_TRUE(fs::exists(dir / "library.db.damaged-20200101T000000000Z"));
  auto left = list_snapshots(path);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].path, **written);
  EXPECT_EQ(left[1].path, second);
  EXPECT_EQ(left[2].path, third);
}

// The copy made before a migration stays even when three older snapshots carry later file times
// (a clock set back): the oldest by file time goes instead.
TEST(Snapshots, TheCopyBeforeAMigrationStaysBesideLaterDatedOnes) {
  TempDir dir;
  fs::path path = dir / "library.db";
  make_file_at_version(path, 2);
  fs::path first = old_snapshot(dir.path(), -std::chrono::hours(24), "20300101T000000000Z");
  fs::path second = old_snapshot(dir.path(), -std::chrono::hours(48), "20300102T000000000Z");
  fs::path third = old_snapshot(dir.path(), -std::chrono::hours(72), "20300103T000000000Z");
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db) << db.error().message();
  auto left = list_snapshots(path);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].path, third);
  EXPECT_EQ(left[1].path, second);
  EXPECT_TRUE(left[2].path.filename().string().starts_with("library.db.bak-v2-")) << left[2].path;
  EXPECT_FALSE(fs::exists(first));
}

TEST(Snapshots, NonUnicodeTargetIsRefused) {
  TempDir dir;
  auto db = open_library_db(dir / "library.db", MIGRATIONS);
  ASSERT_TRUE(db);
  // The refusal names the target as given, also a relative one.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  for (const fs::path& target : {dir.path() / std::string("bad-\xff.db"), fs::path(std::string("bad-\xff.db"))}) {
    auto r = (*db)->vacuum_into(target);
    ASSERT_FALSE(r) << target;
    auto* iv = r.error().as<StoreError::InvalidValue>();
    ASSERT_NE(iv, nullptr);
    EXPECT_EQ(iv->column, "path");
    EXPECT_EQ(iv->value, qv::platform::utf8_lossy(target.native()));
    EXPECT_NE(iv->value.find("\xEF\xBF\xBD"), std::string::npos);
  }
  fs::current_path(before);
}

TEST(ChangeToken, MovesOnChangesFromThisAndOtherConnections) {
  TempDir dir;
  fs::path path = dir / "library.db";
  auto db = open_library_db(path, MIGRATIONS);
  ASSERT_TRUE(db);
  auto t1 = *(*db)->data_version();
  EXPECT_EQ(*(*db)->data_version(), t1);
  {
    auto guard = (*db)->lock();
    ASSERT_TRUE(guard->conn().execute("INSERT INTO setting (key, value_json) VALUES ('a', '1')"));
  }
  auto t2 = *(*db)->data_version();
  EXPECT_GT(t2, t1);
  EXPECT_EQ(*(*db)->data_version(), t2);
  {
    auto other = Connection::open(path, OpenMode::ReadWrite);
    ASSERT_TRUE(other->execute("INSERT INTO setting (key, value_json) VALUES ('b', '2')"));
  }
  EXPECT_GT(*(*db)->data_version(), t2);
  // Rows counted as unwatched leave the token alone.
  auto t3 = *(*db)->data_version();
  {
    auto guard = (*db)->lock();
    ASSERT_TRUE(guard->conn().execute("INSERT INTO setting (key, value_json) VALUES ('c', '3')"));
    (*db)->unwatched_changes() += 1;
  }
  EXPECT_EQ(*(*db)->data_version(), t3);
}

TEST(ChangeToken, CheckpointRunsOnAnOpenLibrary) {
  TempDir dir;
  auto db = open_library_db(dir / "library.db", MIGRATIONS);
  ASSERT_TRUE(db);
  EXPECT_TRUE(checkpoint_wal(**db));
}

}  // namespace
}  // namespace qv::store
