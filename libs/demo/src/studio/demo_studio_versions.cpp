// A creator's versions in the demo: the publish pipeline's status, changes to a version's
// changelog and game builds, yanking a published version and removing an extra file of a draft.
// None of them raises an event: the page reloads its views after each answer.
#include <algorithm>
#include <expected>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/unicode.hpp"
#include "demo_version_texts.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;
using backend::UploadPhase;
using backend::VersionState;

namespace {

struct VersionOpsFound {
  backend::StudioProject* project = nullptr;
  backend::StudioVersion* version = nullptr;
};

// The first version with the id, projects and their versions in list order.
std::optional<VersionOpsFound> version_ops_find(DemoState& state, const std::string& version_id) {
  for (auto& project : state.projects) {
    for (auto& version : project.versions) {
      if (version.id == version_id) return VersionOpsFound{&project, &version};
    }
  }
  return std::nullopt;
}

std::unexpected<AppError> version_ops_refusal(ErrorCode code, std::string message) {
  return std::unexpected(demo_error(code, std::move(message)));
}

std::unexpected<AppError> version_ops_not_found() { return version_ops_refusal(ErrorCode::NotFound, "Version not found."); }

bool version_ops_upload_sending(UploadPhase phase) {
  return phase == UploadPhase::uploading || phase == UploadPhase::paused || phase == UploadPhase::completing;
}

}  // namespace

AsyncResult<backend::VersionStatus> DemoBackend::studio_version_status(std::string version_id) {
  if (auto gate = require_online_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto locked = lock_state();
  auto found = locked->versions.find(version_id);
  if (found == locked->versions.end()) co_return version_ops_not_found();
  co_return found->second;
}

AsyncResult<backend::StudioVersion> DemoBackend::studio_version_update(std::string version_id,
                                                                      std::optional<std::string> changelog,
                                                                      std::optional<std::string> game_builds) {
  if (auto gate = require_creator(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto texts = check_demo_version_texts(changelog, game_builds);
  if (!texts) co_return std::unexpected(std::move(texts.error()));
  std::optional<std::string> builds = std::move(*texts);
  auto locked = lock_state();
  auto found = version_ops_find(*locked, version_id);
  if (!found) co_return version_ops_not_found();
  found->project->updated_at = demo_now_text();
  if (changelog) found->version->changelog = std::move(*changelog);
  if (builds) found->version->game_builds = std::move(*builds);
  co_return *found->version;
}

AsyncResult<void> DemoBackend::studio_version_yank(std::string version_id, std::string reason) {
  if (auto gate = require_creator(); !gate) co_return std::unexpected(std::move(gate.error()));
  const std::string trimmed(platform::trim(reason));
  const std::size_t chars = platform::count_scalars(trimmed);
  if (chars < backend::kMinYankReasonChars || chars > backend::kMaxYankReasonChars) {
    co_return version_ops_refusal(ErrorCode::Validation, "Tell players why (3 to 500 characters).");
  }
  auto locked = lock_state();
  auto found = version_ops_find(*locked, version_id);
  if (!found) co_return version_ops_not_found();
  if (found->version->status != VersionState::published) {
    co_return version_ops_refusal(ErrorCode::Conflict, "Only published versions can be yanked.");
  }
  found->version->status = VersionState::yanked;
  found->version->yank_reason = trimmed;
  auto& latest = found->project->latest_version;
  if (latest && latest->id == version_id) latest->status = VersionState::yanked;
  found->project->updated_at = demo_now_text();
  if (auto status = locked->versions.find(version_id); status != locked->versions.end()) {
    status->second.status = VersionState::yanked;
    if (status->second.review) status->second.review->note = fmt::format("Yanked by the creator: {}", trimmed);
  }
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::studio_version_file_remove(std::string version_id, std::string file_id) {
  if (auto gate = require_creator(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto locked = lock_state();
  const bool sending = std::ranges::any_of(locked->uploads, [&](const auto& entry) {
    const auto& upload = entry.second.upload;
    return upload.version_id == version_id && version_ops_upload_sending(upload.state);
  });
  if (sending) {
    co_return version_ops_refusal(ErrorCode::Conflict, "Wait for the upload of this version to finish, or cancel it.");
  }
  auto found = version_ops_find(*locked, version_id);
  if (!found) co_return version_ops_not_found();
  // The project counts as touched even when one of the checks below refuses.
  found->project->updated_at = demo_now_text();
  auto& files = found->version->files;
  auto file = std::ranges::find(files, file_id, &backend::DraftFile::id);
  if (file == files.end()) co_return version_ops_refusal(ErrorCode::NotFound, "File not found.");
  if (file->role != "optional") {
    co_return version_ops_refusal(ErrorCode::Conflict, "The package can't be removed. Publish a new package instead.");
  }
  const VersionState status = found->version->status;
  const bool editable_version =
      status == VersionState::draft || status == VersionState::uploading || status == VersionState::changes_requested;
  const bool editable_file = file->state == "uploaded" || file->state == "uploading";
  if (!editable_version || !editable_file) {
    co_return version_ops_refusal(ErrorCode::Conflict,
                              "Only extra files of a version that isn't processed or published yet can be removed.");
  }
  files.erase(file);
  co_return std::expected<void, AppError>{};
}

}  // namespace qv::demo
