#pragma once
// The remembered state of the main window (".window-state.json"): size, position, maximised,
// decorations and full screen, never whether it was visible. No position is kept where the
// windowing system does not let programs place windows (Wayland).
#include <cstdint>
#include <filesystem>
#include <optional>

namespace qv::shell_core {

struct WindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::int64_t> x;
  std::optional<std::int64_t> y;
  bool maximized = false;
  bool decorated = false;
  bool fullscreen = false;
};

// Nothing when the file is missing or not a state we wrote.
std::optional<WindowState> load_window_state(const std::filesystem::path& file);
// Written atomically; failures are logged, not reported.
void save_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace qv::shell_core
