#include "qv/commands/startup_task.hpp"

#include "qv/backend/backend.hpp"
#include "qv/backend/settings/settings.hpp"

namespace qv::commands {

asio::awaitable<void> start_backend_services(AppState& state) {
  const backend::BackendHandle backend = state.backend();
  // The close-to-tray and notification flags follow the stored settings from the start, as the
  // application state's writers list this task among them; the notification and window commands'
  // own account keeps the flags at their start values until the settings commands first run, which
  // would have the window close the program while the player chose to keep it in the tray.
  auto settings = co_await backend->settings_get();
  if (settings) state.apply_settings_flags(*settings);
  co_await backend->start_background();
}

}  // namespace qv::commands
