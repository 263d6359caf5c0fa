#include "qv/store/sqlite.hpp"

#include <sqlite3.h>

#include "qv/platform/unicode.hpp"
#include "qv/platform/ascii.hpp"

namespace qv::store {

namespace {

DbError error_of(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  // sqlite3_errmsg only describes the last failure of the connection; fall back to the code's text.
  std::string text = msg ? msg : sqlite3_errstr(rc);
  if (db && sqlite3_extended_errcode(db) != rc && (sqlite3_extended_errcode(db) & 0xff) != (rc & 0xff)) {
    text = sqlite3_errstr(rc);
  }
  return DbError::sqlite(rc, std::move(text));
}

}  // namespace

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(o.stmt_, nullptr);
    names_ = std::move(o.names_);
    next_column_ = o.next_column_;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

DbResult<void> Statement::bind(int index, const Param& p) {
  int rc = SQLITE_OK;
  switch (p.kind()) {
    case Param::Kind::Null: rc = sqlite3_bind_null(stmt_, index); break;
    case Param::Kind::Integer: rc = sqlite3_bind_int64(stmt_, index, p.integer()); break;
    case Param::Kind::Real: rc = sqlite3_bind_double(stmt_, index, p.real()); break;
    case Param::Kind::Text:
      rc = sqlite3_bind_text64(stmt_, index, p.text().data(), p.text().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case Param::Kind::Unrepresentable: return std::unexpected(DbError::unrepresentable(p.unsigned_value()));
  }
  if (rc != SQLITE_OK) return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  return {};
}

DbResult<void> Statement::bind_all(Params params) {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  int i = 1;
  for (const auto& p : params) {
    if (auto r = bind(i++, p); !r) return r;
  }
  return {};
}

DbResult<bool> Statement::step() {
  if (!sqlite3_stmt_busy(stmt_)) names_.clear();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  auto err = error_of(sqlite3_db_handle(stmt_), rc);
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(err));
}

DbResult<void> Statement::run(Params params) {
  if (auto r = bind_all(params); !r) return r;
  while (true) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
  }
  sqlite3_reset(stmt_);
  return {};
}

void Statement::reset() {
  names_.clear();
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* n = sqlite3_column_name(stmt_, index);
  return n ? n : "";
}

DbResult<int> Statement::column_index(std::string_view name) const {
  const int n = column_count();
  if (names_.size() != static_cast<std::size_t>(n)) {
    names_.clear();
    names_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      ColumnName column{column_name(i), true};
      for (const auto& before : names_) {
        if (platform::ascii_iequal(before.name, column.name)) column.first_of_name = false;
      }
      names_.push_back(std::move(column));
    }
    next_column_ = 0;
  }
  auto named = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (platform::ascii_iequal(names_[static_cast<std::size_t>(i)].name, name)) return i;
    }
    return -1;
  };
  // The first column of that name, as a walk from the first column finds it: one found from the
  // last one on that has no namesake before it is that column.
  int found = named(next_column_, n);
  if (found < 0 || !names_[static_cast<std::size_t>(found)].first_of_name) found = named(0, n);
  if (found < 0) return std::unexpected(DbError::invalid_column_name(std::string(name)));
  next_column_ = found + 1;
  return found;
}

StorageType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return StorageType::Integer;
    case SQLITE_FLOAT: return StorageType::Real;
    case SQLITE_TEXT: return StorageType::Text;
    case SQLITE_BLOB: return StorageType::Blob;
    default: return StorageType::Null;
  }
}

DbResult<std::optional<std::string>> Statement::optional_text(int index) const {
  if (index < 0 || index >= column_count()) return std::unexpected(DbError::invalid_column_index(index));
  auto type = column_type(index);
  if (type == StorageType::Null) return std::optional<std::string>{};
  if (type != StorageType::Text) return std::unexpected(DbError::wrong_type(index, column_name(index), type));
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int len = sqlite3_column_bytes(stmt_, index);
  std::string s(p ? p : "", static_cast<std::size_t>(len));
  if (!qv::platform::is_valid_utf8(s)) return std::unexpected(DbError::invalid_utf8(index));
  return std::optional<std::string>(std::move(s));
}

DbResult<std::string> Statement::text(int index) const {
  auto r = optional_text(index);
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::unexpected(DbError::wrong_type(index, column_name(index), StorageType::Null));
  return std::move(**r);
}

DbResult<std::optional<std::int64_t>> Statement::optional_int64(int index) const {
  if (index < 0 || index >= column_count()) return std::unexpected(DbError::invalid_column_index(index));
  auto type = column_type(index);
  if (type == StorageType::Null) return std::optional<std::int64_t>{};
  if (type != StorageType::Integer) return std::unexpected(DbError::wrong_type(index, column_name(index), type));
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

DbResult<std::int64_t> Statement::int64(int index) const {
  auto r = optional_int64(index);
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::unexpected(DbError::wrong_type(index, column_name(index), StorageType::Null));
  return **r;
}

DbResult<std::uint64_t> Statement::uint64(int index) const {
  auto r = int64(index);
  if (!r) return std::unexpected(r.error());
  if (*r < 0) return std::unexpected(DbError::out_of_range(index, *r));
  return static_cast<std::uint64_t>(*r);
}

DbResult<bool> Statement::boolean(int index) const {
  auto r = int64(index);
  if (!r) return std::unexpected(r.error());
  return *r != 0;
}

CachedStatement::~CachedStatement() {
  if (owner_ && stmt_.handle()) owner_->give_back(std::move(sql_), std::move(stmt_));
}

DbResult<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  // A file name is always a path, never a "file:" URI (so no SQLITE_OPEN_URI): a data folder whose
  // name reads as a URI would otherwise have its query decide how the library opens ("mode=memory"
  // loses every change, "nolock" and "immutable" let two writers damage it). The program opens
  // files only. SQLite may be built to read URIs anyway (Debian's is), so the name handed over is
  // the absolute path, which never begins with "file:" (SQLite's own ":memory:" stays as it is).
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (mode == OpenMode::ReadWriteCreate) flags |= SQLITE_OPEN_CREATE;
  std::error_code ec;
  std::filesystem::path absolute = path == ":memory:" ? path : std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(absolute.string().c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbError err = error_of(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

DbResult<void> Connection::execute_batch(std::string_view sql) {
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    int ext = sqlite3_extended_errcode(db_);
    if ((ext & 0xff) != (rc & 0xff)) ext = rc;
    std::string m = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return std::unexpected(DbError::sqlite(ext, std::move(m)));
  }
  return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error_of(db_, rc));
  }
  return Statement(stmt);
}

DbResult<CachedStatement> Connection::prepare_cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      Statement s = std::move(it->second);
      cache_.erase(it);
      return CachedStatement(this, std::string(sql), std::move(s));
    }
  }
  auto s = prepare(sql);
  if (!s) return std::unexpected(s.error());
  return CachedStatement(this, std::string(sql), std::move(*s));
}

void Connection::give_back(std::string sql, Statement stmt) {
  if (!db_) return;
  stmt.reset();
  cache_.emplace_front(std::move(sql), std::move(stmt));
  while (cache_.size() > kStatementCacheSize) cache_.pop_back();
}

DbResult<std::int64_t> Connection::execute(std::string_view sql, Params params) {
  auto s = prepare(sql);
  if (!s) return std::unexpected(s.error());
  if (auto r = s->run(params); !r) return std::unexpected(r.error());
  return changes();
}

DbResult<Statement> Connection::first_row(std::string_view sql, Params params) {
  auto s = prepare(sql);
  if (!s) return std::unexpected(s.error());
  if (auto r = s->bind_all(params); !r) return std::unexpected(r.error());
  auto row = s->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError::no_row());
  if (s->column_count() < 1) return std::unexpected(DbError::invalid_column_index(0));
  return std::move(*s);
}

DbResult<std::int64_t> Connection::query_int64(std::string_view sql, Params params) {
  auto s = first_row(sql, params);
  if (!s) return std::unexpected(s.error());
  return s->int64(0);
}

DbResult<std::string> Connection::query_text(std::string_view sql, Params params) {
  auto s = first_row(sql, params);
  if (!s) return std::unexpected(s.error());
  return s->text(0);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(db_); }
bool Connection::is_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

}  // namespace qv::store
