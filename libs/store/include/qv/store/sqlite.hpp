// A thin RAII layer over SQLite: a connection with a cache of prepared statements, statements with
// bound parameters (values are always bound, never spliced into the SQL text) and column readers.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/store/db_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace qv::store {

template <class T>
using DbResult = std::expected<T, DbError>;

// One parameter value. Unsigned values above 2^63 - 1 cannot be stored and fail when bound.
class Param {
 public:
  enum class Kind { Null, Integer, Real, Text, Unrepresentable };

  Param(std::nullopt_t) {}  // NOLINT
  template <std::integral T>
  Param(T v) {  // NOLINT
    if constexpr (std::is_same_v<T, bool>) {
      kind_ = Kind::Integer;
      int_ = v ? 1 : 0;
    } else if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Integer;
      int_ = static_cast<std::int64_t>(v);
    } else {
      if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(INT64_MAX)) {
        kind_ = Kind::Unrepresentable;
        uint_ = static_cast<std::uint64_t>(v);
      } else {
        kind_ = Kind::Integer;
        int_ = static_cast<std::int64_t>(v);
      }
    }
  }
  Param(double v) : kind_(Kind::Real), real_(v) {}                    // NOLINT
  Param(std::string_view v) : kind_(Kind::Text), text_(v) {}          // NOLINT
  Param(const std::string& v) : kind_(Kind::Text), text_(v) {}        // NOLINT
  Param(const char* v) : kind_(Kind::Text), text_(v) {}               // NOLINT
  template <class T>
  Param(const std::optional<T>& o) : Param(std::nullopt) {            // NOLINT
    if (o) *this = Param(*o);
  }

  Kind kind() const { return kind_; }
  std::int64_t integer() const { return int_; }
  std::uint64_t unsigned_value() const { return uint_; }
  double real() const { return real_; }
  std::string_view text() const { return text_; }

 private:
  Kind kind_ = Kind::Null;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double real_ = 0;
  std::string_view text_;
};

using Params = std::initializer_list<Param>;

// A prepared statement. Its current row is read by column index or name.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& o) noexcept
      : stmt_(std::exchange(o.stmt_, nullptr)), names_(std::move(o.names_)), next_column_(o.next_column_) {}
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds ?1, ?2, ... in order; earlier bindings are cleared first.
  DbResult<void> bind_all(Params params);
  DbResult<void> bind(int index, const Param& param);
  // Advances to the next row: true when there is one, false when done.
  DbResult<bool> step();
  // Runs the statement to its end (after binding) and returns nothing.
  DbResult<void> run(Params params);
  // Resets the statement and clears its bindings.
  void reset();

  int column_count() const;
  std::string column_name(int index) const;
  // The index of the named column (ASCII case ignored).
  DbResult<int> column_index(std::string_view name) const;
  StorageType column_type(int index) const;

  DbResult<std::string> text(int index) const;
  DbResult<std::optional<std::string>> optional_text(int index) const;
  DbResult<std::int64_t> int64(int index) const;
  DbResult<std::optional<std::int64_t>> optional_int64(int index) const;
  DbResult<std::uint64_t> uint64(int index) const;
  DbResult<bool> boolean(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  // The column names of the current run, taken once and looked up from the column after the last
  // one found: rows are read column after column, and asking SQLite for every name at every column
  // of every row took about a sixth of the time of reading the 10,000 mods of a large library.
  // Taken again at the first step of each run, where SQLite may have prepared the statement anew.
  struct ColumnName {
    std::string name;
    bool first_of_name = true;  // no column before it has the same name
  };
  mutable std::vector<ColumnName> names_;
  mutable int next_column_ = 0;
};

using Row = Statement;

class Connection;

// A statement borrowed from the connection's cache; goes back (reset) when it is dropped.
class CachedStatement {
 public:
  CachedStatement(Connection* owner, std::string sql, Statement stmt)
      : owner_(owner), sql_(std::move(sql)), stmt_(std::move(stmt)) {}
  CachedStatement(CachedStatement&&) noexcept = default;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();
  Statement& operator*() { return stmt_; }
  Statement* operator->() { return &stmt_; }

 private:
  Connection* owner_;
  std::string sql_;
  Statement stmt_;
};

enum class OpenMode { ReadWriteCreate, ReadWrite };

class Connection {
 public:
  static constexpr std::size_t kStatementCacheSize = 16;

  static DbResult<Connection> open(const std::filesystem::path& path, OpenMode mode);

  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  void set_busy_timeout(int milliseconds);
  // Runs several statements without parameters (scripts, BEGIN/COMMIT, pragmas without rows).
  DbResult<void> execute_batch(std::string_view sql);
  DbResult<Statement> prepare(std::string_view sql);
  DbResult<CachedStatement> prepare_cached(std::string_view sql);
  // Prepares, binds and runs one statement; returns the number of rows it changed.
  DbResult<std::int64_t> execute(std::string_view sql, Params params = {});
  // Reads the first column of the first row as a signed integer (a missing row is NoRow).
  DbResult<std::int64_t> query_int64(std::string_view sql, Params params = {});
  // Reads the first column of the first row as text.
  DbResult<std::string> query_text(std::string_view sql, Params params = {});

  std::int64_t changes() const;
  std::int64_t total_changes() const;
  bool is_autocommit() const;
  sqlite3* handle() const { return db_; }

 private:
  friend class CachedStatement;
  explicit Connection(sqlite3* db) : db_(db) {}
  void give_back(std::string sql, Statement stmt);
  // Prepares, binds and steps to the first row, which must have a column.
  DbResult<Statement> first_row(std::string_view sql, Params params);
  void close();

  sqlite3* db_ = nullptr;
  std::list<std::pair<std::string, Statement>> cache_;  // most recently used first
};

}  // namespace qv::store
