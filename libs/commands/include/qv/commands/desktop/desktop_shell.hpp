#pragma once
// What the desktop commands ask of the shell: the state of the window "main", desktop
// notifications, the native file dialogs, the desktop's handler of web and mail links and the
// program's exit. The toolkit's implementation lives with the window (libs/shell); the commands
// and their tests only see this interface. Every call may come from any thread; the callbacks
// may run on any thread (the toolkit's runs them on its main thread).
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::commands {

// The answers of the window "main" to three questions; none where a question failed (the
// compositor may not tell whether a window is minimised).
struct MainWindowLook {
  bool exists = false;
  std::optional<bool> visible;
  std::optional<bool> minimized;
  std::optional<bool> focused;
  friend bool operator==(const MainWindowLook&, const MainWindowLook&) = default;
};

enum class DialogKind : std::uint8_t { open_file, save_file, folder };

// One file-type filter: its label (".qorv, .zip") and its glob patterns ("*.[qQ][oO][rR][vV]").
struct DialogFilter {
  std::string label;
  std::vector<std::string> patterns;
  friend bool operator==(const DialogFilter&, const DialogFilter&) = default;
};

// A native dialog: no title or starting folder of its own; owned by the window "main" when it
// exists.
struct DialogRequest {
  DialogKind kind = DialogKind::open_file;
  std::optional<DialogFilter> filter;
  std::optional<std::string> initial_name;  // save dialogs
  friend bool operator==(const DialogRequest&, const DialogRequest&) = default;
};

// What the user chose: a local file name (bytes as the file system has them), or the location's
// URI when the chosen place has no local file name.
struct DialogChoice {
  std::string location;
  bool is_uri = false;
  friend bool operator==(const DialogChoice&, const DialogChoice&) = default;
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Asks the window "main" whether it is visible, minimised and focused.
  virtual void look_at_main_window(std::function<void(MainWindowLook)> done) = 0;
  // Shows a desktop notification under the program's identity; the refusal's text on failure.
  virtual void show_notification(std::string title, std::optional<std::string> body,
                                 std::function<void(std::expected<void, std::string>)> done) = 0;
  // Shows the dialog; `done` gets the choice, or nothing when the user cancelled. A dialog that
  // cannot be shown drops `done` without calling it.
  virtual void show_dialog(DialogRequest request, std::function<void(std::optional<DialogChoice>)> done) = 0;
  // Hands a URI to the desktop's default handler of its scheme; the error's text on failure.
  virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
  // Asks the program to end with this exit code; returns at once.
  virtual void request_exit(int code) = 0;
  // Brings the window "main" forward: out of the minimised state, shown, given the focus, in that
  // order. Nothing when there is no such window; never fails. Returns at once.
  virtual void focus_main_window() = 0;
};

// The monotonic clock of the rate limit of desktop notifications (tests bring their own).
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
inline MonotonicClock steady_clock_now() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace qv::commands
