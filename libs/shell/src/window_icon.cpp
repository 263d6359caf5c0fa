#include "window_icon.hpp"

extern "C" const unsigned char qv_window_icon_png[];
extern "C" const unsigned char qv_window_icon_png_end[];

namespace qv::shell {

std::expected<GdkPixbuf*, std::string> load_window_icon() {
  auto size = static_cast<gsize>(qv_window_icon_png_end - qv_window_icon_png);
  GInputStream* stream = g_memory_input_stream_new_from_data(qv_window_icon_png, static_cast<gssize>(size), nullptr);
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
  g_object_unref(stream);
  if (!icon) {
    std::string why = error ? error->message : "the icon built into the program cannot be read";
    if (error) g_error_free(error);
    return std::unexpected(std::move(why));
  }
  return icon;
}

}  // namespace qv::shell
