#pragma once
// The window-event hook of the program: what it does when a window is asked to close or has files
// dropped on it. The toolkit's window hands each such event to on_main_window_event, on its own
// thread, with the window as a WindowEventTarget; nothing here knows the toolkit.
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/picked_paths.hpp"

namespace qv::commands {

// The user pressed the window's close button, or the system asked the window to close.
struct CloseRequested {};
// Files or folders released over the window, their local paths in the order given.
struct FilesDropped {
  std::vector<std::string> paths;
};
using WindowEvent = std::variant<CloseRequested, FilesDropped>;

// The window an event belongs to, as the hook may act on it.
class WindowEventTarget {
 public:
  virtual ~WindowEventTarget() = default;
  virtual std::string_view label() const = 0;
  // Keeps the close from going ahead (a close request only).
  virtual void prevent_close() = 0;
  // Hides the window; the program goes on running. The shell's error text when it cannot.
  virtual std::expected<void, std::string> hide() = 0;
};

// Acts on the window "main" only. A close request while close-to-tray is on is prevented and the
// window hidden (a failure to hide is dropped: the window stays); with it off the close goes
// ahead, and with the window the program ends. Every dropped path is recorded as a pick, so that a
// command given it later accepts it as chosen in a dialog.
void on_main_window_event(const AppState& state, WindowEventTarget& window, const WindowEvent& event,
                          PickedPaths& picks = picked_paths());

}  // namespace qv::commands
