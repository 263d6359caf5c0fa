#include "qv/commands/startup_task.hpp"

#include "qv/backend/backend.hpp"
#include "qv/backend/settings/settings.hpp"

namespace qv::commands {

asio::awaitable<void> start_backend_services(AppState& state) {
  const backend::BackendHandle backend = state.backend();
  auto settings = co_await backend->settings_get();
  if (settings) state.apply_settings_flags(*settings);
  co_await backend->start_background();
}

}  // namespace qv::commands
