#include "qv/store/values.hpp"

#include <fmt/format.h>

#include "qv/platform/time.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::store {

using namespace std::chrono;

namespace {

struct Parts {
  int year;
  unsigned month, day;
  long hour, minute, second;
  long long nanos;
};

Parts split(UtcTime t) {
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto rest = t - day;
  auto secs = floor<seconds>(rest);
  Parts p{};
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<unsigned>(ymd.month());
  p.day = static_cast<unsigned>(ymd.day());
  p.hour = static_cast<long>(secs.count() / 3600);
  p.minute = static_cast<long>((secs.count() / 60) % 60);
  p.second = static_cast<long>(secs.count() % 60);
  p.nanos = (rest - secs).count();
  return p;
}

}  // namespace

std::string timestamp_to_text(UtcTime t) { return qv::platform::format_rfc3339(t, 3); }

std::string copy_stamp(UtcTime t) {
  Parts p = split(t);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}{:03}Z", p.year, p.month, p.day, p.hour, p.minute, p.second,
                     p.nanos / 1000000);
}

UtcTime truncate_to_millis(UtcTime t) { return time_point_cast<nanoseconds>(floor<milliseconds>(t)); }

UtcTime precise_utc_now() { return truncate_to_millis(time_point_cast<nanoseconds>(system_clock::now())); }

std::expected<std::string, StoreError> path_to_text(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (!qv::platform::is_valid_utf8(native)) {
    return std::unexpected(StoreError(StoreError::InvalidValue{"path", qv::platform::utf8_lossy(native)}));
  }
  return native;
}

std::string path_text_lossy(const std::filesystem::path& path) { return qv::platform::utf8_lossy(path.native()); }

namespace {

template <class F>
auto by_name(const Row& row, std::string_view column, F&& read) -> decltype(read(0)) {
  auto idx = row.column_index(column);
  if (!idx) return std::unexpected(idx.error());
  return read(*idx);
}

}  // namespace

DbResult<std::string> read_text(const Row& row, std::string_view column) {
  return by_name(row, column, [&](int i) { return row.text(i); });
}
DbResult<std::optional<std::string>> read_optional_text(const Row& row, std::string_view column) {
  return by_name(row, column, [&](int i) { return row.optional_text(i); });
}
DbResult<std::int64_t> read_int64(const Row& row, std::string_view column) {
  return by_name(row, column, [&](int i) { return row.int64(i); });
}
DbResult<std::optional<std::int64_t>> read_optional_int64(const Row& row, std::string_view column) {
  return by_name(row, column, [&](int i) { return row.optional_int64(i); });
}
DbResult<std::uint64_t> read_uint64(const Row& row, std::string_view column) {
  return by_name(row, column, [&](int i) { return row.uint64(i); });
}
DbResult<bool> read_bool(const Row& row, std::string_view column) {
  return by_name(row, column, [&](int i) { return row.boolean(i); });
}

DbError column_conversion_error(const Row& row, std::string_view column, StoreError cause) {
  auto idx = row.column_index(column);
  std::int64_t index = idx ? *idx : DbError::kNoIndex;
  StorageType type = idx ? row.column_type(*idx) : StorageType::Text;
  std::string text = cause.message();
  return DbError::conversion(index, type, std::move(text), std::make_shared<const StoreError>(std::move(cause)));
}

DbError column_conversion_error(const Row& row, std::string_view column, std::string cause) {
  auto idx = row.column_index(column);
  std::int64_t index = idx ? *idx : DbError::kNoIndex;
  StorageType type = idx ? row.column_type(*idx) : StorageType::Text;
  return DbError::conversion(index, type, std::move(cause));
}

DbResult<std::optional<UtcTime>> read_optional_timestamp_column(const Row& row, std::string_view column) {
  auto text = read_optional_text(row, column);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<UtcTime>{};
  auto t = parse_rfc3339(**text);
  if (!t) return std::unexpected(column_conversion_error(row, column, t.error()));
  return std::optional<UtcTime>(*t);
}

DbResult<UtcTime> read_timestamp_column(const Row& row, std::string_view column) {
  auto text = read_text(row, column);
  if (!text) return std::unexpected(text.error());
  auto t = parse_rfc3339(*text);
  if (!t) return std::unexpected(column_conversion_error(row, column, t.error()));
  return *t;
}

}  // namespace qv::store
