#include "qv/store/transfer_rows.hpp"

#include <fmt/format.h>

#include "try.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kUploadColumns =
    "id, version_id, package_path, sha256, size, part_size, sent_bytes, state, error, created_at, updated_at, role";
constexpr std::string_view kDownloadColumns =
    "id, version_ref, version_id, name, thumbnail_url, url, sha256, blake3, size, received, state, error, path, "
    "expires_at, created_at, updated_at";

const std::string& select_upload_sql() {
  static const std::string sql = fmt::format("SELECT {} FROM upload WHERE id = ?1", kUploadColumns);
  return sql;
}
const std::string& all_uploads_sql() {
  static const std::string sql = fmt::format("SELECT {} FROM upload ORDER BY created_at, id", kUploadColumns);
  return sql;
}
const std::string& insert_upload_sql() {
  static const std::string sql = fmt::format(
      "INSERT INTO upload ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)\n"
      "                 ON CONFLICT (id) DO UPDATE SET version_id = excluded.version_id, package_path = "
      "excluded.package_path,\n"
      "                   sha256 = excluded.sha256, size = excluded.size, part_size = excluded.part_size, sent_bytes "
      "= excluded.sent_bytes,\n"
      "                   state = excluded.state, error = excluded.error, updated_at = excluded.updated_at, role = "
      "excluded.role",
      kUploadColumns);
  return sql;
}
const std::string& all_downloads_sql() {
  static const std::string sql = fmt::format("SELECT {} FROM download ORDER BY created_at, id", kDownloadColumns);
  return sql;
}
const std::string& insert_download_sql() {
  static const std::string sql = fmt::format(
      "INSERT INTO download ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)\n"
      "                 ON CONFLICT (id) DO UPDATE SET version_ref = excluded.version_ref, version_id = "
      "excluded.version_id,\n"
      "                   name = excluded.name, thumbnail_url = excluded.thumbnail_url, url = excluded.url, sha256 = "
      "excluded.sha256,\n"
      "                   blake3 = excluded.blake3, size = excluded.size, received = excluded.received, state = "
      "excluded.state,\n"
      "                   error = excluded.error, path = excluded.path, expires_at = excluded.expires_at, "
      "updated_at = excluded.updated_at",
      kDownloadColumns);
  return sql;
}

DbResult<UploadRow> read_upload(const Row& row) {
  UploadRow r;
  QV_DB_TRY(r.id, read_text(row, "id"));
  QV_DB_TRY(r.version_id, read_text(row, "version_id"));
  QV_DB_TRY(std::string package_path, read_text(row, "package_path"));
  r.package_path = package_path;
  QV_DB_TRY(r.sha256, read_text(row, "sha256"));
  QV_DB_TRY(r.size, read_uint64(row, "size"));
  QV_DB_TRY(r.part_size, read_uint64(row, "part_size"));
  QV_DB_TRY(r.sent_bytes, read_uint64(row, "sent_bytes"));
  QV_DB_TRY(r.state, read_enum_column<UploadState>(row, "state"));
  QV_DB_TRY(r.error, read_optional_text(row, "error"));
  QV_DB_TRY(r.created_at, read_timestamp_column(row, "created_at"));
  QV_DB_TRY(r.updated_at, read_timestamp_column(row, "updated_at"));
  QV_DB_TRY(r.role, read_text(row, "role"));
  return r;
}

DbResult<DownloadRow> read_download(const Row& row) {
  DownloadRow r;
  QV_DB_TRY(r.id, read_text(row, "id"));
  QV_DB_TRY(r.version_ref, read_text(row, "version_ref"));
  QV_DB_TRY(r.version_id, read_optional_text(row, "version_id"));
  QV_DB_TRY(r.name, read_text(row, "name"));
  QV_DB_TRY(r.thumbnail_url, read_optional_text(row, "thumbnail_url"));
  QV_DB_TRY(r.url, read_text(row, "url"));
  QV_DB_TRY(r.sha256, read_text(row, "sha256"));
  QV_DB_TRY(r.blake3, read_optional_text(row, "blake3"));
  QV_DB_TRY(r.size, read_uint64(row, "size"));
  QV_DB_TRY(r.received, read_uint64(row, "received"));
  QV_DB_TRY(r.state, read_enum_column<DownloadState>(row, "state"));
  QV_DB_TRY(r.error, read_optional_text(row, "error"));
  QV_DB_TRY(std::optional<std::string> path, read_optional_text(row, "path"));
  if (path) r.path = std::filesystem::path(*path);
  QV_DB_TRY(r.expires_at, read_optional_timestamp_column(row, "expires_at"));
  QV_DB_TRY(r.created_at, read_timestamp_column(row, "created_at"));
  QV_DB_TRY(r.updated_at, read_timestamp_column(row, "updated_at"));
  return r;
}

template <class T, class F>
StoreResult<std::vector<T>> read_all(Connection& conn, const std::string& sql, F read) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return std::unexpected(store_error_from_sqlite(stmt.error()));
  std::vector<T> out;
  while (true) {
    auto more = (*stmt)->step();
    if (!more) return std::unexpected(store_error_from_sqlite(more.error()));
    if (!*more) break;
    auto row = read(**stmt);
    if (!row) return std::unexpected(store_error_from_sqlite(row.error()));
    out.push_back(std::move(*row));
  }
  return out;
}

}  // namespace

StoreResult<std::uint64_t> execute_counting_changes(Connection& conn, std::atomic<std::uint64_t>& unwatched,
                                                   std::string_view sql, Params params) {
  std::int64_t before = conn.total_changes();
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(store_error_from_sqlite(stmt.error()));
  auto ran = stmt->run(params);
  std::int64_t after = conn.total_changes();
  std::uint64_t changed = after > before ? static_cast<std::uint64_t>(after - before) : 0;
  unwatched.fetch_add(changed);
  if (!ran) return std::unexpected(store_error_from_sqlite(ran.error()));
  return changed;
}

StoreResult<std::optional<UploadRow>> load_upload_row(Connection& conn, const std::string& id) {
  auto stmt = conn.prepare(select_upload_sql());
  if (!stmt) return std::unexpected(store_error_from_sqlite(stmt.error()));
  if (auto b = stmt->bind_all({id}); !b) return std::unexpected(store_error_from_sqlite(b.error()));
  auto more = stmt->step();
  if (!more) return std::unexpected(store_error_from_sqlite(more.error()));
  if (!*more) return std::optional<UploadRow>{};
  auto row = read_upload(*stmt);
  if (!row) return std::unexpected(store_error_from_sqlite(row.error()));
  return std::optional<UploadRow>(std::move(*row));
}

StoreResult<std::vector<UploadRow>> query_all_uploads(Connection& conn) {
  return read_all<UploadRow>(conn, all_uploads_sql(), read_upload);
}

StoreResult<std::vector<DownloadRow>> query_all_downloads(Connection& conn) {
  return read_all<DownloadRow>(conn, all_downloads_sql(), read_download);
}

StoreResult<void> insert_upload_row(Connection& conn, std::atomic<std::uint64_t>& unwatched, const UploadRow& r) {
  auto package_path = path_to_text(r.package_path);
  if (!package_path) return std::unexpected(package_path.error());
  std::string created = timestamp_to_text(r.created_at), updated = timestamp_to_text(r.updated_at);
  auto ran = execute_counting_changes(conn, unwatched, insert_upload_sql(),
                                      {r.id, r.version_id, *package_path, r.sha256, r.size, r.part_size, r.sent_bytes,
                                       to_text(r.state), r.error, created, updated, r.role});
  if (!ran) return std::unexpected(ran.error());
  return {};
}

StoreResult<void> insert_download_row(Connection& conn, std::atomic<std::uint64_t>& unwatched, const DownloadRow& r) {
  std::optional<std::string> path;
  if (r.path) {
    auto text = path_to_text(*r.path);
    if (!text) return std::unexpected(text.error());
    path = std::move(*text);
  }
  std::optional<std::string> expires;
  if (r.expires_at) expires = timestamp_to_text(*r.expires_at);
  std::string created = timestamp_to_text(r.created_at), updated = timestamp_to_text(r.updated_at);
  auto ran = execute_counting_changes(
      conn, unwatched, insert_download_sql(),
      {r.id, r.version_ref, r.version_id, r.name, r.thumbnail_url, r.url, r.sha256, r.blake3, r.size, r.received,
       to_text(r.state), r.error, path, expires, created, updated});
  if (!ran) return std::unexpected(ran.error());
  return {};
}

}  // namespace qv::store
