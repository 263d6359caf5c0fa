#include "qv/store/store_error.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "qv/platform/quoted_text.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::store {

const char* storage_type_text(StorageType type) {
  switch (type) {
    case StorageType::Null: return "Null";
    case StorageType::Integer: return "Integer";
    case StorageType::Real: return "Real";
    case StorageType::Text: return "Text";
    case StorageType::Blob: return "Blob";
  }
  return "Null";
}

DbError DbError::sqlite(int extended, std::string msg) {
  DbError e;
  e.kind = Kind::Sqlite;
  e.extended_code = extended;
  e.primary_code = extended & 0xff;
  e.message = std::move(msg);
  return e;
}

DbError DbError::conversion(std::int64_t index, StorageType storage, std::string cause_text,
                            std::shared_ptr<const StoreError> store_cause) {
  DbError e;
  e.kind = Kind::Conversion;
  e.index = index;
  e.storage = storage;
  e.message = std::move(cause_text);
  e.store_cause = std::move(store_cause);
  return e;
}

DbError DbError::wrong_type(std::int64_t index, std::string column, StorageType storage) {
  DbError e;
  e.kind = Kind::WrongType;
  e.index = index;
  e.column = std::move(column);
  e.storage = storage;
  return e;
}

DbError DbError::out_of_range(std::int64_t index, std::int64_t value) {
  DbError e;
  e.kind = Kind::OutOfRange;
  e.index = index;
  e.value = value;
  return e;
}

DbError DbError::invalid_utf8(std::int64_t index) {
  DbError e;
  e.kind = Kind::InvalidUtf8;
  e.index = index;
  return e;
}

DbError DbError::unrepresentable(std::uint64_t value) {
  DbError e;
  e.kind = Kind::Unrepresentable;
  e.message = std::to_string(value);
  return e;
}

DbError DbError::invalid_column_index(std::int64_t index) {
  DbError e;
  e.kind = Kind::InvalidColumnIndex;
  e.index = index;
  return e;
}

DbError DbError::invalid_column_name(std::string name) {
  DbError e;
  e.kind = Kind::InvalidColumnName;
  e.column = std::move(name);
  return e;
}

DbError DbError::no_row() {
  DbError e;
  e.kind = Kind::NoRow;
  return e;
}

std::string DbError::text() const {
  switch (kind) {
    case Kind::Sqlite:
      if (!message.empty()) return message;
      return sqlite3_errstr(extended_code);
    case Kind::Conversion:
      if (index == kNoIndex) {
        return fmt::format("conversion error from type {}: {}", storage_type_text(storage), message);
      }
      return fmt::format("conversion error from type {} at index {}: {}", storage_type_text(storage),
                         index, message);
    case Kind::WrongType:
      return fmt::format("invalid column type {} at index {}, name {}", storage_type_text(storage),
                         index, column);
    case Kind::OutOfRange:
      return fmt::format("integer {} out of range at index {}", value, index);
    case Kind::InvalidUtf8:
      return fmt::format("text at index {} is not valid UTF-8", index);
    case Kind::Unrepresentable:
      return fmt::format("integer {} is too large to store as a signed 64-bit value", message);
    case Kind::InvalidColumnIndex:
      return fmt::format("invalid column index {}", index);
    case Kind::InvalidColumnName:
      return fmt::format("invalid column name {}", column);
    case Kind::NoRow:
      return "query returned no rows";
  }
  return "database error";
}

std::string quote_value(std::string_view text) { return platform::quoted_text(text); }

std::string StoreError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Sqlite>) {
          return "database error: " + e.error.text();
        } else if constexpr (std::is_same_v<T, Json>) {
          return fmt::format("JSON value for `{}` is invalid: {}", e.column, e.source.to_string());
        } else if constexpr (std::is_same_v<T, SchemaTooNew>) {
          return fmt::format("library.db has schema version {}, but this app only understands up to {}",
                             e.found, e.supported);
        } else if constexpr (std::is_same_v<T, Migration>) {
          return fmt::format("migration to schema version {} failed: {}", e.version, e.source.text());
        } else if constexpr (std::is_same_v<T, NotFound>) {
          return fmt::format("{} `{}` not found", e.what, e.id);
        } else if constexpr (std::is_same_v<T, Constraint>) {
          return "constraint violated: " + e.message;
        } else if constexpr (std::is_same_v<T, InvalidValue>) {
          return fmt::format("invalid value for `{}`: {}", e.column, quote_value(e.value));
        } else if constexpr (std::is_same_v<T, Io>) {
          return fmt::format("I/O error at {}: {}", qv::platform::utf8_lossy(e.path.native()), e.source.message());
        } else {
          return "database connection lock poisoned";
        }
      },
      v_);
}

int StoreError::sqlite_primary_code() const {
  if (auto* s = as<Sqlite>(); s && s->error.kind == DbError::Kind::Sqlite) return s->error.primary_code;
  if (auto* m = as<Migration>(); m && m->source.kind == DbError::Kind::Sqlite) return m->source.primary_code;
  return 0;
}

StoreError store_error_from_sqlite(DbError error) {
  if (error.kind == DbError::Kind::Sqlite && error.primary_code == SQLITE_CONSTRAINT) {
    return StoreError::Constraint{error.text()};
  }
  return StoreError::Sqlite{std::move(error)};
}

}  // namespace qv::store
