// Pausing, resuming and cancelling a creator's upload in the demo. They need a present user only
// (no creator role, and they work offline); each answers with the "studio://upload" event.
#include "qv/demo/demo_studio_uploads.hpp"

#include <algorithm>
#include <expected>
#include <optional>
#include <string>

#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_background.hpp"
#include "qv/demo/demo_texts.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;
using backend::UploadPhase;

namespace {

enum class UploadControl { pause, resume, cancel };

// The upload's next state, or the refusal of the request in its present one.
std::expected<void, AppError> upload_control_apply(backend::UploadState& upload, UploadControl control) {
  const UploadPhase from = upload.state;
  const bool running = from == UploadPhase::uploading || from == UploadPhase::paused;
  switch (control) {
    case UploadControl::pause:
      if (!running) return std::unexpected(demo_error(ErrorCode::Conflict, "Only running uploads can be paused."));
      upload.state = UploadPhase::paused;
      return {};
    case UploadControl::resume:
      if (!running) return std::unexpected(demo_error(ErrorCode::Conflict, "This upload can't be resumed."));
      upload.state = UploadPhase::uploading;
      return {};
    case UploadControl::cancel:
      if (!running && from != UploadPhase::completing) {
        return std::unexpected(demo_error(ErrorCode::Conflict, "This upload can't be cancelled anymore."));
      }
      upload.state = UploadPhase::failed;
      upload.error = "Upload cancelled.";
      return {};
  }
  return {};
}

AsyncResult<void> control_demo_upload(const DemoBackend& demo, std::string upload_id, UploadControl control) {
  if (auto gate = demo.require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  backend::UploadState snapshot;
  {
    auto locked = demo.lock_state();
    auto found = locked->uploads.find(upload_id);
    if (found == locked->uploads.end()) co_return std::unexpected(demo_error(ErrorCode::NotFound, "Upload not found."));
    DemoUpload& upload = found->second;
    if (auto applied = upload_control_apply(upload.upload, control); !applied) {
      co_return std::unexpected(std::move(applied.error()));
    }
    update_demo_upload_files(upload);
    snapshot = upload.upload;
    if (snapshot.state == UploadPhase::failed) apply_demo_upload_cancel(*locked, upload);
  }
  demo.emit([&](backend::UiEventSink& sink) { sink.emit_upload_state(snapshot); });
  co_return std::expected<void, AppError>{};
}

}  // namespace

void apply_demo_upload_cancel(DemoState& state, const DemoUpload& upload) {
  const std::string& version_id = upload.upload.version_id;
  if (auto status = state.versions.find(version_id); status != state.versions.end()) {
    status->second.status = backend::VersionState::draft;
    auto step = std::ranges::find(status->second.steps, backend::VersionStepKey(backend::VersionStepKey::upload), &backend::VersionStep::key);
    if (step != status->second.steps.end()) {
      step->state = backend::VersionStepState::failed;
      step->message = upload.upload.error;
      step->at = demo_now_text();
    }
  }
  auto project = std::ranges::find(state.projects, upload.projectId, &backend::StudioProject::id);
  if (project == state.projects.end()) return;
  std::erase_if(project->versions, [&](const backend::StudioVersion& v) { return v.id == version_id; });
  if (project->versions.empty()) {
    project->latest_version.reset();
  } else {
    const auto& newest = project->versions.front();
    project->latest_version = backend::StudioLatestVersion{newest.id, newest.version.value_or(""), newest.status};
  }
}

AsyncResult<void> DemoBackend::studio_upload_pause(std::string upload_id) {
  auto control = control_demo_upload(*this, std::move(upload_id), UploadControl::pause);
  co_return co_await std::move(control);
}

AsyncResult<void> DemoBackend::studio_upload_resume(std::string upload_id) {
  auto control = control_demo_upload(*this, std::move(upload_id), UploadControl::resume);
  co_return co_await std::move(control);
}

AsyncResult<void> DemoBackend::studio_upload_cancel(std::string upload_id) {
  auto control = control_demo_upload(*this, std::move(upload_id), UploadControl::cancel);
  co_return co_await std::move(control);
}

}  // namespace qv::demo
