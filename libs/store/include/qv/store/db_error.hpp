// Errors of the thin SQLite access layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv::store {

class StoreError;

// The storage class of a SQLite value, as a column read finds it.
enum class StorageType { Null, Integer, Real, Text, Blob };

const char* storage_type_text(StorageType type);

// What the access layer reports. Only `Sqlite` carries SQLite's own result codes; every other kind
// is a failure of the layer itself (reading a column, binding a parameter).
struct DbError {
  enum class Kind {
    Sqlite,             // SQLite reported a failure: codes and message
    Conversion,         // a column value did not convert: index, storage type and cause
    WrongType,          // a column holds a value of another storage class
    OutOfRange,         // an integer does not fit the requested type
    InvalidUtf8,        // text that is not valid UTF-8
    Unrepresentable,    // an integer parameter that cannot be stored as signed 64-bit
    InvalidColumnIndex, // no column at that position
    InvalidColumnName,  // no column of that name
    NoRow,              // a one-row query returned nothing
  };

  static constexpr std::int64_t kNoIndex = -1;

  Kind kind = Kind::Sqlite;
  int primary_code = 0;   // Sqlite: primary result code (extended & 0xff)
  int extended_code = 0;  // Sqlite: extended result code
  std::string message;    // Sqlite: SQLite's message; Conversion: the cause's text; names otherwise
  std::int64_t index = kNoIndex;
  std::string column;     // column name where known
  StorageType storage = StorageType::Null;
  std::int64_t value = 0; // OutOfRange / Unrepresentable: the value (Unrepresentable keeps the low bits)
  std::shared_ptr<const StoreError> store_cause;  // Conversion: the store's own error, when it is one

  static DbError sqlite(int extended_code, std::string message);
  static DbError conversion(std::int64_t index, StorageType storage, std::string cause_text,
                            std::shared_ptr<const StoreError> store_cause = nullptr);
  static DbError wrong_type(std::int64_t index, std::string column, StorageType storage);
  static DbError out_of_range(std::int64_t index, std::int64_t value);
  static DbError invalid_utf8(std::int64_t index);
  static DbError unrepresentable(std::uint64_t value);
  static DbError invalid_column_index(std::int64_t index);
  static DbError invalid_column_name(std::string name);
  static DbError no_row();

  bool is_sqlite(int primary) const { return kind == Kind::Sqlite && primary_code == primary; }

  // The layer's own text for the error.
  std::string text() const;
};

}  // namespace qv::store
