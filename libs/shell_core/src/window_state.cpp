#include "qv/shell_core/window_state.hpp"

#include <tuple>

#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"

template <>
struct qv::json::Record<qv::shell_core::WindowState> {
  using S = qv::shell_core::WindowState;
  static constexpr std::string_view name = "WindowState";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("width", &S::width),         json::field("height", &S::height),
      json::field("x", &S::x),                 json::field("y", &S::y),
      json::field("maximized", &S::maximized), json::field("decorated", &S::decorated),
      json::field("fullscreen", &S::fullscreen),
  };
};

namespace qv::shell_core {

std::optional<WindowState> load_window_state(const std::filesystem::path& file) {
  auto text = platform::read_file(file);
  if (!text) return std::nullopt;
  auto state = json::from_text<WindowState>(*text);
  if (!state) return std::nullopt;
  return *state;
}

void save_window_state(const std::filesystem::path& file, const WindowState& state) {
  json::Object out{{"width", state.width},
                   {"height", state.height},
                   {"maximized", state.maximized},
                   {"decorated", state.decorated},
                   {"fullscreen", state.fullscreen}};
  if (state.x && state.y) {
    out.insert_or_assign("x", *state.x);
    out.insert_or_assign("y", *state.y);
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (auto written = platform::write_file_atomic(file, json::to_compact(json::JsonValue(std::move(out)))); !written) {
    platform::log_warn("qv_app::window", "could not save the window state", {{"path", file.string()}});
  }
}

}  // namespace qv::shell_core
