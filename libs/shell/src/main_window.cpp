#include "qv/shell/main_window.hpp"

#include <cairo.h>
#include <fmt/format.h>

#include <cmath>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "qv/commands/access/command_gate.hpp"
#include "qv/commands/desktop/window_events.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/shell_core/app_request.hpp"
#include "qv/shell_core/event_name.hpp"
#include "qv/shell_core/web_process_restarts.hpp"
#include "qv/shell_core/window_state.hpp"
#include "invoke_key.hpp"
#include "shell_pch.hpp"
#include "window_automation.hpp"
#include "window_icon.hpp"

namespace qv::shell {

using namespace qv::shell_core;

namespace {

constexpr std::string_view kMainWindowLog = "qv_app::window";

template <class T>
struct GObjectRef {
  T* p = nullptr;
  explicit GObjectRef(T* ptr = nullptr) : p(ptr) {}
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

// The shell's text for a request to a window that has been destroyed.
constexpr std::string_view kWindowGone = "the window is gone";

// The window the page called from, as the window commands see it.
class WindowHandle final : public commands::CallerWindow, public std::enable_shared_from_this<WindowHandle> {
 public:
  WindowHandle(GtkWindow* window, WebKitWebView* view, std::string title, bool devtools)
      : watched_(new Watched{window, view}), title_(std::move(title)), devtools_(devtools) {
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&watched_->window));
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&watched_->view));
  }
  // A call running on a worker may hold the last reference. The toolkit clears the weak pointers
  // on the main thread when the window goes, so they are also taken away there: the watched pair
  // outlives the handle until the main loop gets to it.
  ~WindowHandle() override {
    MainWindow::run_on_main([w = watched_] {
      if (w->window) g_object_remove_weak_pointer(G_OBJECT(w->window), reinterpret_cast<gpointer*>(&w->window));
      if (w->view) g_object_remove_weak_pointer(G_OBJECT(w->view), reinterpret_cast<gpointer*>(&w->view));
      delete w;
    });
  }
  WindowHandle(const WindowHandle&) = delete;
  WindowHandle& operator=(const WindowHandle&) = delete;
  // The title never changes after the window is made (nothing the page may call sets it).
  std::string title() override { return title_; }
  void toggle_devtools() override {
    if (!devtools_) return;
    MainWindow::run_on_main([self = shared_from_this()] {
      if (!self->watched_->view) return;
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(self->watched_->view);
      if (webkit_web_inspector_get_web_view(inspector)) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
    });
  }
  void request(commands::WindowRequest request, RequestDone done) override {
    MainWindow::run_on_main([self = shared_from_this(), request, done = std::move(done)] {
      GtkWindow* w = self->watched_->window;
      if (!w) return done(std::unexpected(std::string(kWindowGone)));
      switch (request) {
        case commands::WindowRequest::minimize: gtk_window_iconify(w); break;
        case commands::WindowRequest::maximize: gtk_window_maximize(w); break;
        case commands::WindowRequest::unmaximize: gtk_window_unmaximize(w); break;
        case commands::WindowRequest::hide: gtk_widget_hide(GTK_WIDGET(w)); break;
      }
      done({});
    });
  }
  void ask_maximized(MaximizedAnswer answer) override {
    MainWindow::run_on_main([self = shared_from_this(), answer = std::move(answer)] {
      GtkWindow* w = self->watched_->window;
      if (!w) return answer(std::unexpected(std::string(kWindowGone)));
      answer(gtk_window_is_maximized(w) != FALSE);
    });
  }
  void toggle_maximize() override {
    on_main([](GtkWindow* w) {
      if (gtk_window_is_maximized(w)) {
        gtk_window_unmaximize(w);
      } else {
        gtk_window_maximize(w);
      }
    });
  }
  // Window calls are answered on the main thread, where the page's messages arrive.
  bool is_maximized() override { return watched_->window && gtk_window_is_maximized(watched_->window); }
  // The view while it exists (main thread only).
  WebKitWebView* view() const { return watched_->view; }
  void start_dragging() override {
    on_main([](GtkWindow* w) {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    });
  }

 private:
  // GTK calls belong on the main thread; the window may be gone by the time the call runs.
  void on_main(void (*action)(GtkWindow*)) {
    MainWindow::run_on_main([self = shared_from_this(), action] {
      if (self->watched_->window) action(self->watched_->window);
    });
  }
  struct Watched {
    GtkWindow* window;
    WebKitWebView* view;
  };
  Watched* watched_;  // main thread only; freed there after the handle
  std::string title_;
  bool devtools_;
};

void log_toolkit(GLogLevelFlags level, const char* domain, const char* message) {
  std::string_view d = domain ? domain : "";
  std::string target = d.starts_with("WebKit") || d.starts_with("JavaScript")
                           ? std::string(platform::kWebViewTarget) + "::webkit"
                           : std::string(platform::kWindowingTarget) + (d == "Gtk" ? "::gtk" : d == "Gdk" ? "::gdk" : "::glib");
  platform::LogLevel l = platform::LogLevel::info;
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    l = platform::LogLevel::error;
  } else if (level & G_LOG_LEVEL_WARNING) {
    l = platform::LogLevel::warn;
  } else if (level & G_LOG_LEVEL_DEBUG) {
    l = platform::LogLevel::debug;
  }
  platform::log(l, target, message ? message : "", {{"domain", std::string(d)}});
}

GLogWriterOutput log_writer(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  const char* domain = nullptr;
  const char* message = nullptr;
  for (gsize i = 0; i < n; ++i) {
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    if (g_strcmp0(fields[i].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[i].value);
  }
  log_toolkit(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

struct MainWindow::Impl {
  MainWindowOptions options;
  AssetProvider assets;
  const commands::Dispatcher& dispatcher;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::shared_ptr<WindowHandle> handle;
  std::unique_ptr<commands::ShellCommands> shell_commands;
  std::vector<std::function<void()>> page_loaded;
  GMainLoop* loop = nullptr;
  MainWindow* owner = nullptr;

  // The key of the page in the view (and of the page loading in its place), and the calls that
  // came without it: held unanswered, so that their sender hears nothing (releasing a reply
  // answers it with undefined). Main thread only.
  InvokeKeys keys;
  std::deque<WebKitScriptMessageReply*> refused;
  // The page loads that followed a death of its web process (main thread only).
  WebProcessRestarts restarts;

  // The drop in progress: the paths the drag carries (once its data arrived) and whether the user
  // let go of it over the window. The data may come before the drop (WebKit asks for it while the
  // drag moves over the page) or after it.
  GdkDragContext* drag = nullptr;
  std::optional<std::vector<std::string>> drag_paths;
  bool dropped = false;

  Impl(MainWindowOptions o, const commands::Dispatcher& d)
      : options(std::move(o)), assets(options.assets), dispatcher(d) {}
};

namespace {

// The address of the page the window opens with: its definition's path inside the embedded assets,
// the index page as the origin's root, so that the interface's routes start at "/".
std::string first_page(const WindowDefinition& definition) {
  std::string page = std::string(kAppOrigin) + "/";
  if (definition.url != "index.html") page += definition.url;
  return page;
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AppResponse response = serve_app_request(impl->assets, impl->options.policy, uri ? uri : "", kAppOrigin);
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

// The reply of one page call, answered at most once and always on the main thread.
//
// The answer goes back as text, through the error-message road of WebKit's reply, never as a
// JSCValue. WebKit serialises a reply value inside a JavaScript context of its own (the shared
// context it also hands the message in, which it drops after ten seconds without use and makes anew
// on the next message), whatever context the value was made in. A value of any other context, one
// of our own (jsc_context_new() is a whole JavaScriptCore VM) or the message's own once WebKit
// has replaced it, is a cell of another VM. Each of these VMs has an atom-string table of its own,
// which becomes the main thread's table while the VM is entered, so the serialiser then mixes
// strings of two tables and corrupts the heap: the window died within seconds, in
// WTF::AtomStringImpl::addSlowCase under this reply ("pas panic: deallocation did fail").
// The error message is plain UTF-8 that WebKit turns into an Error in the page; the bridge reads
// the reply {"ok":...} from its message.
class PageReply {
 public:
  explicit PageReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  // A call whose reply was dropped unanswered: WebKit answers it with undefined ("no reply").
  ~PageReply() {
    if (WebKitScriptMessageReply* reply = reply_.exchange(nullptr)) {
      MainWindow::run_on_main([reply] { webkit_script_message_reply_unref(reply); });
    }
  }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  void send(const commands::CommandReply& answer) {
    WebKitScriptMessageReply* reply = reply_.exchange(nullptr);
    if (!reply) return;
    MainWindow::run_on_main([reply, text = answer.message_text()] {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      webkit_script_message_reply_unref(reply);
    });
  }

 private:
  std::atomic<WebKitScriptMessageReply*> reply_;
};

constexpr std::size_t kMaxRefusedCalls = 64;

// A call without the page's invoke key gets no answer: its reply is held until the page goes (or,
// past kMaxRefusedCalls, until newer refused calls push it out).
void refuse_call(MainWindow::Impl* impl, WebKitScriptMessageReply* reply, const json::JsonValue* message) {
  const json::JsonValue* cmd = message ? message->find("cmd") : nullptr;
  std::string name = cmd && cmd->as_string() ? *cmd->as_string() : "";
  if (name.size() > 100) {
    std::size_t cut = 100;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    name.resize(cut);
  }
  // A line on standard error, not a log record; the name is quoted with its control characters
  // escaped, so that a page can't write to the terminal through it.
  std::fputs(fmt::format("dropped a page call without the window's invoke key: command={:?}\n", name).c_str(), stderr);
  std::fflush(stderr);
  impl->refused.push_back(webkit_script_message_reply_ref(reply));
  if (impl->refused.size() > kMaxRefusedCalls) {
    webkit_script_message_reply_unref(impl->refused.front());
    impl->refused.pop_front();
  }
}

void release_refused_calls(MainWindow::Impl* impl) {
  for (WebKitScriptMessageReply* reply : impl->refused) webkit_script_message_reply_unref(reply);
  impl->refused.clear();
}

// A command message of the page: {"cmd": text, "args": value, "key": the page's invoke key}. The
// reply always carries {"ok": true, "value": ...} or {"ok": false, "error": ...}; the bridge script
// turns the second into a rejection.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  // Read while WebKit emits the signal, in the context it made the value in.
  char* text = jsc_value_to_json(value, 0);
  auto message = json::parse(text ? text : "");
  g_free(text);
  // The handler is there in every frame, the bridge and its key only in the top frame's page.
  const json::JsonValue* key = message ? message->find("key") : nullptr;
  if (!key || !key->as_string() || !impl->keys.accepts(*key->as_string())) {
    refuse_call(impl, reply, message ? &*message : nullptr);
    return TRUE;
  }
  auto pending = std::make_shared<PageReply>(reply);
  auto send = [pending](commands::CommandReply answer) { pending->send(answer); };
  const std::string* cmd = message->find("cmd") ? message->find("cmd")->as_string() : nullptr;
  if (!cmd) {
    send(commands::CommandReply::failure_text("invalid command message"));
    return TRUE;
  }
  json::JsonValue args = message->find("args") ? *message->find("args") : json::JsonValue(json::Object{});
  commands::CommandCall call{*cmd, std::move(args), send, impl->handle};
  // Only the program's own pages count as local content; the gate refuses everything else. The key
  // says the call came from the top frame's bridge, so the view's address is the sender's.
  const char* page = impl->view ? webkit_web_view_get_uri(impl->view) : nullptr;
  const std::string page_uri = page ? page : "";
  const auto origin = page_uri.starts_with(std::string(kAppOrigin) + "/") ? commands::CallOrigin::local_content()
                                                                          : commands::CallOrigin::remote(page_uri);
  commands::route_gated_page_call(
      *impl->options.authority, impl->options.definition.label, origin, impl->dispatcher,
      [impl](std::string_view group, std::string_view command, commands::CommandCall& c) {
        return impl->shell_commands->handle(group, command, c);
      },
      std::move(call));
  return TRUE;
}

// The bridge script with the key of the page about to load, in place of the previous one. Given to
// WebKit when the load starts, before the page's answer is served, so the new document gets it.
void place_bridge(MainWindow::Impl* impl) {
  std::string script = bridge_script(impl->keys.begin_page(), impl->options.freeze_prototype, impl->options.pattern);
  const std::string pattern = std::string(kAppOrigin) + "/*";
  const gchar* const own_pages[] = {pattern.c_str(), nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
  webkit_user_content_manager_remove_all_scripts(impl->content);
  webkit_user_content_manager_add_script(impl->content, user_script);
  webkit_user_script_unref(user_script);
}

// The window stays on the application origin: other top-frame navigations and new windows are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string_view uri = webkit_uri_request_get_uri(request);
  std::string prefix = std::string(kAppOrigin) + "/";
  if (uri.starts_with(prefix)) return FALSE;
  platform::log_warn(kMainWindowLog, "refused a navigation away from the application", {{"uri", std::string(uri)}});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The local paths of a "text/uri-list" drop; other kinds of address are left out.
std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// Starts following `context` (nullptr: none). The context is held, so that a later drag cannot
// come with the same address and be taken for this one.
void follow_drag(MainWindow::Impl* impl, GdkDragContext* context) {
  if (impl->drag == context) return;
  if (impl->drag) g_object_unref(impl->drag);
  impl->drag = context ? GDK_DRAG_CONTEXT(g_object_ref(context)) : nullptr;
  impl->drag_paths.reset();
  impl->dropped = false;
}

// The window as the window-event hook sees it, by its definition's label (main thread, for the
// one event).
class HookWindow final : public commands::WindowEventTarget {
 public:
  HookWindow(GtkWidget* window, std::string_view label) : window_(window), label_(label) {}
  std::string_view label() const override { return label_; }
  void prevent_close() override { prevented_ = true; }
  std::expected<void, std::string> hide() override {
    if (window_ == nullptr) return std::unexpected(std::string("the window is gone"));
    gtk_widget_hide(window_);
    return {};
  }
  bool prevented() const { return prevented_; }

 private:
  GtkWidget* window_;
  std::string_view label_;
  bool prevented_ = false;
};

void deliver_drop(MainWindow::Impl* impl) {
  std::vector<std::string> paths = std::move(*impl->drag_paths);
  follow_drag(impl, nullptr);
  if (paths.empty()) return;
  if (impl->options.on_window_event) {
    HookWindow window(impl->window, impl->options.definition.label);
    impl->options.on_window_event(window, commands::FilesDropped{paths});
  }
  json::Array list;
  for (auto& path : paths) list.emplace_back(std::move(path));
  impl->owner->emit(kFileDropEvent, json::JsonValue(json::Object{{"paths", std::move(list)}}));
}

// Runs before WebKit's own handler, which still gets the data for the page's drop events.
void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user) {
  auto* impl = static_cast<MainWindow::Impl*>(user);
  if (!impl->options.definition.drag_drop_enabled || !data) return;
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
  bool uri_list = target && std::string_view(target) == "text/uri-list";
  g_free(target);
  if (!uri_list) return;
  follow_drag(impl, context);
  impl->drag_paths = dropped_paths(data);
  if (impl->dropped) deliver_drop(impl);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer user) {
  auto* impl = static_cast<MainWindow::Impl*>(user);
  if (!impl->options.definition.drag_drop_enabled) return FALSE;
  follow_drag(impl, context);
  impl->dropped = true;
  if (impl->drag_paths) deliver_drop(impl);
  return FALSE;  // WebKit goes on with the page's own drop
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // Every page load of the top frame, a reload included, gets a key of its own.
    place_bridge(impl);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    // The old page and its frames are gone: their key, and the calls held unanswered, with them.
    impl->keys.commit_page();
    release_refused_calls(impl);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    for (const auto& callback : impl->page_loaded) callback();
  }
}

// The page's own process ended, which leaves the window blank: the page is loaded again in a new
// one, where it was (the page's state starts afresh, as after a reload), unless it has ended too
// often lately.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                          : "ended by the program";
  platform::log_error(kMainWindowLog, "the page's web process ended", {{"reason", why}});
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (!impl->restarts.allow(WebProcessRestarts::Clock::now())) {
    platform::log_error(kMainWindowLog, "the page's web process keeps ending: the page is not loaded again");
    return;
  }
  platform::log_warn(kMainWindowLog, "loading the page again in a new web process");
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/")) {
    webkit_web_view_reload(view);
  } else {
    webkit_web_view_load_uri(view, first_page(impl->options.definition).c_str());
  }
}

void save_state(MainWindow::Impl* impl) {
  if (impl->options.state_file.empty() || !impl->window) return;
  GtkWindow* w = GTK_WINDOW(impl->window);
  WindowState state;
  GdkWindow* gdk = gtk_widget_get_window(impl->window);
  GdkWindowState flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.decorated = gtk_window_get_decorated(w);
  if (!state.maximized && !state.fullscreen) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    state.width = static_cast<std::uint32_t>(std::max(width, 0));
    state.height = static_cast<std::uint32_t>(std::max(height, 0));
  } else if (auto old = load_window_state(impl->options.state_file)) {
    state.width = old->width;
    state.height = old->height;
  }
  // Wayland does not let programs place their windows: no position is kept there.
  std::string_view display_type = G_OBJECT_TYPE_NAME(gtk_widget_get_display(impl->window));
  if (display_type != "GdkWaylandDisplay" && !state.maximized) {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    state.x = x;
    state.y = y;
  }
  save_window_state(impl->options.state_file, state);
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  save_state(impl);
  // The hook may keep the close from going ahead (close to tray: the window is only hidden and the
  // program keeps running).
  if (!impl->options.on_window_event) return FALSE;
  HookWindow window(widget, impl->options.definition.label);
  impl->options.on_window_event(window, commands::CloseRequested{});
  return window.prevented() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<MainWindow::Impl*>(data);
  impl->window = nullptr;
  if (impl->loop) g_main_loop_quit(impl->loop);
}

// A window larger than the screen it opens on would put its edges (and the page's own title bar
// with its buttons) out of reach: the size asked for is cut to the monitor's work area, never
// below the window's smallest size.
void fit_to_work_area(GtkWindow* w, int min_width, int min_height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return;
  int width = 0, height = 0;
  gtk_window_get_default_size(w, &width, &height);
  const int fitted_width = std::max(std::min(width, area.width), min_width);
  const int fitted_height = std::max(std::min(height, area.height), min_height);
  if (fitted_width != width || fitted_height != height) gtk_window_set_default_size(w, fitted_width, fitted_height);
}

}  // namespace

void MainWindow::route_toolkit_messages() {
  // GLib takes one writer per process and ends the program on a second one.
  static std::once_flag routed;
  std::call_once(routed, [] { g_log_set_writer_func(log_writer, nullptr, nullptr); });
}

std::expected<void, std::string> MainWindow::init_toolkit(int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return std::unexpected("cannot open a display");
  return {};
}

void MainWindow::run_on_main(std::function<void()> fn) {
  GMainContext* context = g_main_context_default();
  // The thread that runs the loop now runs `fn` at once. Every other thread queues it, also when
  // the loop is between iterations: taking the context there (as g_main_context_invoke would)
  // runs toolkit code on that thread beside the main thread's own.
  if (g_main_context_is_owner(context)) {
    fn();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

void MainWindow::watch_readable(int fd, std::function<void()> on_ready) {
  auto* boxed = new std::function<void()>(std::move(on_ready));
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_CONTINUE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

MainWindow::MainWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MainWindow::~MainWindow() {
  if (impl_->content) g_signal_handlers_disconnect_by_data(impl_->content, impl_.get());
  release_refused_calls(impl_.get());
  if (impl_->window) {
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(impl_->window);
  }
  if (impl_->drag) g_object_unref(impl_->drag);
  if (impl_->content) g_object_unref(impl_->content);
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

std::unique_ptr<MainWindow> MainWindow::create(MainWindowOptions options, const commands::Dispatcher& dispatcher) {
  if (options.authority == nullptr) {
    platform::log_error(kMainWindowLog, "the window has no command authority: it is not made");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(std::move(options), dispatcher);
  Impl* p = impl.get();
  p->assets.prepare();
  p->loop = g_main_loop_new(nullptr, FALSE);

  WebKitWebsiteDataManager* data =
      p->options.page_data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", p->options.page_data_dir.c_str(),
                                            "base-cache-directory", (p->options.page_data_dir / "cache").c_str(),
                                            nullptr);
  p->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(p->context, scheme.c_str(), serve_scheme, p, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(p->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  p->content = webkit_user_content_manager_new();
  // The bridge script comes with each page load (on_load_changed); the handler is in every frame.
  g_signal_connect(p->content, "script-message-with-reply-received::qv", G_CALLBACK(on_script_message), p);
  webkit_user_content_manager_register_script_message_handler_with_reply(p->content, "qv", nullptr);

#if QV_TEST_AUTOMATION
  const gboolean automation = p->options.automation;
#else
  // This build has no automation mode: nothing here lets a WebDriver in.
  const gboolean automation = FALSE;
#endif
  p->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", p->context, "user-content-manager",
                                         p->content, "is-controlled-by-automation", automation, nullptr));
#if QV_TEST_AUTOMATION
  if (automation) allow_window_automation(p->context, p->view, p->options.facts.name, p->options.facts.version);
#endif
  const WindowDefinition& def = p->options.definition;
#ifdef NDEBUG
  const bool devtools = def.devtools.value_or(false);
#else
  const bool devtools = def.devtools.value_or(true);
#endif
  WebKitSettings* settings = webkit_web_view_get_settings(p->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, devtools);
  // A page restored from the back-forward cache would keep the bridge and key of its first load.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (def.background_color) {
    const Rgba c = *def.background_color;
    GdkRGBA background{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(p->view, &background);
  }
  g_signal_connect(p->view, "decide-policy", G_CALLBACK(on_decide_policy), p);
  g_signal_connect(p->view, "load-changed", G_CALLBACK(on_load_changed), p);
  g_signal_connect(p->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), p);
  g_signal_connect(p->view, "drag-data-received", G_CALLBACK(on_drag_data_received), p);
  g_signal_connect(p->view, "drag-drop", G_CALLBACK(on_drag_drop), p);

  p->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(p->window);
  gtk_window_set_title(w, def.title.c_str());
  gtk_window_set_decorated(w, def.decorations);
  gtk_window_set_resizable(w, def.resizable);
  const int min_width = static_cast<int>(def.min_width.value_or(-1));
  const int min_height = static_cast<int>(def.min_height.value_or(-1));
  gtk_widget_set_size_request(p->window, min_width, min_height);
  gtk_window_set_default_size(w, static_cast<int>(def.width), static_cast<int>(def.height));
  if (def.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // The context's icon; without one (it could not be read, and the context said so) the
  // toolkit's own.
  GdkPixbuf* icon = nullptr;
  if (p->options.icon && p->options.icon->width > 0 && p->options.icon->height > 0 &&
      p->options.icon->pixels.size() == std::size_t{4} * p->options.icon->width * p->options.icon->height) {
    const RgbaImage& image = *p->options.icon;
    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                     static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
  }
  if (icon) {
    gtk_window_set_icon(w, icon);
    g_object_unref(icon);
  }
  if (!p->options.state_file.empty()) {
    if (auto state = load_window_state(p->options.state_file)) {
      if (static_cast<int>(state->width) >= min_width && static_cast<int>(state->height) >= min_height &&
          state->width < 32768 && state->height < 32768) {
        gtk_window_set_default_size(w, static_cast<int>(state->width), static_cast<int>(state->height));
      }
      if (state->x && state->y && std::abs(*state->x) < 32768 && std::abs(*state->y) < 32768) {
        gtk_window_move(w, static_cast<int>(*state->x), static_cast<int>(*state->y));
      }
      if (state->maximized) gtk_window_maximize(w);
      if (state->fullscreen) gtk_window_fullscreen(w);
      gtk_window_set_decorated(w, state->decorated);
    }
  }
  fit_to_work_area(w, min_width, min_height);
  gtk_container_add(GTK_CONTAINER(p->window), GTK_WIDGET(p->view));
  g_signal_connect(p->window, "delete-event", G_CALLBACK(on_delete), p);
  g_signal_connect(p->window, "destroy", G_CALLBACK(on_destroy), p);
  p->handle = std::make_shared<WindowHandle>(w, p->view, def.title, devtools);
  commands::ShellFacts facts = p->options.facts;
  if (facts.toolkit_version.empty()) {
    facts.toolkit_version = fmt::format("WebKitGTK {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                        webkit_get_micro_version());
  }
  p->shell_commands = std::make_unique<commands::ShellCommands>(commands::ShellCommandOptions{
      std::move(facts), &p->options.authority->manifests(), p->options.current_deep_link,
      [p](std::string_view event, const json::JsonValue& payload) { p->owner->emit(event, payload); }});

  // Ending the program from outside ends the loop normally, so the window state is kept.
  for (int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_CONTINUE;
        },
        p->loop);
  }
  gtk_widget_show(GTK_WIDGET(p->view));
  if (def.visible) gtk_widget_show(p->window);
  webkit_web_view_load_uri(p->view, first_page(def).c_str());
  auto window = std::unique_ptr<MainWindow>(new MainWindow(std::move(impl)));
  p->owner = window.get();
  return window;
}

void MainWindow::present() {
  if (!impl_->window) return;
  gtk_window_deiconify(GTK_WINDOW(impl_->window));
  gtk_widget_show(impl_->window);
  gtk_window_present(GTK_WINDOW(impl_->window));
}

void MainWindow::hide() {
  if (impl_->window) gtk_widget_hide(impl_->window);
}

bool MainWindow::visible() const { return impl_->window && gtk_widget_get_visible(impl_->window); }

void MainWindow::request_close() {
  if (impl_->window) gtk_window_close(GTK_WINDOW(impl_->window));
}

void MainWindow::run() {
  if (impl_->window) g_main_loop_run(impl_->loop);
  save_state(impl_.get());
}

void MainWindow::quit() {
  GMainLoop* loop = impl_->loop;
  run_on_main([loop] { g_main_loop_quit(loop); });
}

void MainWindow::emit(std::string_view event, const json::JsonValue& payload) {
  (void)broadcast(event, json::to_compact(payload));
}

std::expected<void, std::string> MainWindow::broadcast(std::string_view event, std::string_view payload_json) {
  if (auto name = check_event_name(event); !name) return name;
  std::string script = "window.__QV_BRIDGE_EMIT__(";
  json::write_string(event, script);
  script += ", ";
  script += payload_json;
  script += ");";
  evaluate(std::move(script));
  return {};
}

void MainWindow::evaluate(std::string script) {
  // The script goes as text and nothing comes back (no callback), so no JavaScript value crosses
  // into WebKit from here. The handle follows the view, which may be gone (the window closed, or
  // this object destroyed) by the time the script runs.
  run_on_main([handle = impl_->handle, script = std::move(script)] {
    WebKitWebView* view = handle->view();
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void* MainWindow::native_window() const { return impl_->window; }

std::shared_ptr<commands::CallerWindow> MainWindow::caller_window() const { return impl_->handle; }

MainWindowOptions main_window_options(const AppContext& context) {
  MainWindowOptions options;
  options.assets = context.assets.table();
  options.policy.policy = context.config.app.security.csp;
  options.policy.modification = context.config.app.security.dangerous_disable_asset_csp_modification;
  options.policy.headers = context.config.app.security.headers;
  options.freeze_prototype = context.config.app.security.freeze_prototype;
  options.pattern = context.config.app.security.pattern;
  if (const WindowDefinition* main = context.config.window("main")) options.definition = *main;
  options.icon = context.default_window_icon;
  options.facts = commands::ShellFacts{context.package.name, context.config.version.value_or(""),
                                       context.config.identifier, ""};
  options.authority = &context.authority;
  return options;
}

std::expected<RgbaImage, std::string> load_default_window_icon() {
  auto loaded = load_window_icon();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  GdkPixbuf* icon = *loaded;
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(icon) ? g_object_ref(icon) : gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0);
  g_object_unref(icon);
  if (!rgba) return std::unexpected(std::string("the icon cannot be converted to RGBA"));
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  image.pixels.reserve(std::size_t{4} * image.width * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    image.pixels.insert(image.pixels.end(), row, row + std::size_t{4} * image.width);
  }
  g_object_unref(rgba);
  return image;
}

void MainWindow::on_page_loaded(std::function<void()> callback) { impl_->page_loaded.push_back(std::move(callback)); }

void MainWindow::snapshot(const std::filesystem::path& png, std::function<void(std::expected<void, std::string>)> done) {
  struct Pending {
    std::filesystem::path png;
    std::function<void(std::expected<void, std::string>)> done;
  };
  auto* pending = new Pending{png, std::move(done)};
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          std::string message = error ? error->message : "no snapshot";
          if (error) g_error_free(error);
          pending->done(std::unexpected(message));
          return;
        }
        auto status = cairo_surface_write_to_png(surface, pending->png.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
          pending->done(std::unexpected(std::string(cairo_status_to_string(status))));
        } else {
          pending->done({});
        }
      },
      pending);
}

}  // namespace qv::shell
