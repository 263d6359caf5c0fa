#include "qv/commands/backend_event_sink.hpp"

#include "qv/backend/studio/studio_status_records.hpp"

namespace qv::commands {

namespace {

class BackendEventSink final : public backend::UiEventSink {
 public:
  explicit BackendEventSink(std::shared_ptr<EventSink> sink) : events_(std::move(sink)) {}
  void emit_library_changed(std::string_view install_id, std::vector<std::string> refs) override {
    events_.emit_library_changed(install_id, std::move(refs));
  }
  void emit_game_state(const backend::GameState& state) override { events_.emit_game_state(state); }
  void emit_auth_state(const backend::AuthState& state) override { events_.emit_auth_state(state); }
  void emit_downloads_changed(const std::vector<core_types::DownloadItem>& items) override {
    events_.emit_downloads_changed(items);
  }
  void emit_upload_state(const backend::UploadState& state) override { events_.emit_studio_upload(state); }
  void emit_studio_version_status(std::string_view version_id, const backend::VersionStatus& status) override {
    events_.emit_studio_version_status(version_id, status);
  }
  void emit_job_progress(const backend::JobProgress& progress) override { events_.emit_job_progress_event(progress); }
  void emit_job_finished(const backend::JobFinished& finished) override { events_.emit_job_finished(finished); }

 private:
  UiEvents events_;
};

}  // namespace

std::shared_ptr<backend::UiEventSink> backend_event_sink(std::shared_ptr<EventSink> sink) {
  return std::make_shared<BackendEventSink>(std::move(sink));
}

}  // namespace qv::commands
