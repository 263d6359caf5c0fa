#include "qv/store/core_enums.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "qv/store/json_columns.hpp"
#include "qv/store/transfer_rows.hpp"
#include "qv/store/values.hpp"

namespace qv::store {
namespace {

using namespace std::chrono;

UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + nanoseconds(ns);
}

// One in-memory table with a single column holding `sql_value`, stepped to its row.
struct OneValue {
  explicit OneValue(const std::string& sql_value, const std::string& column = "v")
      : conn(std::move(*Connection::open(":memory:", OpenMode::ReadWriteCreate))) {
    auto s = conn.prepare("SELECT " + sql_value + " AS " + column);
    stmt = std::move(*s);
    EXPECT_TRUE(*stmt.step());
  }
  Connection conn;
  Statement stmt;
};

TEST(Timestamps, WrittenWithThreeDigitsCutNotRounded) {
  UtcTime t = at(2025, 3, 7, 9, 5, 2, 45'900'000);
  EXPECT_EQ(timestamp_to_text(t), "2025-03-07T09:05:02.045Z");
  EXPECT_EQ(timestamp_to_text(at(2025, 3, 7, 9, 5, 2, 0)), "2025-03-07T09:05:02.000Z");
  UtcTime cut = truncate_to_millis(t);
  EXPECT_EQ(*parse_rfc3339(timestamp_to_text(cut)), cut);
  UtcTime now = precise_utc_now();
  EXPECT_EQ(*parse_rfc3339(timestamp_to_text(now)), now);
}

TEST(Timestamps, ColumnReaderAcceptsRfc3339Forms) {
  struct Case {
    const char* text;
    std::optional<UtcTime> expected;
  } cases[] = {
      {"2025-03-07T09:05:02Z", at(2025, 3, 7, 9, 5, 2, 0)},
      {"2025-03-07 09:05:02.045+01:00", at(2025, 3, 7, 8, 5, 2, 45'000'000)},
      {"2025-03-07t09:05:02.045z", at(2025, 3, 7, 9, 5, 2, 45'000'000)},
      {"2025-03-07", std::nullopt},
      {"2025-03-07T09:05Z", std::nullopt},
  };
  for (const auto& c : cases) {
    OneValue v(std::string("'") + c.text + "'");
    auto t = read_timestamp_column(v.stmt, "v");
    if (c.expected) {
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(*t, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(t) << c.text;
      EXPECT_EQ(t.error().kind, DbError::Kind::Conversion) << c.text;
    }
  }
}

TEST(Enumerations, ReadExactlyTheStoredTexts) {
  OneValue never("'never'");
  EXPECT_EQ(*read_enum_column<core_types::UpdatePolicy>(never.stmt, "v"), core_types::UpdatePolicy::Never);
  EXPECT_EQ(to_text(core_types::UpdatePolicy::Never), "never");
  for (const char* bad : {"'Never'", "' auto'"}) {
    OneValue v(bad);
    auto r = read_enum_column<core_types::UpdatePolicy>(v.stmt, "v");
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().store_cause);
    EXPECT_NE(r.error().store_cause->as<StoreError::InvalidValue>(), nullptr);
    EXPECT_EQ(r.error().store_cause->as<StoreError::InvalidValue>()->column, "UpdatePolicy");
  }
  OneValue null_value("NULL");
  auto r = read_enum_column<core_types::UpdatePolicy>(null_value.stmt, "v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DbError::Kind::WrongType);
}

TEST(Enumerations, UnknownDownloadStateShowsTheInvalidValueText) {
  auto e = enum_from_text<DownloadState>("canceled");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "invalid value for `DownloadState`: \"canceled\"");
  StoreError escaped(StoreError::InvalidValue{"UpdatePolicy", "a\"b\nc\\"});
  EXPECT_EQ(escaped.message(), "invalid value for `UpdatePolicy`: \"a\\\"b\\nc\\\\\"");
  // Every control character is escaped, the C1 ones (two bytes in UTF-8) included; other text,
  // accented letters among it, is kept.
  EXPECT_EQ(quote_value(std::string("t\tz\0r\rb\x07" "d\x7f" "c1\xC2\x85" "\xC3\xA9" "\xC2\xA0", 18)),
            "\"t\\tz\\0r\\rb\\u{7}d\\u{7f}c1\\u{85}\xC3\xA9\xC2\xA0\"");
}

TEST(StoreErrors, DisplayTexts) {
  EXPECT_EQ(StoreError(StoreError::NotFound{"mod", "42"}).message(), "mod `42` not found");
  EXPECT_EQ(StoreError(StoreError::SchemaTooNew{5, 4}).message(),
            "library.db has schema version 5, but this app only understands up to 4");
  EXPECT_EQ(StoreError(StoreError::Poisoned{}).message(), "database connection lock poisoned");
  EXPECT_EQ(StoreError(StoreError::Constraint{"x"}).message(), "constraint violated: x");
  // The path is shown as text: bytes that are no UTF-8 come out as U+FFFD.
  EXPECT_EQ(StoreError(StoreError::Io{std::filesystem::path(std::string("/data/\xff/library.db")),
                                      std::make_error_code(std::errc::permission_denied)})
                .message(),
            "I/O error at /data/\xEF\xBF\xBD/library.db: Permission denied");
  EXPECT_EQ(StoreError(StoreError::Json{"categories", {"bad", 0, 0}}).message(), "JSON value for `categories` is invalid: bad");
  // The JSON error stays whole underneath, its position included.
  const StoreError placed(StoreError::Json{"theme", {"expected value", 1, 4}});
  EXPECT_EQ(placed.as<StoreError::Json>()->source, (json::Error{"expected value", 1, 4}));
  EXPECT_EQ(placed.message(), "JSON value for `theme` is invalid: expected value at line 1 column 4");
}

TEST(StoreErrors, ConstraintFailuresAreRecognisedByResultCode) {
  auto conn = Connection::open(":memory:", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (a TEXT UNIQUE)"));
  ASSERT_TRUE(conn->execute("INSERT INTO t VALUES ('x')"));
  auto dup = conn->execute("INSERT INTO t VALUES (?1)", {"x"});
  ASSERT_FALSE(dup);
  EXPECT_TRUE(store_error_from_sqlite(dup.error()).is<StoreError::Constraint>());
  auto missing = conn->execute("SELECT * FROM nowhere");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(store_error_from_sqlite(missing.error()).is<StoreError::Sqlite>());
}

// A column named by the reader is the first column of that name, however the columns before were
// read, row after row and run after run, and after the table changed under a kept statement.
TEST(Columns, ANameIsTheFirstColumnOfThatName) {
  auto conn = std::move(*Connection::open(":memory:", OpenMode::ReadWriteCreate));
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER); INSERT INTO t VALUES (1, 2, 3), (4, 5, 6)"));
  auto twice = conn.prepare("SELECT a, b, c AS A, b AS \"B\" FROM t ORDER BY a");
  ASSERT_TRUE(twice);
  for (int run = 0; run < 2; ++run) {
    for (int row = 0; row < 2; ++row) {
      ASSERT_TRUE(*twice->step());
      // In order, out of order, and each name again right after its namesake.
      for (const char* name : {"a", "b", "A", "B", "b", "a", "c", "a", "A"}) {
        auto index = twice->column_index(name);
        if (std::string_view(name) == "c") {
          EXPECT_FALSE(index);
          continue;
        }
        ASSERT_TRUE(index) << name;
        EXPECT_EQ(*index, (name[0] == 'a' || name[0] == 'A') ? 0 : 1) << name;
      }
      EXPECT_EQ(*read_int64(*twice, "A"), row == 0 ? 1 : 4);
    }
    EXPECT_FALSE(*twice->step());
    twice->reset();
  }

  auto kept = conn.prepare_cached("SELECT * FROM t");
  ASSERT_TRUE(kept);
  ASSERT_TRUE(*(*kept)->step());
  EXPECT_EQ(*(*kept)->column_index("c"), 2);
  (*kept)->reset();
  ASSERT_TRUE(conn.execute_batch("ALTER TABLE t RENAME COLUMN c TO d"));
  ASSERT_TRUE(*(*kept)->step());
  EXPECT_FALSE((*kept)->column_index("c"));
  EXPECT_EQ(*(*kept)->column_index("d"), 2);
  EXPECT_EQ(*read_int64(**kept, "d"), 3);
}

TEST(Integers, BooleansAndUnsignedValues) {
  OneValue two("2");
  EXPECT_TRUE(*read_bool(two.stmt, "v"));
  OneValue text_one("'1'");
  EXPECT_FALSE(read_bool(text_one.stmt, "v"));
  OneValue negative("-1");
  auto u = read_uint64(negative.stmt, "v");
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().kind, DbError::Kind::OutOfRange);

  auto conn = Connection::open(":memory:", OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (n INTEGER)"));
  auto big = conn->execute("INSERT INTO t VALUES (?1)", {std::uint64_t{1} << 63});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, DbError::Kind::Unrepresentable);
  EXPECT_EQ(*conn->query_int64("SELECT count(*) FROM t"), 0);
  EXPECT_TRUE(conn->execute("INSERT INTO t VALUES (?1)", {std::uint64_t{INT64_MAX}}));
}

TEST(JsonColumns, CategoriesMustBeAnArrayOfStrings) {
  OneValue trailing("'[\"ui\"]  \r\n'", "categories");
  EXPECT_EQ(*read_categories_column(trailing.stmt), std::vector<std::string>{"ui"});
  OneValue unknown("'[\"ui\",\"racing\"]'", "categories");
  EXPECT_EQ(*read_categories_column(unknown.stmt), (std::vector<std::string>{"ui", "racing"}));
  for (const char* bad : {"'[\"ui\"]x'", "'{}'", "'[1]'"}) {
    OneValue v(bad, "categories");
    auto r = read_categories_column(v.stmt);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, DbError::Kind::Conversion) << bad;
  }
  OneValue null_meta("NULL", "remote_meta_json");
  EXPECT_FALSE(*read_remote_meta_json(null_meta.stmt));
  OneValue broken_meta("'{'", "remote_meta_json");
  EXPECT_FALSE(read_remote_meta_json(broken_meta.stmt));
}

TEST(JsonColumns, WrittenCompactWithSortedKeys) {
  json::Object o;
  o.insert_or_assign("b", json::JsonValue(1));
  o.insert_or_assign("a", json::JsonValue(2));
  EXPECT_EQ(*json_value_to_column_text("x", json::JsonValue(std::move(o))), "{\"a\":2,\"b\":1}");
}

TEST(Paths, NonUnicodePathIsRefusedWithReplacementCharacters) {
  auto r = path_to_text(std::filesystem::path(std::string("/data/\xff" "a")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().as<StoreError::InvalidValue>()->column, "path");
  EXPECT_EQ(r.error().as<StoreError::InvalidValue>()->value, "/data/\xEF\xBF\xBD" "a");
}

}  // namespace
}  // namespace qv::store
