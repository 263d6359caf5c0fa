#include "qv/backend/studio/studio_upload_state.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/net/uploads/upload_manager.hpp"

namespace qv::backend {

std::expected<UploadState, AppError> to_upload_state(const net::UploadProgress& progress) {
  json::Object view;
  view.insert_or_assign("uploadId", json::JsonValue(progress.upload_id));
  view.insert_or_assign("versionId", json::JsonValue(progress.version_id));
  view.insert_or_assign("sentBytes", json::JsonValue(progress.sent_bytes));
  view.insert_or_assign("totalBytes", json::JsonValue(progress.total_bytes));
  view.insert_or_assign("state", json::JsonValue(net::upload_phase_text(progress.phase)));
  view.insert_or_assign("error", progress.error ? json::JsonValue(*progress.error) : json::JsonValue());
  return reshape<UploadState>(json::JsonValue(std::move(view)));
}

std::expected<std::vector<UploadFileState>, AppError> collect_upload_file_kinds(
    std::span<const net::UploadView* const> uploads) {
  std::vector<UploadFileState> out;
  out.reserve(uploads.size());
  for (const auto* entry : uploads) {
    auto file = to_upload_state(entry->progress);
    if (!file) return std::unexpected(std::move(file.error()));
    out.push_back(UploadFileState{file->upload_id, std::string(net::upload_role_text(entry->role)), entry->file_name,
                                  file->sent_bytes, file->total_bytes, file->state, file->error});
  }
  return out;
}

std::expected<UploadState, AppError> build_upload_status(const net::UploadProgress& changed,
                                                         const std::vector<net::UploadView>& entries) {
  auto state = to_upload_state(changed);
  if (!state) return state;
  std::vector<const net::UploadView*> selected;
  for (const auto& entry : entries) {
    if (entry.progress.version_id == changed.version_id) selected.push_back(&entry);
  }
  if (selected.size() < 2) return state;
  // The manager's snapshot has no order of its own: the primary file first, then by file name, so
  // that the page's list does not jump between events.
  std::stable_sort(selected.begin(), selected.end(), [](const net::UploadView* a, const net::UploadView* b) {
    const bool a_primary = a->role == net::UploadRole::Primary;
    const bool b_primary = b->role == net::UploadRole::Primary;
    if (a_primary != b_primary) return a_primary;
    return a->file_name < b->file_name;
  });
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
  const UploadFileState* primary = nullptr;
  auto files = collect_upload_file_kinds(selected);
  if (!files) return std::unexpected(std::move(files.error()));
  state->files = std::move(*files);
  for (const auto& file : state->files) {
    sent += file.sent_bytes;
    total += file.total_bytes;
  }
  for (const auto& file : state->files) {
    if (file.role == "primary") {
      primary = &file;
      break;
    }
  }
  auto any = [&](UploadPhase phase) {
    return std::ranges::any_of(state->files, [phase](const UploadFileState& f) { return f.state == phase; });
  };
  if (any(UploadPhase::failed)) {
    state->state = UploadPhase::failed;
  } else if (any(UploadPhase::paused)) {
    state->state = UploadPhase::paused;
  } else if (any(UploadPhase::uploading)) {
    state->state = UploadPhase::uploading;
  } else if (any(UploadPhase::completing)) {
    state->state = UploadPhase::completing;
  } else {
    state->state = primary != nullptr ? primary->state : UploadPhase(UploadPhase::processing);
  }
  state->error.reset();
  for (const auto& file : state->files) {
    if (file.state != UploadPhase::failed) continue;
    if (file.error) state->error = &file == primary ? *file.error : fmt::format("{}: {}", file.filename, *file.error);
    break;
  }
  state->sent_bytes = sent;
  state->total_bytes = total;
  if (primary != nullptr) state->upload_id = primary->upload_id;
  return state;
}

}  // namespace qv::backend
