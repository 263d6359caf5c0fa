#include "qv/net/uploads/upload_store.hpp"

#include "qv/platform/log.hpp"
#include "transfer_transaction.hpp"

namespace qv::net {
namespace {

constexpr std::string_view kUploadStoreLog = "qv_net::upload";

}  // namespace

store::UploadRow upload_row_of(const PersistedUpload& u, store::UtcTime created_at, store::UtcTime updated_at) {
  store::UploadRow row;
  row.id = u.upload_id;
  row.version_id = u.version_id;
  row.package_path = u.package_path;
  row.sha256 = u.sha256;
  row.size = u.size;
  row.part_size = u.part_size;
  row.sent_bytes = u.sent_bytes;
  row.state = static_cast<store::UploadState>(u.phase);
  row.error = u.error;
  row.created_at = created_at;
  row.updated_at = updated_at;
  row.role = std::string(upload_role_text(u.role));
  return row;
}

PersistedUpload persisted_upload_of(const store::UploadRow& row) {
  PersistedUpload u;
  u.upload_id = row.id;
  u.version_id = row.version_id;
  u.error = row.error;
  u.sent_bytes = row.sent_bytes;
  u.size = row.size;
  u.phase = static_cast<UploadPhase>(row.state);
  u.package_path = row.package_path;
  u.sha256 = row.sha256;
  u.part_size = row.part_size;
  u.role = row.role == "optional" ? UploadRole::Optional : UploadRole::Primary;
  return u;
}

void LibraryUploadStore::save(const PersistedUpload& upload) {
  const auto now = store::precise_utc_now();
  store::UtcTime created_at = now;
  {
    auto lock = db_->lock();
    if (lock) {
      auto existing = store::load_upload_row(lock->conn(), upload.upload_id);
      if (existing && *existing) created_at = (*existing)->created_at;
    }
  }
  const auto row = upload_row_of(upload, created_at, now);
  auto r = detail::in_transaction(*db_, [&](store::Connection& conn) {
    return store::insert_upload_row(conn, db_->unwatched_changes(), row);
  });
  if (!r) platform::log_warn(kUploadStoreLog, "could not persist upload state", {{"error", r.error().message()}});
}

void LibraryUploadStore::remove(const std::string& upload_id) {
  auto r = detail::in_transaction(*db_, [&](store::Connection& conn) -> store::StoreResult<void> {
    auto n = store::execute_counting_changes(conn, db_->unwatched_changes(), store::kDeleteUploadSql, {upload_id});
    if (!n) return std::unexpected(n.error());
    return {};
  });
  if (!r) platform::log_warn(kUploadStoreLog, "could not delete upload row", {{"error", r.error().message()}});
}

std::vector<PersistedUpload> LibraryUploadStore::load_all() {
  store::StoreResult<std::vector<store::UploadRow>> rows = [&]() -> store::StoreResult<std::vector<store::UploadRow>> {
    auto lock = db_->lock();
    if (!lock) return std::unexpected(lock.error());
    return store::query_all_uploads(lock->conn());
  }();
  if (!rows) {
    platform::log_warn(kUploadStoreLog, "could not load persisted uploads", {{"error", rows.error().message()}});
    return {};
  }
  std::vector<PersistedUpload> out;
  for (const auto& row : *rows) {
    if (row.state == store::UploadState::Done) continue;
    out.push_back(persisted_upload_of(row));
  }
  return out;
}

}  // namespace qv::net
