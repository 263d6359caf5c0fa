#include "qv/backend/studio_upload_state.hpp"

#include <algorithm>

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

std::expected<UploadState, AppError> build_upload_status(const net::UploadProgress& changed,
                                                         const std::vector<net::UploadView>& entries) {
  auto state = to_upload_state(changed);
  if (!state) return state;
  for (const auto& entry : entries) {
    if (entry.progress.version_id != changed.version_id) continue;
    auto file = to_upload_state(entry.progress);
    if (!file) return std::unexpected(std::move(file.error()));
    state->files.push_back(UploadFileState{file->upload_id, std::string(net::upload_role_text(entry.role)),
                                           entry.file_name, file->sent_bytes, file->total_bytes, file->state,
                                           file->error});
  }
  // The manager's snapshot has no order of its own: the primary file first, then by upload id, so
  // that the page's list does not jump between events.
  std::stable_sort(state->files.begin(), state->files.end(), [](const UploadFileState& a, const UploadFileState& b) {
    if ((a.role == "primary") != (b.role == "primary")) return a.role == "primary";
    return a.upload_id < b.upload_id;
  });
  return state;
}

}  // namespace qv::backend
