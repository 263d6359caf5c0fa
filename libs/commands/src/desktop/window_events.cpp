#include "qv/commands/desktop/window_events.hpp"

namespace qv::commands {

void on_main_window_event(const AppState& state, WindowEventTarget& window, const WindowEvent& event,
                          PickedPaths& picks) {
  if (window.label() != "main") return;
  if (std::holds_alternative<CloseRequested>(event)) {
    if (!state.close_to_tray()) return;
    window.prevent_close();
    (void)window.hide();
    return;
  }
  for (const auto& path : std::get<FilesDropped>(event).paths) picks.remember_picked_path(path);
}

}  // namespace qv::commands
