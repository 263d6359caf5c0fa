// The desktop commands over the toolkit's shell, under the virtual display: the window "main"
// answers the notification command's questions, the folder and file dialogs answer the pickers
// (a cancel, then a chosen file under the one case-insensitive filter), the window commands act on
// the window the call came from (closing hides it to the tray or ends the loop), and a link
// without a handler is the launcher's error.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "qv/backend/settings/settings.hpp"
#include "qv/commands/account/notification_commands.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/window_commands.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/shell/desktop_shell_gtk.hpp"
#include "qv/shell/main_window.hpp"

namespace qv::shell_core {
AssetTable test_asset_table();
}

namespace qv::shell {


namespace {

namespace fs = std::filesystem;

struct Answer {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::string> text;
};

// Dispatches the call and runs the main loop until its answer came: "ok <value>" or "err <error>".
// `while_waiting` runs on each turn of the loop (to answer a dialog).
// `window` is the calling window (none: a page of no window).
std::string call_on_loop(commands::Dispatcher& dispatcher, std::string name, std::string_view args,
                         const std::function<void()>& while_waiting = {},
                         std::shared_ptr<commands::CallerWindow> window = nullptr) {
  auto answer = std::make_shared<Answer>();
  EXPECT_TRUE(dispatcher.dispatch_command(commands::CommandCall{std::move(name), *json::parse(args),
                                                        [answer](commands::CommandReply reply) {
                                                          std::lock_guard lock(answer->mutex);
                                                          answer->text = (reply.ok ? "ok " : "err ") + reply.json_text();
                                                        },
                                                        std::move(window)}));
  const gint64 until = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < until) {
    g_main_context_iteration(nullptr, FALSE);
    if (while_waiting) while_waiting();
    std::lock_guard lock(answer->mutex);
    if (answer->text) return *answer->text;
  }
  return "<no answer>";
}

// A shown file dialog other than `answered_before` (a dialog answered earlier may linger).
GtkWidget* shown_file_dialog(GtkWidget* answered_before = nullptr) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = windows; l; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
        GTK_WIDGET(l->data) != answered_before) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(windows);
  return found;
}

TEST(GtkDesktopShell, TheDesktopCommandsReachTheWindowTheDialogsAndTheLauncher) {
  g_setenv("GTK_USE_PORTAL", "0", TRUE);
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";
  EXPECT_FALSE(GtkDesktopShell::look_at(nullptr).exists);

  platform::Runtime runtime(2, 2);
  shell_core::StartupConfig config;
  commands::AppState state(config, nullptr);
  GtkDesktopShell desktop;
  commands::CommandTable table;
  commands::add_notification_commands(table, state, desktop);
  commands::add_desktop_window_commands(table, state, desktop);
  commands::Dispatcher dispatcher(std::move(table), runtime.executor());

  commands::Dispatcher page_calls(commands::CommandTable{}, [](std::function<void()>) {});
  auto app = build_app_context(test_asset_table(), load_default_window_icon);
  ASSERT_TRUE(app) << app.error();
  MainWindowOptions options = main_window_options(*app);
  options.definition.visible = true;
  auto window = MainWindow::create(std::move(options), page_calls);
  window->present();
  desktop.attach(window.get());
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);
  const auto look = GtkDesktopShell::look_at(window.get());
  EXPECT_TRUE(look.exists);
  EXPECT_EQ(look.visible, true);
  EXPECT_EQ(look.minimized, false);  // an X display tells

  // Whatever the session's notification service says, the command answers with a boolean.
  const std::string toast = call_on_loop(dispatcher, "notifications_toast", R"({"title":"Reviewed"})");
  EXPECT_TRUE(toast == "ok true" || toast == "ok false") << toast;

  // The folder picker, cancelled: null.
  GtkWidget* cancelled = nullptr;
  EXPECT_EQ(call_on_loop(dispatcher, "pick_folder", "{}",
                         [&] {
                           GtkWidget* dialog = shown_file_dialog();
                           if (dialog == nullptr || cancelled != nullptr) return;
                           cancelled = dialog;
                           gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                         }),
            "ok null");

  // The file picker with one filter; the chosen file is answered and recorded.
  const fs::path dir = fs::temp_directory_path() / ("qv-desktop-shell-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "Pack.QORV";
  std::ofstream(file) << "x";
  std::string filter_name;
  bool answered = false;
  int turns = 0;
  gint64 selected_at = 0;
  EXPECT_EQ(call_on_loop(dispatcher, "pick_file", R"({"extensions":[" .qorv ","ZIP"]})",
                         [&] {
                           GtkWidget* dialog = shown_file_dialog(cancelled);
                           if (dialog == nullptr || answered) return;
                           if (turns++ == 0) {
                             if (GtkFileFilter* f = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog))) {
                               filter_name = gtk_file_filter_get_name(f);
                             }
                             gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), file.c_str());
                             selected_at = g_get_monotonic_time();
                             return;
                           }
                           // The chooser loads its folder before the selection holds.
                           gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                           const bool settled = selected != nullptr && file.string() == selected;
                           g_free(selected);
                           if (!settled && g_get_monotonic_time() - selected_at < 10 * G_USEC_PER_SEC) return;
                           answered = true;
                           gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                         }),
            "ok \"" + file.string() + "\"");
  EXPECT_EQ(filter_name, ".qorv, .zip");
  EXPECT_TRUE(commands::picked_paths().is_picked_path(file.string()));
  fs::remove_all(dir);

  // No program opens this scheme: the launcher's error.
  EXPECT_FALSE(desktop.open_uri("qv-no-handler-here:x"));

  // The window "main" is the one window found; brought forward it leaves the hidden state.
  EXPECT_EQ(desktop.find_window("main"), window.get());
  EXPECT_EQ(desktop.find_window("Main"), nullptr);
  window->hide();
  EXPECT_FALSE(window->visible());
  desktop.focus_main_window();
  for (int i = 0; i < 200 && !window->visible(); ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(window->visible());

  // The window commands act on the window the call came from, not on "main".
  MainWindowOptions other_options = main_window_options(*app);
  other_options.definition.visible = true;
  auto other = MainWindow::create(std::move(other_options), page_calls);
  other->present();
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);
  const auto other_caller = other->caller_window();
  EXPECT_EQ(call_on_loop(dispatcher, "window_minimize", "{}", {}, other_caller), "ok null");
  EXPECT_EQ(call_on_loop(dispatcher, "window_toggle_maximize", "{}", {}, other_caller), "ok null");
  EXPECT_EQ(call_on_loop(dispatcher, "window_toggle_maximize", "{}", {}, other_caller), "ok null");
  // Close to tray hides the calling window; otherwise the close ends the loop.
  backend::Settings settings;
  settings.close_to_tray = true;
  state.apply_settings_flags(settings);
  EXPECT_EQ(call_on_loop(dispatcher, "window_close", "{}", {}, other_caller), "ok null");
  EXPECT_FALSE(other->visible());
  EXPECT_TRUE(window->visible());
  // A window that was closed meanwhile: the shell's text.
  other.reset();
  for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(call_on_loop(dispatcher, "window_minimize", "{}", {}, other_caller),
            R"(err {"code":"INTERNAL","message":"the window is gone"})");
  EXPECT_EQ(call_on_loop(dispatcher, "window_close", "{}", {}, window->caller_window()), "ok null");
  EXPECT_FALSE(window->visible());
  settings.close_to_tray = false;
  state.apply_settings_flags(settings);
  // Sent from the running loop, as the page would: the exit request ends the loop.
  auto closed = std::make_shared<Answer>();
  struct CloseCall {
    commands::Dispatcher* dispatcher;
    std::shared_ptr<Answer> answer;
    std::shared_ptr<commands::CallerWindow> window;
  } close_call{&dispatcher, closed, window->caller_window()};
  g_idle_add([](gpointer data) -> gboolean {
    auto* c = static_cast<CloseCall*>(data);
    c->dispatcher->dispatch_command(commands::CommandCall{"window_close", json::JsonValue(json::Object{}),
                                                  [answer = c->answer](commands::CommandReply reply) {
                                                    std::lock_guard lock(answer->mutex);
                                                    answer->text = reply.json_text();
                                                    answer->arrived.notify_all();
                                                  },
                                                  c->window});
    return G_SOURCE_REMOVE;
  }, &close_call);
  guint timeout = g_timeout_add_seconds(20, [](gpointer w) -> gboolean {
    static_cast<MainWindow*>(w)->quit();
    return G_SOURCE_REMOVE;
  }, window.get());
  const gint64 started = g_get_monotonic_time();
  window->run();
  EXPECT_LT(g_get_monotonic_time() - started, 10 * G_USEC_PER_SEC);
  {
    // The reply leaves the runtime's thread just after the exit request.
    std::unique_lock lock(closed->mutex);
    closed->arrived.wait_for(lock, std::chrono::seconds(10), [&] { return closed->text.has_value(); });
    EXPECT_EQ(closed->text, "null");
  }
  g_source_remove(timeout);
  desktop.attach(nullptr);
  runtime.stop();
}

}  // namespace
}  // namespace qv::shell
