#pragma once
// The program's window "main": a GTK window holding a WebKit view that shows the embedded web
// interface from the application origin (qv-app://localhost/). The page reaches the native side
// only through the bridge object the window injects into the top frame (invoke, listen,
// onFileDrop); every call carries the page's invoke key and goes through route_page_call to the
// dispatcher. This header includes no GTK or WebKit header.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/commands/access/command_access.hpp"
#include "qv/commands/command_call.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/desktop/shell_commands.hpp"
#include "qv/commands/desktop/window_events.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/shell_context/app_context.hpp"
#include "qv/shell_core/asset_table.hpp"
#include "qv/shell_core/app_request.hpp"
#include "qv/shell_core/content_policy.hpp"

namespace qv::shell {

using namespace qv::shell_context;

using namespace qv::shell_core;

// The event the page hears of files dropped on the window: {"paths": [absolute paths]}.
inline constexpr std::string_view kFileDropEvent = "qv://file-drop";

struct MainWindowOptions {
  AssetTable assets;
  PagePolicy policy;             // the pages' policy header and extra headers
  bool freeze_prototype = true;  // the bridge script freezes Object.prototype first
  std::string pattern = "brownfield";  // what the bridge announces to the page as its pattern
  // The window's label (what its calls are granted by), first page, size, title, frame and colour,
  // and whether it is shown at once or only when the caller presents it.
  WindowDefinition definition;
  std::optional<RgbaImage> icon;  // the program's default window icon; none: the toolkit's own
  // What the shell's own commands report ("plugin:app|version", ...) and the program's current
  // deep link ("plugin:deep-link|get_current").
  commands::ShellFacts facts;
  std::function<std::optional<std::string>()> current_deep_link;
  // The window-event hook, on the main thread: a close request (the close goes ahead unless the
  // hook prevents it) and the paths of files and folders dropped on the window (before the page
  // hears of them through kFileDropEvent). Not set: a close goes ahead, drops only reach the page.
  std::function<void(commands::WindowEventTarget& window, const commands::WindowEvent& event)> on_window_event;
  // Where the size, position, maximised, decorated and full-screen state are kept
  // (".window-state.json"); empty: nothing is kept.
  std::filesystem::path state_file;
  // Where the page's own storage lasts from one run to the next (what it keeps in localStorage,
  // such as how far the first run got); empty: it lasts for this run only.
  std::filesystem::path page_data_dir;
  // What the page may call: the context's authority. Required: a window without one is not made.
  const commands::CommandAuthority* authority = nullptr;
  // A WebDriver may drive the window (end-to-end tests only; see automation_switch). A build
  // without the automation mode ignores it.
  bool automation = false;
};

// The options of the window "main" as the program's context defines it.
MainWindowOptions main_window_options(const AppContext& context);

// Reads the window icon built into the program as an RGBA image; why not, when it cannot (the
// caller says so).
std::expected<RgbaImage, std::string> load_default_window_icon();

class MainWindow {
 public:
  // Sends GLib, GTK and WebKit messages to the program's log (windowing and web-view targets);
  // a second call changes nothing.
  static void route_toolkit_messages();
  // Initialises GTK; fails without a display.
  static std::expected<void, std::string> init_toolkit(int& argc, char**& argv);

  // Creates the window (hidden unless its definition is visible) and starts loading its first page;
  // nullptr without an authority.
  static std::unique_ptr<MainWindow> create(MainWindowOptions options, const commands::Dispatcher& dispatcher);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Brings the window forward: out of the minimised state, shown, then given the keyboard focus.
  // Main thread only.
  void present();
  // Hides the window; the program goes on running. Main thread only.
  void hide();
  // Whether the window is shown. Main thread only.
  bool visible() const;
  // Asks the window to close, as its close button does (main thread only).
  void request_close();
  // Runs the event loop until quit() or the window closes.
  void run();
  // Ends the event loop (any thread).
  void quit();
  // Runs `fn` on the window's thread (any thread).
  static void run_on_main(std::function<void()> fn);

  // Calls `on_ready` on the main thread whenever `fd` is readable, for as long as the loop runs.
  static void watch_readable(int fd, std::function<void()> on_ready);

  // Calls the page's listeners of `event` with the payload (any thread).
  void emit(std::string_view event, const json::JsonValue& payload);
  // The same with the payload as JSON text: the program's road for its events (any thread). A name
  // outside the window's event-name rule is refused and nothing is sent.
  std::expected<void, std::string> broadcast(std::string_view event, std::string_view payload_json);

  // Called on the main thread each time a page load of the window finishes.
  void on_page_loaded(std::function<void()> callback);
  // Takes a picture of the visible page and hands the PNG file's path (or an error) to `done`.
  void snapshot(const std::filesystem::path& png, std::function<void(std::expected<void, std::string>)> done);
  // Runs a script in the page (tests).
  void evaluate(std::string script);
  // The window's toolkit handle (a GtkWindow*), for tests that drive it through the display.
  void* native_window() const;
  // The window as the commands of its page see it (the calling window), for tests that call them.
  std::shared_ptr<commands::CallerWindow> caller_window() const;

  struct Impl;

 private:
  explicit MainWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The script injected at document start into the top frame, before any page script. Every call it
// makes carries `invoke_key`, the secret of the page it was placed in. With `freeze_prototype` it
// first freezes Object.prototype. The bridge tells the page its `pattern`.
std::string bridge_script(std::string_view invoke_key, bool freeze_prototype, std::string_view pattern);

}  // namespace qv::shell
