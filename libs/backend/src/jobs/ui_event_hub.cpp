#include "qv/backend/jobs/ui_event_hub.hpp"

#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/shared/display_texts.hpp"

#include "qv/backend/real_backend/wiring_helpers.hpp"

#include "qv/backend/account/auth_state_reshape.hpp"
#include "qv/backend/studio/studio_upload_state.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/net/uploads/upload_manager.hpp"
#include <fmt/format.h>

#include "qv/platform/log.hpp"
#include "qv/platform/overloaded.hpp"
#include "qv/platform/time.hpp"

namespace qv::backend {

void UiEventHub::set_downloads(std::weak_ptr<core::DownloadQueue> downloads) {
  std::lock_guard lock(mutex_);
  if (downloads_set_) return;
  downloads_ = std::move(downloads);
  downloads_set_ = true;
}

void UiEventHub::set_uploads(std::weak_ptr<net::UploadManager> uploads) {
  std::lock_guard lock(mutex_);
  if (uploads_set_) return;
  uploads_ = std::move(uploads);
  uploads_set_ = true;
}

void UiEventHub::on_upload_event(const core_types::UploadProgress& progress) {
  std::shared_ptr<net::UploadManager> uploads;
  {
    std::lock_guard lock(mutex_);
    uploads = uploads_.lock();
  }
  std::vector<net::UploadView> entries;
  if (uploads) entries = uploads->snapshot();
  auto state = build_upload_status(progress, entries);
  if (!state) {
    platform::log_warn("qv_app::backend::real::wiring", fmt::format("upload event: {}", state.error().message));
    return;
  }
  if (sink_) sink_->emit_upload_state(*state);
}

void UiEventHub::set_auth_change_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  if (auth_hook_) return;
  auth_hook_ = std::make_shared<const std::function<void()>>(std::move(hook));
}

void UiEventHub::forward_core_event(core::CoreEvent event) {
  std::visit(platform::Overloaded{
                 [&](const core::ModsChanged& e) {
                   if (sink_) sink_->emit_library_changed(e.install_id, display_all_to_strings(e.mod_refs));
                 },
                 [&](const core::InstallAdded& e) {
                   if (sink_) sink_->emit_library_changed(e.install_id, {});
                 },
                 [&](const core::BuildChanged& e) {
                   if (sink_) sink_->emit_library_changed(e.install_id, {});
                 },
                 [&](const core::LibraryChanged& e) {
                   if (sink_) sink_->emit_library_changed(e.install_id, {});
                 },
                 [&](const core::DownloadsChanged&) { publish_downloads(); },
                 [&](const core::UploadChanged& e) { on_upload_event(e.progress); },
                 [&](const core::DefinitionUpdated&) {
                   log_gsd_updated();
                 },
                 [&](const core::GameStateChanged& e) {
                   // The page's record through its reshape; a refusal sends nothing.
                   auto state = reshape_game_state(core::GameState{e.install_id, e.running, core_types::build_state(e.build)});
                   if (!state) {
                     log_game_state_event(state.error().message);
                   } else if (sink_) {
                     sink_->emit_game_state(*state);
                   }
                 },
                 [&](const core::AuthChanged& e) {
                   // The one conversion of the page's record; a refusal sends nothing.
                   if (auto reshaped = reshape_auth_state(e.state); !reshaped) {
                     log_auth_event(reshaped.error().message);
                   } else if (sink_) {
                     sink_->emit_auth_state(*reshaped);
                   }
                   std::shared_ptr<const std::function<void()>> hook;
                   {
                     std::lock_guard lock(mutex_);
                     hook = auth_hook_;
                   }
                   if (hook && *hook) (*hook)();
                 },
             },
             event);
}

std::vector<core_types::DownloadItem> download_event_items(const std::vector<core::DownloadEntry>& entries) {
  std::vector<core_types::DownloadView> views;
  views.reserve(entries.size());
  for (const auto& entry : entries) views.push_back(core_types::download_item_view(entry));
  return core_types::readable_download_items(views);
}

void UiEventHub::publish_downloads() {
  std::shared_ptr<core::DownloadQueue> downloads;
  {
    std::lock_guard lock(mutex_);
    downloads = downloads_.lock();
  }
  if (!downloads || !sink_) return;
  sink_->emit_downloads_changed(download_event_items(downloads->list()));
}

}  // namespace qv::backend
