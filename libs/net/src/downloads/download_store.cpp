#include "qv/net/downloads/download_store.hpp"

#include <fmt/format.h>

#include "qv/platform/log.hpp"
#include "transfer_transaction.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {
namespace {

constexpr std::string_view kDownloadStoreLog = "qv_net::download";

// The path's final name: its last component, where a trailing separator or "." is none of its
// own; none when that is "..", a root or nothing.
std::optional<std::filesystem::path> final_name(const std::filesystem::path& path) {
  std::filesystem::path last;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last.empty() || last == ".." || last == path.root_directory() || last == path.root_name()) return std::nullopt;
  return last;
}

}  // namespace

store::DownloadRow download_row_of(const PersistedDownload& d, platform::TimePoint now) {
  const auto& e = d.entry;
  store::DownloadRow row;
  row.id = e.id;
  row.version_ref = fmt::format("{}@{}", e.mod_ref.to_string(), e.version.to_string());
  row.version_id = e.version_id;
  row.name = e.name;
  row.thumbnail_url = e.thumbnail_url;
  row.url = d.request.url.expose();
  row.sha256 = core_types::digest_hex(d.request.sha256);
  if (d.request.blake3) row.blake3 = core_types::digest_hex(*d.request.blake3);
  row.size = d.request.size;
  row.received = e.received_bytes;
  row.state = e.state;
  row.error = e.error;
  row.path = e.file_path ? *e.file_path : d.download_path;
  row.expires_at = store::truncate_to_millis(d.request.expires_at);
  row.created_at = store::truncate_to_millis(e.created_at);
  row.updated_at = now;
  return row;
}

std::optional<PersistedDownload> restore_persisted_download(const store::DownloadRow& row) {
  const auto at = row.version_ref.rfind('@');
  if (at == std::string::npos) return std::nullopt;
  const auto name = row.path ? final_name(*row.path) : std::nullopt;
  if (!name) return std::nullopt;
  auto ref = manifest::RefParts::from_text(std::string_view(row.version_ref).substr(0, at));
  if (!ref) return std::nullopt;
  auto version = platform::Version::parse(std::string_view(row.version_ref).substr(at + 1));
  if (!version) return std::nullopt;
  if (!row.version_id) return std::nullopt;
  auto sha = core_types::parse_sha256_hex(row.sha256);
  if (!sha) return std::nullopt;
  std::optional<core_types::Digest> blake;
  if (row.blake3) {
    auto b = core_types::parse_blake3_hex(*row.blake3);
    if (!b) return std::nullopt;
    blake = *b;
  }
  PersistedDownload d;
  auto& e = d.entry;
  e.id = row.id;
  e.mod_ref = std::move(*ref);
  e.name = row.name;
  e.version = std::move(*version);
  e.thumbnail_url = row.thumbnail_url;
  e.size_bytes = row.size;
  e.received_bytes = row.received;
  e.error = row.error;
  e.created_at = row.created_at;
  e.state = row.state;
  e.version_id = *row.version_id;
  if (row.state == DownloadState::Done) e.file_path = *row.path;
  d.request.url = core_types::SecretText(row.url);
  d.request.file_name = platform::utf8_lossy(name->native());
  d.request.sha256 = *sha;
  d.request.blake3 = blake;
  d.request.size = row.size;
  d.request.expires_at = row.expires_at.value_or(platform::TimePoint{});
  d.download_path = *row.path;
  return d;
}

void LibraryDownloadStore::save(const PersistedDownload& download) {
  const auto row = download_row_of(download, store::precise_utc_now());
  auto r = detail::in_transaction(*db_, [&](store::Connection& conn) {
    return store::insert_download_row(conn, db_->unwatched_changes(), row);
  });
  if (!r) platform::log_warn(kDownloadStoreLog, "could not persist download state", {{"error", r.error().message()}});
}

void LibraryDownloadStore::remove(const std::string& id) {
  auto r = detail::in_transaction(*db_, [&](store::Connection& conn) -> store::StoreResult<void> {
    auto n = store::execute_counting_changes(conn, db_->unwatched_changes(), store::kDeleteDownloadSql, {id});
    if (!n) return std::unexpected(n.error());
    return {};
  });
  if (!r) platform::log_warn(kDownloadStoreLog, "could not delete download row", {{"error", r.error().message()}});
}

std::vector<PersistedDownload> LibraryDownloadStore::load_all() {
  store::StoreResult<std::vector<store::DownloadRow>> rows = [&]() -> store::StoreResult<std::vector<store::DownloadRow>> {
    auto lock = db_->lock();
    if (!lock) return std::unexpected(lock.error());
    return store::query_all_downloads(lock->conn());
  }();
  if (!rows) {
    platform::log_warn(kDownloadStoreLog, "could not load persisted downloads", {{"error", rows.error().message()}});
    return {};
  }
  std::vector<PersistedDownload> out;
  for (const auto& row : *rows) {
    if (auto d = restore_persisted_download(row)) {
      out.push_back(std::move(*d));
    } else {
      platform::log_warn(kDownloadStoreLog, "skipping unreadable persisted download", {{"download", row.id}});
    }
  }
  return out;
}

}  // namespace qv::net
