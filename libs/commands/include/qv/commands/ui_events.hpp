#pragma once
// The ten events the native side sends the page, and the one road by which they leave. Every
// emitter returns nothing, never fails towards its caller and may be called from any thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/account/auth_state.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/jobs/job_events.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/commands/desktop/deep_link.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::commands {

namespace event_name {
inline constexpr std::string_view auth_state = "auth://state";
inline constexpr std::string_view game_state = "game://state";
inline constexpr std::string_view job_progress = "job://progress";
inline constexpr std::string_view job_finished = "job://finished";
inline constexpr std::string_view studio_upload = "studio://upload";
inline constexpr std::string_view library_changed = "library://changed";
inline constexpr std::string_view downloads_changed = "downloads://changed";
inline constexpr std::string_view app_update_available = "update://app-available";
inline constexpr std::string_view studio_version_status = "studio://version-status";
inline constexpr std::string_view deep_link_received = "deeplink://received";
inline constexpr std::string_view new_deep_link_urls = "deep-link://new-url";
}  // namespace event_name

// Where events go: the window shell's broadcast to its web views.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, json::JsonValue payload) = 0;
  // "job://progress" with its payload; by default as its JSON value through `emit`.
  virtual void emit_job_progress(const backend::JobProgress& progress);
};

// Sends the event's JSON text to every web view; a failure comes back as its text. With no web
// view the event is simply lost (success).
using EventBroadcast = std::function<std::expected<void, std::string>(std::string_view event, const std::string& json)>;
// The sink over the shell's broadcast: a failure is logged at warning level ("failed to emit
// event", target qv_app::events, fields event and error) and dropped.
std::shared_ptr<EventSink> emit_event_value(EventBroadcast broadcast);

using backend::JobFinished;
using backend::JobProgress;

struct AppUpdateAvailable {
  std::string version;
  std::string notes;
  bool critical = false;
  bool forced = false;
};

// The payload of "studio://version-status": the version and its new review status, the same
// status that `studio_version_status` answers.
struct VersionStatusEvent {
  std::string version_id;
  backend::VersionStatus status;
};

// The payloads as JSON values (members sorted by key bytes, as every JSON object here). The studio
// events carry the records' own value forms (studio_record_writers.hpp).
json::JsonValue version_status_event_value(const VersionStatusEvent& event);
json::JsonValue auth_state_event_value(const backend::AuthState& state);
json::JsonValue game_state_event_value(const backend::GameState& state);
json::JsonValue job_progress_event_value(const JobProgress& progress);
json::JsonValue job_finished_event_value(const JobFinished& finished);

class UiEvents {
 public:
  explicit UiEvents(std::shared_ptr<EventSink> sink) : sink_(std::move(sink)) {}

  void emit_auth_state(const backend::AuthState& state) const;
  void emit_game_state(const backend::GameState& state) const;
  // Unthrottled: job bodies report through emit_job_progress (qv/backend/jobs/job_context.hpp).
  void emit_job_progress_event(const JobProgress& progress) const;
  void emit_job_finished(const JobFinished& finished) const;
  void emit_studio_upload(const backend::UploadState& upload) const;
  void emit_library_changed(std::string_view install_id, std::vector<std::string> refs) const;
  void emit_downloads_changed(const std::vector<core_types::DownloadItem>& items) const;
  void emit_app_update_available(const AppUpdateAvailable& update) const;
  void emit_studio_version_status(std::string_view version_id, const backend::VersionStatus& status) const;
  void emit_deep_link(const DeepLink& link) const;
  // Not one of the ten: the deep-link plug-in's own "deep-link://new-url" with the links that
  // reached the running program (a JSON array of URL texts), which the page may listen to.
  void emit_new_deep_link_urls(const std::vector<std::string>& urls) const;

 private:
  template <class Build>
  void send(std::string_view event, Build&& build) const;
  std::shared_ptr<EventSink> sink_;
};

}  // namespace qv::commands
