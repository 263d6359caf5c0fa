#pragma once
// Where the real backend sends the page's events. The command layer implements it with its event
// writers ("library://changed", "game://state", "auth://state", "downloads://changed", the job
// events).
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/account/auth_state.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/jobs/job_events.hpp"
#include "qv/core_types/web/download_item.hpp"

namespace qv::backend {

struct UploadState;
struct VersionStatus;

class UiEventSink {
 public:
  virtual ~UiEventSink() = default;
  virtual void emit_library_changed(std::string_view install_id, std::vector<std::string> refs) = 0;
  virtual void emit_game_state(const GameState& state) = 0;
  virtual void emit_auth_state(const AuthState& state) = 0;
  virtual void emit_downloads_changed(const std::vector<core_types::DownloadItem>& items) = 0;
  // "studio://upload"; sinks without a studio page ignore it.
  virtual void emit_upload_state(const UploadState& /*state*/) {}
  // "studio://version-status" {versionId, status}; sinks without a studio page ignore it.
  virtual void emit_studio_version_status(std::string_view /*version_id*/, const VersionStatus& /*status*/) {}
  // "job://progress" (already thinned by the job's throttle) and "job://finished".
  virtual void emit_job_progress(const JobProgress& /*progress*/) {}
  virtual void emit_job_finished(const JobFinished& /*finished*/) {}
};

}  // namespace qv::backend
