#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "qv/platform/log.hpp"
#include "qv/store/moved_aside.hpp"
#include "qv/store/values.hpp"
#include "temp_dir.hpp"

namespace qv::store {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

MovedAsideCopy entry(std::string name) { return {fs::file_time_type{}, fs::path("/data") / name}; }

TEST(MainCopies, WalEntriesAreNeitherCountedNorHandedOut) {
  // Newest first: A, A-wal, B, C-wal, C.
  MainCopies copies({entry("A"), entry("A-wal"), entry("B"), entry("C-wal"), entry("C")});
  EXPECT_EQ(copies.skip(2), 0u);
  auto next = copies.next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path.filename(), "C");
  EXPECT_FALSE(copies.next());
  EXPECT_FALSE(copies.next());

  // Only "-wal" is passed over, exactly and case-sensitively: "-shm", "-WAL" and short names count.
  struct Case {
    std::vector<std::string> names;
    std::size_t left_after_skip;
    std::optional<std::string> next;
  };
  for (const Case& c : std::vector<Case>{
           {{"A", "A-wal"}, 1, std::nullopt},
           {{"A", "A-shm", "A-wal"}, 0, std::nullopt},
           {{"A-shm", "A", "B"}, 0, "B"},
           {{"A", "A-WAL", "B"}, 0, "B"},
           {{"A-wal", "B-wal"}, 2, std::nullopt},
       }) {
    std::vector<MovedAsideCopy> entries;
    for (const auto& n : c.names) entries.push_back(entry(n));
    MainCopies copies(std::move(entries));
    EXPECT_EQ(copies.skip(2), c.left_after_skip) << c.names.front();
    auto got = copies.next();
    EXPECT_EQ(got ? std::optional<std::string>(got->path.filename().string()) : std::nullopt, c.next)
        << c.names.front();
    EXPECT_FALSE(copies.next());
  }
  EXPECT_TRUE(is_main_copy("wal"));
  EXPECT_TRUE(is_main_copy("x-shm"));
  EXPECT_FALSE(is_main_copy("/data/library.db.damaged-20270101T000000000Z-wal"));
}

class MovedAside : public ::testing::Test {
 protected:
  void TearDown() override { testing::set_rename_hook(nullptr); }

  fs::path copy_at(std::chrono::hours age, std::string_view reason = "damaged") {
    fs::path p = dir / ("library.db." + std::string(reason) + "-" + copy_stamp(precise_utc_now() - age));
    test::write_file(p, "copy");
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
    return p;
  }

  TempDir dir;
  fs::path db = dir / "library.db";
};

TEST_F(MovedAside, KeepsTheTwoNewestCopiesWithTheirSideFiles) {
  fs::path c = copy_at(std::chrono::hours(3));
  fs::path b = copy_at(std::chrono::hours(2));
  fs::path a = copy_at(std::chrono::hours(1));
  // Side files keep their copy's modification time, as a moved log does.
  for (const auto& [copy, suffix] : {std::pair{c, "-wal"}, std::pair{c, "-shm"}, std::pair{a, "-wal"}}) {
    fs::path side(copy.string() + suffix);
    test::write_file(side, "side");
    fs::last_write_time(side, fs::last_write_time(copy));
  }
  fs::path notes = dir / "library.db.damaged-notes.txt";
  test::write_file(notes, "the user's own notes");
  fs::last_write_time(notes, fs::file_time_type::clock::now() - std::chrono::minutes(150));
  fs::path reset = copy_at(std::chrono::hours(9), "reset");
  fs::path orphan_wal = dir / ("library.db.damaged-" + copy_stamp(precise_utc_now() - std::chrono::hours(8)) + "-wal");
  test::write_file(orphan_wal, "w");

  test::write_file(db, "current");
  // The file just moved keeps its old modification time: it sorts below every other copy.
  fs::last_write_time(db, fs::file_time_type::clock::now() - std::chrono::hours(100));
  auto moved = move_database_aside(db, "damaged");
  ASSERT_TRUE(moved) << moved.error().message();

  EXPECT_EQ(test::read_file(*moved), "current");  // never the copy just made
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(a.string() + "-wal"));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_FALSE(fs::exists(c));
  EXPECT_FALSE(fs::exists(c.string() + "-wal"));
  EXPECT_FALSE(fs::exists(c.string() + "-shm"));
  EXPECT_FALSE(fs::exists(notes));      // named like a copy, it counts as one
  EXPECT_TRUE(fs::exists(reset));       // another reason
  EXPECT_TRUE(fs::exists(orphan_wal));  // a side file is never removed by itself
}

TEST_F(MovedAside, AShmEntryCountsAsACopy) {
  // Newest first after the move: the copy just made, a stray "-shm" of copy A, copy A. The "-shm"
  // entry is the second copy kept, so A goes (with its side files).
  fs::path a = copy_at(std::chrono::hours(2));
  test::write_file(a.string() + "-wal", "a");
  fs::path a_shm(a.string() + "-shm");
  test::write_file(a_shm, "s");
  fs::last_write_time(a_shm, fs::file_time_type::clock::now() - std::chrono::hours(1));
  test::write_file(db, "current");
  auto moved = move_database_aside(db, "damaged");
  ASSERT_TRUE(moved);
  EXPECT_TRUE(fs::exists(*moved));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(a.string() + "-wal"));
  EXPECT_FALSE(fs::exists(a_shm));
}

TEST_F(MovedAside, ListIsNewestFirstByFileTimeThenByGreaterName) {
  const auto now = fs::file_time_type::clock::now();
  const auto at = [&](const std::string& name, std::chrono::hours age) {
    fs::path p = dir / name;
    test::write_file(p, name);
    fs::last_write_time(p, now - age);
    return p;
  };
  // The stamps in the names say the opposite of the file times; the file times decide, and two
  // entries of one time come greater name first.
  fs::path oldest_name = at("library.db.damaged-20200101T000000000Z", std::chrono::hours(1));
  fs::path tie_low = at("library.db.damaged-20260101T000000000Z", std::chrono::hours(5));
  fs::path tie_high = at("library.db.damaged-20260102T000000000Z", std::chrono::hours(5));
  fs::path tie_high_wal = at("library.db.damaged-20260102T000000000Z-wal", std::chrono::hours(9));
  at("library.db.reset-20260103T000000000Z", std::chrono::hours(0));  // another reason
  at("library.db.damaged", std::chrono::hours(0));                     // no hyphen after the reason
  at("other.db.damaged-20260103T000000000Z", std::chrono::hours(0));   // another database

  std::vector<fs::path> listed;
  for (const auto& copy : list_moved_aside_copies(db, "damaged")) listed.push_back(copy.path);
  EXPECT_EQ(listed, (std::vector<fs::path>{oldest_name, tie_high, tie_low, tie_high_wal}));

  // A bare file name lists the current folder; a bare root lists nothing.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const auto here = list_moved_aside_copies("library.db", "damaged");
  fs::current_path(before);
  ASSERT_EQ(here.size(), 4u);
  EXPECT_EQ(here.front().path.filename(), oldest_name.filename());
  EXPECT_EQ(here.front().path.parent_path(), fs::path("."));
  EXPECT_TRUE(list_moved_aside_copies("/", "damaged").empty());
}

TEST_F(MovedAside, LogThatCannotBeMovedIsDeleted) {
  test::write_file(db, "current");
  test::write_file(db.string() + "-wal", "committed transactions");
  testing::set_rename_hook([](const fs::path& from, const fs::path& to) -> std::error_code {
    if (from.string().ends_with("-wal")) return std::make_error_code(std::errc::device_or_resource_busy);
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  });
  platform::LogCapture capture;
  auto moved = move_database_aside(db, "damaged");
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(test::read_file(*moved), "current");
  EXPECT_FALSE(fs::exists(moved->string() + "-wal"));
  EXPECT_FALSE(fs::exists(db.string() + "-wal"));
  EXPECT_TRUE(capture.has_message("could not move the WAL aside; deleting it"));
}

TEST_F(MovedAside, FailureBeforeTheMoveChangesNothing) {
  auto moved = move_database_aside(db, "damaged");  // no file
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace qv::store
