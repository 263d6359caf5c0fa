#include "qv/backend/studio_upload_state.hpp"

#include "qv/backend/studio_records.hpp"
#include "qv/net/upload_manager.hpp"

namespace qv::backend {

std::expected<UploadState, AppError> to_upload_state(const net::UploadProgress& progress) {
  json::Object view;
  view.insert_or_assign("uploadId", json::Value(progress.upload_id));
  view.insert_or_assign("versionId", json::Value(progress.version_id));
  view.insert_or_assign("sentBytes", json::Value(progress.sent_bytes));
  view.insert_or_assign("totalBytes", json::Value(progress.total_bytes));
  view.insert_or_assign("state", json::Value(net::upload_phase_text(progress.phase)));
  view.insert_or_assign("error", progress.error ? json::Value(*progress.error) : json::Value());
  return reshape<UploadState>(json::Value(std::move(view)));
}

}  // namespace qv::backend
