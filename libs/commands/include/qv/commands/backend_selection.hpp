#pragma once
// The choice, once per process, between the demo and the real backend, made where both are known.
#include <memory>
#include <string_view>
#include <utility>

#include "qv/backend/backend_fwd.hpp"
#include "qv/commands/ui_events.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::commands {

// The sink the setup hook builds over the running program: every event leaves through the shell's
// sink, and the backend handed this sink runs its tasks on the program's runtime, which outlives it.
class AppEventSink final : public EventSink {
 public:
  AppEventSink(std::shared_ptr<EventSink> shell, platform::Runtime& runtime)
      : shell_(std::move(shell)), runtime_(runtime) {}
  void emit(std::string_view event, json::JsonValue payload) override;
  void emit_job_progress(const backend::JobProgress& progress) override;
  platform::Runtime& runtime() const { return runtime_; }

 private:
  std::shared_ptr<EventSink> shell_;
  platform::Runtime& runtime_;
};

// Demo mode: the demo backend over the configuration's data folder (already its "demo" subfolder),
// at the normal pace, in the sign-in state `read_demo_auth_flag` reads. Otherwise the real backend
// with a copy of the configuration and the service overrides of the environment ("QUORVEL_DEMO_AUTH"
// is then not read); it comes up in recovery mode when its wiring fails, so there is always one.
backend::BackendHandle create_backend(const shell_core::StartupConfig& config, std::shared_ptr<AppEventSink> sink);

}  // namespace qv::commands
