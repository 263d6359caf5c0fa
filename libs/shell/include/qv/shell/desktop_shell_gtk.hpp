#pragma once
// The desktop commands' shell on GTK: the window "main" asked on the main thread (hidden,
// iconified, active), desktop notifications through libnotify, the native dialogs
// (GtkFileChooserNative, so a portal serves them where there is one), links handed to GIO's
// default handler of their scheme, hiding the window and ending the program. No GTK header here.
#include <atomic>
#include <string_view>

#include "qv/commands/desktop/desktop_shell.hpp"
#include "qv/shell/main_window.hpp"

namespace qv::shell {

class GtkDesktopShell final : public commands::DesktopShell {
 public:
  // The window "main" once it exists (main thread); null again before it goes. Until then the
  // window questions answer that there is none and the dialogs open without an owner.
  void attach(MainWindow* window) { window_.store(window); }

  void look_at_main_window(std::function<void(commands::MainWindowLook)> done) override;
  void show_notification(std::string title, std::optional<std::string> body,
                         std::function<void(std::expected<void, std::string>)> done) override;
  void show_dialog(commands::DialogRequest request,
                   std::function<void(std::optional<commands::DialogChoice>)> done) override;
  std::expected<void, std::string> open_uri(const std::string& uri) override;
  void request_exit(int code) override;
  void focus_main_window() override;

  // The window with this label while it exists: the one window "main"; nullptr for any other label.
  MainWindow* find_window(std::string_view label) const;

  // What the window "main" answers now (main thread).
  static commands::MainWindowLook look_at(const MainWindow* window);

 private:
  std::atomic<MainWindow*> window_{nullptr};
};

}  // namespace qv::shell
