#include "qv/demo/demo_background.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/async/async_sleep.hpp"

namespace qv::demo {

namespace {

constexpr std::uint64_t kTickMs = 250;
constexpr std::uint32_t kDownloadPhaseTicks = 6;
constexpr std::uint32_t kCompletingTicks = 4;
constexpr std::uint32_t kChecksDoneTicks = 6;
constexpr std::uint32_t kProcessingTicks = 14;

using core_types::DownloadState;
using backend::UploadPhase;
using backend::VersionStepKey;
using backend::VersionStepState;

bool download_active(DownloadState state) {
  return state == DownloadState::Downloading || state == DownloadState::Verifying ||
         state == DownloadState::Installing;
}

// The speed of a downloading entry at tick `tick`: its base speed swaying by ±15 %.
std::uint64_t download_speed(const DemoDownload& download, std::uint64_t tick) {
  const double phase = download.id.empty() ? 7.0 : static_cast<double>(fnv1a64(download.id) % 10);
  const double speed =
      static_cast<double>(download.baseSpeed) * (0.85 + 0.15 * std::sin(phase + 0.7 * static_cast<double>(tick)));
  if (std::isnan(speed) || speed <= 0.0) return 0;
  if (speed >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(speed);
}

// Bytes moved in one tick at `per_second`, always as if a tick were 250 ms.
std::uint64_t bytes_per_tick(std::uint64_t per_second) {
  if (per_second > std::numeric_limits<std::uint64_t>::max() / kTickMs) return per_second / 1000 * kTickMs;
  return per_second * kTickMs / 1000;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Starts, advances and finishes downloads; answers whether anything changed and the completions
// of the downloads that became done, in queue order.
bool advance_downloads(DemoState& state, std::uint64_t tick, std::vector<DownloadCompletion>& finished) {
  bool changed = false;
  const auto active = static_cast<std::uint64_t>(
      std::ranges::count_if(state.downloads, [](const DemoDownload& d) { return download_active(d.state); }));
  const std::uint64_t limit = state.settings.download_concurrency;
  std::uint64_t free_places = limit > active ? limit - active : 0;
  for (auto& download : state.downloads) {
    if (free_places == 0) break;
    if (download.state != DownloadState::Queued) continue;
    download.state = DownloadState::Downloading;
    --free_places;
    changed = true;
  }
  for (auto& download : state.downloads) {
    switch (download.state) {
      case DownloadState::Verifying:
      case DownloadState::Installing:
        if (++download.ticks < kDownloadPhaseTicks) break;
        download.ticks = 0;
        changed = true;
        if (download.state == DownloadState::Verifying) {
          download.state = DownloadState::Installing;
        } else {
          download.state = DownloadState::Done;
          if (download.completion) finished.push_back(std::move(*download.completion));
          download.completion.reset();
        }
        break;
      case DownloadState::Downloading: {
        const std::uint64_t speed = download_speed(download, tick);
        const std::uint64_t reached = saturating_add(download.received_bytes, bytes_per_tick(speed));
        download.received_bytes = std::min(reached, download.size_bytes);
        download.speed_bps = speed;
        if (reached >= download.size_bytes) {
          download.state = DownloadState::Verifying;
          download.speed_bps.reset();
          download.ticks = 0;
        }
        changed = true;
        break;
      }
      default:
        break;
    }
  }
  return changed;
}

std::vector<std::string> apply_completions(DemoState& state, std::vector<DownloadCompletion> finished) {
  std::vector<std::string> refs;
  for (auto& completion : finished) {
    if (auto* install = std::get_if<download_completion::Install>(&completion)) {
      refs.push_back(state.install_library_mod(std::move(install->mod)));
    } else if (auto* disabled = std::get_if<download_completion::InstallDisabled>(&completion)) {
      refs.push_back(state.install_library_mod_disabled(std::move(disabled->mod)));
    } else {
      auto& update = std::get<download_completion::Update>(completion);
      // A mod uninstalled meanwhile changes nothing; its ref is reported all the same.
      (void)state.apply_mod_update(update.ref, update.version);
      refs.push_back(update.ref);
    }
  }
  return refs;
}

// 1: sending finished; 2: the checks finished; 3: the scan finished.
struct PipelineEvent {
  int kind = 0;
  std::string version_id;
  std::string project_id;
};

std::vector<PipelineEvent> advance_uploads(DemoState& state, std::vector<backend::UploadState>& changed_uploads) {
  std::vector<PipelineEvent> events;
  for (auto& [id, upload] : state.uploads) {
    auto& record = upload.upload;
    bool changed = false;
    switch (record.state) {
      case UploadPhase::uploading: {
        const std::uint64_t reached = saturating_add(record.sent_bytes, bytes_per_tick(upload.speed()));
        record.sent_bytes = std::min(reached, record.total_bytes);
        if (reached >= record.total_bytes) {
          record.state = UploadPhase::completing;
          upload.ticks() = 0;
        }
        changed = true;
        break;
      }
      case UploadPhase::completing:
        if (++upload.ticks() >= kCompletingTicks) {
          record.state = UploadPhase::processing;
          upload.ticks() = 0;
          changed = true;
          events.push_back({1, record.version_id, upload.projectId});
        }
        break;
      case UploadPhase::processing:
        ++upload.ticks();
        if (upload.ticks() == kChecksDoneTicks) events.push_back({2, record.version_id, upload.projectId});
        if (upload.ticks() >= kProcessingTicks) {
          record.state = UploadPhase::done;
          changed = true;
          events.push_back({3, record.version_id, upload.projectId});
        }
        break;
      default:
        break;
    }
    if (changed) {
      update_demo_upload_files(upload);
      changed_uploads.push_back(record);
    }
  }
  return events;
}

void set_step(backend::VersionStatus& status, VersionStepKey key, VersionStepState to,
              std::optional<std::string> message, std::optional<std::string> at) {
  auto step = std::ranges::find(status.steps, key, &backend::VersionStep::key);
  if (step == status.steps.end()) return;
  step->state = to;
  step->message = std::move(message);
  step->at = std::move(at);
}

void move_version(DemoState& state, const PipelineEvent& event,
                  std::vector<std::pair<std::string, backend::VersionStatus>>& out) {
  auto found = state.versions.find(event.version_id);
  if (found == state.versions.end()) return;
  auto& status = found->second;
  const std::string now = demo_now_text();
  switch (event.kind) {
    case 1:
      status.status = backend::VersionState::processing;
      set_step(status, VersionStepKey::upload, VersionStepState::done, std::nullopt, now);
      set_step(status, VersionStepKey::validate, VersionStepState::running, "Checking the package", std::nullopt);
      break;
    case 2:
      set_step(status, VersionStepKey::validate, VersionStepState::done, std::nullopt, now);
      set_step(status, VersionStepKey::scan, VersionStepState::running, "Scanning files", std::nullopt);
      break;
    default:
      set_step(status, VersionStepKey::scan, VersionStepState::done, std::nullopt, now);
      set_step(status, VersionStepKey::review, VersionStepState::running, "Waiting for a moderator", std::nullopt);
      status.status = backend::VersionState::in_review;
      status.scan = backend::VersionScan{backend::ScanVerdict::clean,
                                         {backend::ScanEngine{"static", backend::ScanVerdict::clean, std::nullopt}}};
      break;
  }
  out.emplace_back(event.version_id, status);

  auto project = std::ranges::find(state.projects, event.project_id, &backend::StudioProject::id);
  if (project == state.projects.end()) return;
  if (project->latest_version && project->latest_version->id == event.version_id) {
    project->latest_version->status = status.status;
  }
  auto version = std::ranges::find(project->versions, event.version_id, &backend::StudioVersion::id);
  if (version != project->versions.end()) {
    version->status = status.status;
    if (event.kind == 1) {
      for (auto& file : version->files) {
        if (file.state == "uploading") file.state = "uploaded";
      }
    }
  }
  if (status.status == backend::VersionState::in_review && project->status == backend::PublicationStatus::draft) {
    project->status = backend::PublicationStatus::in_review;
  }
  project->updated_at = now;
}

}  // namespace

void update_demo_upload_files(DemoUpload& upload) {
  const auto& record = upload.upload;
  std::uint64_t budget = record.sent_bytes;
  auto fill = [&](backend::UploadFileState& file) {
    const bool optional = file.role == "optional";
    file.sent_bytes = std::min(file.total_bytes, budget);
    if (budget < file.total_bytes) {
      if (record.state == UploadPhase::failed) {
        file.state = UploadPhase::failed;
        file.error = record.error;
      } else {
        file.state = record.state == UploadPhase::paused ? UploadPhase::paused : UploadPhase::uploading;
        file.error.reset();
      }
    } else if (optional) {
      file.state = UploadPhase::done;
      file.error.reset();
    } else {
      file.state = record.state;
      file.error = record.state == UploadPhase::failed ? record.error : std::nullopt;
    }
    budget -= file.sent_bytes;
  };
  for (auto& file : upload.upload.files) {
    if (file.role == "optional") fill(file);
  }
  for (auto& file : upload.upload.files) {
    if (file.role != "optional") fill(file);
  }
}

DemoTickOutcome demo_tick(DemoState& state, std::uint64_t tick) {
  DemoTickOutcome out;
  std::vector<DownloadCompletion> finished;
  const bool downloads_changed = advance_downloads(state, tick, finished);
  out.installed_refs = apply_completions(state, std::move(finished));
  const auto pipeline = advance_uploads(state, out.uploads);
  for (const auto& event : pipeline) move_version(state, event, out.version_statuses);
  if (downloads_changed) out.downloads = state.download_items();
  if (auto active = state.require_active_install()) out.install_id = active->install_id;
  return out;
}

asio::awaitable<void> demo_background_ticker(std::weak_ptr<DemoShared> weak) {
  std::uint64_t tick = 0;
  for (;;) {
    std::chrono::nanoseconds delay{};
    {
      auto shared = weak.lock();
      if (!shared) co_return;
      delay = scaled_demo_delay(DemoBackend::from_shared(std::move(shared)), kTickMs);
    }
    // The demo's paced wait, but with no handle held: the ticker must not keep the backend alive.
    co_await platform::TimerSleeper::sleep_for(delay);
    auto shared = weak.lock();
    if (!shared) co_return;
    const DemoBackend demo = DemoBackend::from_shared(std::move(shared));
    DemoTickOutcome outcome;
    {
      auto locked = demo.lock_state();
      outcome = demo_tick(*locked, ++tick);
    }
    demo.emit([&](backend::UiEventSink& sink) {
      if (outcome.downloads) sink.emit_downloads_changed(*outcome.downloads);
      if (!outcome.installed_refs.empty()) sink.emit_library_changed(outcome.install_id, outcome.installed_refs);
    });
    if (!outcome.installed_refs.empty()) demo.schedule_auto_deploy();
    demo.emit([&](backend::UiEventSink& sink) {
      for (const auto& upload : outcome.uploads) sink.emit_upload_state(upload);
      for (const auto& [version_id, status] : outcome.version_statuses) sink.emit_studio_version_status(version_id, status);
    });
    // The strong handle ends here, before the next wait.
  }
}

}  // namespace qv::demo
