// Publishing a studio version in the demo: the request is checked, the picked files are looked at
// and the package's manifest read off the task threads, then one hold of the lock records the
// version draft, its pipeline status and a simulated upload that the background loop plays forward.
#include "demo_version_texts.hpp"

#include <algorithm>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "qv/backend/shared/path_names.hpp"
#include "qv/backend/shared/demo_lookups.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/backend/studio/studio_publish_steps.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_background.hpp"
#include "qv/demo/demo_blocking.hpp"
#include "qv/demo/demo_file_operations.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_package_summary.hpp"
#include "qv/demo/demo_studio_seed.hpp"
#include "qv/demo/demo_studio_uploads.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

namespace fs = std::filesystem;
using backend::AsyncResult;
using backend::ErrorCode;
using backend::UploadPhase;
using backend::VersionState;
using backend::VersionStepKey;
using backend::VersionStepState;

namespace {

struct PublishInputFile {
  std::string name;
  std::uint64_t size = 0;
};

// What the disk says about a publish request.
struct PublishInputFiles {
  std::vector<PublishInputFile> extras;
  PublishInputFile package;
  std::string version;
};

std::unexpected<AppError> publish_refusal(ErrorCode code, std::string message) {
  return std::unexpected(demo_error(code, std::move(message)));
}

// The extra files in request order, then the package and the version its manifest names.
std::expected<PublishInputFiles, AppError> read_publish_files(const std::string& package_text,
                                                         const std::vector<std::string>& extra_texts) {
  PublishInputFiles out;
  for (const auto& text : extra_texts) {
    const fs::path path(text);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) {
      return publish_refusal(ErrorCode::NotFound, fmt::format("File not found: {}", text));
    }
    const auto size = fs::file_size(path, ec);
    if (ec) return publish_refusal(ErrorCode::NotFound, fmt::format("File not found: {}", text));
    std::string name = backend::file_name_lossy(path);
    const bool taken = std::ranges::any_of(
        out.extras, [&](const PublishInputFile& earlier) { return platform::ascii_iequal(earlier.name, name); });
    if (taken) {
      return publish_refusal(ErrorCode::Validation, fmt::format("Two extra files are named {}. Rename one of them.", name));
    }
    out.extras.push_back({std::move(name), size});
  }

  const fs::path package(package_text);
  std::error_code ec;
  const auto status = fs::status(package, ec);
  if (ec || !fs::exists(status)) {
    return publish_refusal(ErrorCode::NotFound, fmt::format("Package not found: {}", package_text));
  }
  // Anything but a file with bytes in it (a folder, a pipe, an empty file) is no built package; a
  // pipe or a device read as an archive could hold the publish forever.
  const auto size = fs::is_regular_file(status) ? fs::file_size(package, ec) : 0;
  if (ec || size == 0) return publish_refusal(ErrorCode::Validation, "Pick a built .qorv package.");
  out.package = {backend::file_name_lossy(package), size};

  // The demo's file operations name this read demo_read_package_manifest; the publish's own
  // account of its steps calls it read_demo_package_manifest.
  auto manifest = demo_read_package_manifest(package);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  auto summary = demo_package_summary(*manifest, out.package.name);
  if (!summary) return std::unexpected(std::move(summary.error()));
  out.version = std::move(summary->version);
  return out;
}

std::string_view publish_channel_label(backend::ReleaseChannel channel) {
  switch (channel) {
    case backend::ReleaseChannel::beta: return "Beta";
    case backend::ReleaseChannel::alpha: return "Alpha";
    default: return "Release";
  }
}

backend::VersionStatus publish_pipeline_status(const std::string& version_id, const std::string& version,
                                           backend::ReleaseChannel channel) {
  backend::VersionStatus status;
  status.id = version_id;
  status.version = version;
  status.status = VersionState::uploading;
  status.steps.push_back({VersionStepKey::upload, VersionStepState::running,
                          fmt::format("Uploading ({})", publish_channel_label(channel)), std::nullopt});
  for (auto key : {VersionStepKey::validate, VersionStepKey::scan, VersionStepKey::review, VersionStepKey::publish}) {
    status.steps.push_back({key, VersionStepState::pending, std::nullopt, std::nullopt});
  }
  return status;
}

// The package's version must be above the project's latest one, both read as semantic versions.
std::expected<void, AppError> publish_check_above_latest(const backend::StudioProject& project, const std::string& version) {
  if (!project.latest_version) return {};
  const std::string& latest = project.latest_version->version;
  auto ours = platform::Version::parse(version);
  auto theirs = platform::Version::parse(latest);
  if (ours && theirs && *ours > *theirs) return {};
  return publish_refusal(ErrorCode::Validation, fmt::format("Version {} must be higher than {}.", version, latest));
}

// The optional files of a reused draft that stay: uploaded ones not named like a new extra file.
std::expected<std::vector<backend::DraftFile>, AppError> publish_kept_files(
    const backend::StudioVersion& draft, const std::vector<std::string>& new_names) {
  if (draft.status != VersionState::draft && draft.status != VersionState::changes_requested) {
    return publish_refusal(ErrorCode::Conflict, fmt::format("Version {} already exists.", draft.version.value_or("")));
  }
  std::vector<backend::DraftFile> kept;
  for (const auto& file : draft.files) {
    if (file.role != "optional" || file.state != "uploaded") continue;
    const bool replaced = std::ranges::any_of(
        new_names, [&](const std::string& name) { return platform::ascii_iequal(name, file.filename); });
    if (!replaced) kept.push_back(file);
  }
  if (kept.size() + new_names.size() > backend::kMaxVersionExtraFiles) {
    return publish_refusal(
        ErrorCode::Validation,
        fmt::format("The draft of this version already has {} extra files, and a version can have at most {}. Remove "
                    "some under Versions first, or attach fewer.",
                    kept.size(), backend::kMaxVersionExtraFiles));
  }
  return kept;
}

}  // namespace

std::uint64_t demo_upload_speed(std::uint64_t total_bytes) {
  return std::clamp<std::uint64_t>(total_bytes / 8, kDemoUploadMinSpeed, kDemoUploadMaxSpeed);
}

AsyncResult<backend::UploadState> DemoBackend::studio_publish(std::string project_id, std::string package_path,
                                                              std::string changelog, backend::ReleaseChannel channel,
                                                              std::optional<std::string> game_builds,
                                                              std::optional<std::vector<std::string>> extra_files) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto gate = require_creator(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto texts = check_demo_version_texts(changelog, game_builds);
  if (!texts) co_return std::unexpected(std::move(texts.error()));
  std::optional<std::string> builds = std::move(*texts);
  std::vector<std::string> extra_paths = std::move(extra_files).value_or(std::vector<std::string>{});
  if (extra_paths.size() > backend::kMaxVersionExtraFiles) {
    co_return publish_refusal(ErrorCode::Validation,
                              fmt::format("A version can have at most {} extra files.", backend::kMaxVersionExtraFiles));
  }

  auto reading = run_demo_file_work<PublishInputFiles>(
      *this, [package_path, extra_paths] { return read_publish_files(package_path, extra_paths); });
  auto files = co_await std::move(reading);
  if (!files) co_return std::unexpected(std::move(files.error()));

  backend::UploadState answer;
  {
    auto locked = lock_state();
    DemoState& state = *locked;
    if (!builds) builds = state.game_build;
    auto project = std::ranges::find(state.projects, project_id, &backend::StudioProject::id);
    if (project == state.projects.end()) co_return publish_refusal(ErrorCode::NotFound, "Project not found.");
    if (auto above = publish_check_above_latest(*project, files->version); !above) {
      co_return std::unexpected(std::move(above.error()));
    }
    std::vector<std::string> new_names;
    for (const auto& extra : files->extras) new_names.push_back(extra.name);
    const auto old_position = backend::position_by_optional_id(project->versions, files->version);
    auto old_draft = old_position ? project->versions.begin() + static_cast<std::ptrdiff_t>(*old_position)
                                  : project->versions.end();
    std::vector<backend::DraftFile> kept;
    if (old_draft != project->versions.end()) {
      auto checked = publish_kept_files(*old_draft, new_names);
      if (!checked) co_return std::unexpected(std::move(checked.error()));
      kept = std::move(*checked);
    }

    // Every check has passed: from here on the state changes.
    if (old_draft != project->versions.end()) project->versions.erase(old_draft);
    const std::string version_id = demo_version_id(project->ref, files->version);
    const std::string upload_id = backend::random_uuid("upl");
    const std::string now = demo_now_text();

    backend::StudioVersion version;
    version.id = version_id;
    version.version = files->version;
    version.channel = channel;
    version.status = VersionState::uploading;
    version.changelog = changelog;
    version.game_builds = *builds;
    version.size_bytes = files->package.size;
    version.created_at = now;
    version.files.push_back(
        demo_draft_file(upload_id, "primary", files->package.name, files->package.size, "uploading"));
    for (auto& file : kept) version.files.push_back(std::move(file));
    for (const auto& extra : files->extras) {
      version.files.push_back(
          demo_draft_file(fmt::format("{}#{}", upload_id, extra.name), "optional", extra.name, extra.size, "uploading"));
    }
    project->latest_version = backend::StudioLatestVersion{version_id, files->version, VersionState::uploading};
    project->updated_at = now;
    project->versions.insert(project->versions.begin(), std::move(version));
    state.versions.insert_or_assign(version_id, publish_pipeline_status(version_id, files->version, channel));

    DemoUpload upload;
    upload.upload.upload_id = upload_id;
    upload.upload.version_id = version_id;
    upload.upload.total_bytes = files->package.size;
    upload.upload.state = UploadPhase::uploading;
    // The publish lists the upload's files only when extra files come with the package: a
    // package alone leaves the list empty (and the event without "files"), as the real upload
    // status does for a single upload, although the upload record's own account has the package
    // first in every list.
    if (!files->extras.empty()) {
      upload.upload.files.push_back(new_demo_upload_file(upload_id, "primary", files->package.name, files->package.size));
      for (const auto& extra : files->extras) {
        upload.upload.files.push_back(new_demo_upload_file(backend::random_uuid("upl"), "optional", extra.name, extra.size));
        upload.upload.total_bytes += extra.size;
      }
    }
    upload.projectId = project_id;
    upload.bytesPerSecond = demo_upload_speed(upload.upload.total_bytes);
    upload.phaseTicks = 0;
    answer = upload.upload;
    state.uploads.insert_or_assign(upload_id, std::move(upload));
  }
  emit([&](backend::UiEventSink& sink) { sink.emit_upload_state(answer); });
  co_return answer;
}

}  // namespace qv::demo
