#include "qv/shell/desktop_shell_gtk.hpp"

#include "qv/shell/file_picker.hpp"
#include "qv/shell/tray.hpp"
#include "shell_pch.hpp"

namespace qv::shell {

namespace {

PickKind pick_kind_of(commands::DialogKind kind) {
  switch (kind) {
    case commands::DialogKind::open_file: return PickKind::open_file;
    case commands::DialogKind::save_file: return PickKind::save_file;
    case commands::DialogKind::folder: return PickKind::folder;
  }
  return PickKind::open_file;
}

// Wayland keeps a window's minimised state to the compositor: GDK cannot tell.
bool compositor_hides_iconify(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  return display != nullptr && std::string_view(G_OBJECT_TYPE_NAME(display)).find("Wayland") != std::string_view::npos;
}

}  // namespace

commands::MainWindowLook GtkDesktopShell::look_at(const MainWindow* window) {
  commands::MainWindowLook look;
  auto* native = window != nullptr ? static_cast<GtkWindow*>(window->native_window()) : nullptr;
  if (native == nullptr) return look;
  look.exists = true;
  GtkWidget* widget = GTK_WIDGET(native);
  look.visible = gtk_widget_get_visible(widget) != FALSE;
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface != nullptr && !compositor_hides_iconify(widget)) {
    look.minimized = (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  look.focused = gtk_window_is_active(native) != FALSE;
  return look;
}

MainWindow* GtkDesktopShell::find_window(std::string_view label) const {
  return label == "main" ? window_.load() : nullptr;
}

void GtkDesktopShell::look_at_main_window(std::function<void(commands::MainWindowLook)> done) {
  MainWindow::run_on_main([this, done = std::move(done)] { done(look_at(find_window("main"))); });
}

void GtkDesktopShell::show_notification(std::string title, std::optional<std::string> body,
                                        std::function<void(std::expected<void, std::string>)> done) {
  MainWindow::run_on_main([title = std::move(title), body = std::move(body), done = std::move(done)] {
    done(shell::show_notification(title, body.value_or("")));
  });
}

// GTK shows its dialogs from the main loop, not from a thread of their own as Windows' item
// dialogs are shown: the chooser starts on the main thread and answers through `done` there,
// while the main loop goes on (README, "On Linux").
void GtkDesktopShell::show_dialog(commands::DialogRequest request,
                                  std::function<void(std::optional<commands::DialogChoice>)> done) {
  MainWindow::run_on_main([this, request = std::move(request), done = std::move(done)]() mutable {
    PickRequest pick;
    pick.kind = pick_kind_of(request.kind);
    if (request.filter) pick.filters.push_back({request.filter->label, request.filter->patterns});
    pick.suggested_name = std::move(request.initial_name);
    if (MainWindow* window = find_window("main")) pick.owner = window->native_window();
    pick_location(pick, [done = std::move(done)](std::optional<PickedLocation> chosen) {
      if (!chosen) {
        done(std::nullopt);
      } else {
        done(commands::DialogChoice{std::move(chosen->text), chosen->is_uri});
      }
    });
  });
}

std::expected<void, std::string> GtkDesktopShell::open_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) != FALSE) return {};
  std::string text = error != nullptr ? error->message : "no program opens this link";
  if (error != nullptr) g_error_free(error);
  return std::unexpected(std::move(text));
}

void GtkDesktopShell::request_exit(int) {
  // The loop's end is the program's orderly exit with code 0 (main returns it).
  MainWindow::run_on_main([this] {
    if (MainWindow* window = find_window("main")) window->quit();
  });
}

void GtkDesktopShell::focus_main_window() {
  MainWindow::run_on_main([this] {
    if (MainWindow* window = find_window("main")) window->present();
  });
}

}  // namespace qv::shell
