// The demo's updates and download queue: the updates the catalogue offers, applying them as
// simulated downloads followed by an update job, and pausing, resuming and cancelling downloads.
#include <algorithm>

#include <fmt/format.h>

#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/library_records/mod_update.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "demo_operation_helpers.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;
using core_types::DownloadState;

namespace {

backend::ModUpdate demo_mod_update(const DemoMod& mod, const DemoUpdateOffer& offer) {
  backend::ModUpdate update;
  update.ref = *manifest::RefParts::from_text(mod.mod.ref);
  update.name = mod.mod.name;
  update.thumbnail_url = mod.mod.thumbnail_url;
  update.from = mod.mod.version;
  update.to = offer.version;
  update.version_id = demo_version_id(mod.mod.ref, offer.version);
  update.changelog_excerpt = offer.notes;
  update.published_at = offer.published_at;
  update.size_bytes = offer.size_bytes;
  update.compatible = offer.compatible;
  if (mod.mod.pinned) {
    update.policy = backend::UpdateCheckPolicy::Pinned;
    update.update_policy = backend::UpdatePolicy::Never;
  } else {
    update.policy = mod.policy == backend::UpdatePolicy::Auto ? backend::UpdateCheckPolicy::Auto
                                                              : backend::UpdateCheckPolicy::Notify;
    update.update_policy = mod.policy;
  }
  update.code_consent = mod.mod.has_code;
  return update;
}

DemoDownload* find_download(DemoState& state, std::string_view id) {
  auto found = std::ranges::find(state.downloads, id, &DemoDownload::id);
  return found == state.downloads.end() ? nullptr : &*found;
}

AppError download_not_found() { return demo_error(ErrorCode::NotFound, "Download not found."); }

}  // namespace

std::vector<backend::ModUpdate> collect_demo_mod_updates(const std::vector<DemoMod>& library) {
  std::vector<backend::ModUpdate> out;
  for (const auto& mod : library) {
    // A ref that isn't one (never the case for catalogue mods) has no update to show.
    if (!mod.pendingUpdate || !manifest::RefParts::from_text(mod.mod.ref)) continue;
    out.push_back(demo_mod_update(mod, *mod.pendingUpdate));
  }
  return out;
}

AsyncResult<std::vector<backend::ModUpdate>> DemoBackend::updates_check() {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto locked = lock_state();
  co_return collect_demo_mod_updates(locked->library);
}

AsyncResult<backend::JobStarted> DemoBackend::updates_apply(std::vector<std::string> refs, bool code_consent) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  if (refs.empty()) co_return std::unexpected(ops::select_one());
  if (auto checked = ops::check_refs(refs); !checked) co_return std::unexpected(std::move(checked.error()));
  std::vector<std::pair<DemoMod, DownloadCompletion>> downloads;
  {
    auto locked = lock_state();
    for (const auto& ref : refs) {
      const DemoMod* mod = locked->find_library_mod(ref);
      if (mod == nullptr) co_return std::unexpected(demo_not_installed(ref));
      if (!mod->pendingUpdate) co_return ops::refuse(ErrorCode::Validation, fmt::format("{} is up to date.", mod->mod.name));
      const DemoUpdateOffer& offer = *mod->pendingUpdate;
      if (!code_consent && mod->mod.has_code) {
        co_return ops::refuse(ErrorCode::PermissionDenied,
                              fmt::format("{} {} runs code in your game. Review the update and confirm that you trust it.",
                                          mod->mod.name, offer.version));
      }
      if (mod->mod.pinned) {
        co_return ops::refuse(ErrorCode::Conflict,
                              fmt::format("{} is pinned to {}. Unpin it to update.", mod->mod.name, mod->mod.version));
      }
      DemoMod record = *mod;
      record.mod.size_bytes = offer.size_bytes;
      record.set_version(offer.version);
      downloads.emplace_back(std::move(record), DownloadCompletion{download_completion::Update{ref, offer.version}});
    }
  }
  std::vector<std::string> ids = queue_downloads(std::move(downloads));
  std::string job = start_demo_job(*this, backend::JobKind::update, [ids = std::move(ids)](DemoJobRun run) mutable {
    return demo_update_job(std::move(run), std::move(ids));
  });
  co_return backend::JobStarted{std::move(job)};
}

AsyncResult<std::vector<core_types::DownloadItem>> DemoBackend::downloads_list() {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto locked = lock_state();
  co_return locked->download_items();
}

AsyncResult<void> DemoBackend::download_pause(std::string id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  {
    auto locked = lock_state();
    DemoDownload* download = find_download(*locked, id);
    if (download == nullptr) co_return std::unexpected(download_not_found());
    switch (download->state) {
      case DownloadState::Queued:
      case DownloadState::Downloading:
        download->state = DownloadState::Paused;
        download->speed_bps.reset();
        break;
      case DownloadState::Paused: break;
      default: co_return ops::refuse(ErrorCode::Conflict, "Only queued or running downloads can be paused.");
    }
  }
  emit_downloads_changed();
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::download_resume(std::string id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  {
    auto locked = lock_state();
    DemoDownload* download = find_download(*locked, id);
    if (download == nullptr) co_return std::unexpected(download_not_found());
    switch (download->state) {
      case DownloadState::Paused: download->state = DownloadState::Queued; break;
      case DownloadState::Failed:
        download->state = DownloadState::Queued;
        download->received_bytes = 0;
        download->error.reset();
        break;
      case DownloadState::Queued:
      case DownloadState::Downloading: break;
      default: co_return ops::refuse(ErrorCode::Conflict, "This download can't be resumed.");
    }
  }
  emit_downloads_changed();
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::download_cancel(std::string id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  {
    auto locked = lock_state();
    DemoDownload* download = find_download(*locked, id);
    if (download == nullptr) co_return std::unexpected(download_not_found());
    if (core_types::download_finished(download->state)) {
      co_return ops::refuse(ErrorCode::Conflict, "This download already finished.");
    }
    download->state = DownloadState::Cancelled;
    download->speed_bps.reset();
    download->completion.reset();
  }
  emit_downloads_changed();
  co_return std::expected<void, AppError>{};
}

}  // namespace qv::demo
