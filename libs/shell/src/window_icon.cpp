#include "window_icon.hpp"

#include "qv/platform/log.hpp"

extern "C" const unsigned char qv_window_icon_png[];
extern "C" const unsigned char qv_window_icon_png_end[];

namespace qv::shell {

GdkPixbuf* load_window_icon() {
  auto size = static_cast<gsize>(qv_window_icon_png_end - qv_window_icon_png);
  GInputStream* stream = g_memory_input_stream_new_from_data(qv_window_icon_png, static_cast<gssize>(size), nullptr);
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
  g_object_unref(stream);
  if (!icon) {
    platform::log_warn("qv_app::window", "failed to load the window icon", {{"error", error ? error->message : ""}});
    if (error) g_error_free(error);
  }
  return icon;
}

}  // namespace qv::shell
