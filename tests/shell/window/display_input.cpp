#include "display_input.hpp"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qv::shell::test {

void drag_with_the_pointer(int from_x, int from_y, int to_x, int to_y) {
  struct Step {
    int x, y;
    int button;  // 0: move only, 1: press, -1: release
  };
  auto* steps = new std::vector<Step>{{from_x, from_y, 0}, {from_x, from_y, 1}};
  for (int i = 1; i <= 12; ++i) {
    steps->push_back({from_x + (to_x - from_x) * i / 12, from_y + (to_y - from_y) * i / 12, 0});
  }
  steps->push_back({to_x + 5, to_y + 5, 0});
  steps->push_back({to_x + 5, to_y + 5, -1});
  auto* at = new std::size_t(0);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 40,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<std::pair<std::vector<Step>*, std::size_t*>*>(data);
        auto& [list, index] = *state;
        Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        const Step& step = (*list)[*index];
        if (step.button == 0) XTestFakeMotionEvent(display, -1, step.x, step.y, CurrentTime);
        if (step.button != 0) XTestFakeButtonEvent(display, 1, step.button > 0 ? True : False, CurrentTime);
        XFlush(display);
        return ++*index < list->size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new std::pair<std::vector<Step>*, std::size_t*>(steps, at),
      [](gpointer data) {
        auto* state = static_cast<std::pair<std::vector<Step>*, std::size_t*>*>(data);
        delete state->first;
        delete state->second;
        delete state;
      });
}

void press_keys(const char* combination) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  std::vector<KeyCode> codes;
  std::string rest = combination;
  for (std::size_t at = 0; at <= rest.size();) {
    const std::size_t plus = rest.find('+', at);
    std::string name = rest.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    if (name == "alt") name = "Alt_L";
    codes.push_back(XKeysymToKeycode(display, XStringToKeysym(name.c_str())));
    if (plus == std::string::npos) break;
    at = plus + 1;
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XFlush(display);
}

}  // namespace qv::shell::test
