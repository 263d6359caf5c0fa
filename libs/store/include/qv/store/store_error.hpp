// The library database's error type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "qv/platform/json/error.hpp"
#include "qv/store/db_error.hpp"

namespace qv::store {

class StoreError {
 public:
  struct Sqlite { DbError error; };
  struct Json { std::string column; json::Error source; };  // source: the JSON reader's or writer's error
  struct SchemaTooNew { std::int64_t found; std::int64_t supported; };
  struct Migration { std::int64_t version; DbError source; };
  struct NotFound { std::string what; std::string id; };
  struct Constraint { std::string message; };
  struct InvalidValue { std::string column; std::string value; };
  struct Io { std::filesystem::path path; std::error_code source; };
  struct Poisoned {};

  using Variant = std::variant<Sqlite, Json, SchemaTooNew, Migration, NotFound, Constraint,
                               InvalidValue, Io, Poisoned>;

  StoreError(Variant v) : v_(std::move(v)) {}  // NOLINT: implicit by design
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Variant> && !std::is_same_v<std::decay_t<T>, StoreError> &&
             !std::is_same_v<std::decay_t<T>, DbError> && std::is_constructible_v<Variant, T>)
  StoreError(T&& alt) : v_(std::forward<T>(alt)) {}  // NOLINT
  StoreError(DbError e) : v_(Sqlite{std::move(e)}) {}  // NOLINT

  const Variant& variant() const { return v_; }
  template <class T> const T* as() const { return std::get_if<T>(&v_); }
  template <class T> bool is() const { return std::holds_alternative<T>(v_); }

  // The display text.
  std::string message() const;

  // The SQLite primary result code found directly or as the source of a migration; 0 otherwise.
  int sqlite_primary_code() const;

 private:
  Variant v_;
};

// The text between double quotes with \", \\, \n, \r, \t, \0 and \u{hex} escapes (platform::quoted_text).
std::string quote_value(std::string_view text);

// A constraint failure reported by SQLite becomes `Constraint`; everything else `Sqlite`.
StoreError store_error_from_sqlite(DbError error);

}  // namespace qv::store
