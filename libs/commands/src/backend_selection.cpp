#include "qv/commands/backend_selection.hpp"

#include <filesystem>
#include <utility>

#include "qv/backend/demo_auth_mode.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/backend/real_backend/service_endpoints.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/platform/panic.hpp"
#include "qv/platform/system/known_folders.hpp"

namespace qv::commands {

void AppEventSink::emit(std::string_view event, json::JsonValue payload) { shell_->emit(event, std::move(payload)); }

void AppEventSink::emit_job_progress(const backend::JobProgress& progress) { shell_->emit_job_progress(progress); }

backend::BackendHandle create_backend(const shell_core::StartupConfig& config, std::shared_ptr<AppEventSink> sink) {
  platform::Runtime& runtime = sink->runtime();
  if (config.demo) {
    const std::filesystem::path data_dir = config.data_dir;
    auto demo = demo::DemoBackend::create(backend_event_sink(std::move(sink)), data_dir, 1.0,
                                          backend::read_demo_auth_flag(), runtime.executor());
    // A built-in data set that does not read is a defect of the build: the program stops right
    // here with the data set's own message, not as a failed set-up.
    if (!demo) platform::panic(demo.error().message);
    demo->shared()->blocking_executor = runtime.blocking_executor();
    return std::make_shared<demo::DemoBackend>(std::move(*demo));
  }
  const shell_core::StartupConfig copy = shell_core::clone_startup_config(config);
  return backend::start_real_backend(backend_event_sink(std::move(sink)), copy,
                                     backend::read_service_overrides(platform::system_environment()), runtime);
}

}  // namespace qv::commands
