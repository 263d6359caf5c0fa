// Starts the real window under a virtual display with a small test page, which calls commands
// through the bridge and reports what it saw through the "test_report" command. Then drags two
// files from a second window onto it through the display (XTest), as a user would.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <cairo.h>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qv/backend/settings/settings.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/desktop/path_rules.hpp"
#include "qv/commands/desktop/window_events.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/shell/main_window.hpp"
#include "qv/shell_core/process_start.hpp"
#include "qv/shell/file_picker.hpp"
#include "qv/shell/tray.hpp"
#include "display_input.hpp"
#include "../../support/log_line.hpp"

namespace qv::shell_core {
AssetTable test_asset_table();
}

namespace qv::shell {

using namespace qv::shell_core;


namespace {

namespace fs = std::filesystem;

// A small window at the top left corner of the screen, away from the centred main window, that
// offers `uris` as "text/uri-list" when dragged.
struct DragSource {
  GtkWidget* window = nullptr;
  std::vector<std::string> uris;

  explicit DragSource(std::vector<std::string> u) : uris(std::move(u)) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 60, 60);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                       auto* source = static_cast<DragSource*>(self);
                       std::vector<gchar*> list;
                       for (auto& uri : source->uris) list.push_back(uri.data());
                       list.push_back(nullptr);
                       gtk_selection_data_set_uris(data, list.data());
                     }),
                     this);
    gtk_widget_show_all(window);
  }
  ~DragSource() { gtk_widget_destroy(window); }
};

// Whether the picture has at least two colours (a blank capture is one colour throughout).
bool not_blank(const fs::path& png) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  bool varied = false;
  auto first = *reinterpret_cast<const std::uint32_t*>(data);
  for (int y = 0; y < h && !varied; ++y) {
    for (int x = 0; x < w; ++x) {
      if (*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) != first) {
        varied = true;
        break;
      }
    }
  }
  cairo_surface_destroy(surface);
  return varied && w > 0 && h > 0;
}

// Command tasks on a thread of their own each, as on the program's runtime; joined by the test.
commands::Dispatcher::Spawn on_own_threads(std::mutex& mutex, std::vector<std::thread>& workers) {
  return [&mutex, &workers](std::function<void()> task) {
    std::lock_guard lock(mutex);
    workers.emplace_back(std::move(task));
  };
}

// Grants the test page's own commands to the window `label` in the program's access table.
void grant(commands::CommandAccessTable& access, std::initializer_list<std::string_view> names,
           std::string_view label = "main") {
  for (auto name : names) {
    access.allowed_commands[std::string(name)].push_back(
        commands::CommandGrant{true, {commands::LabelPattern::compile(label).value()}, {}, std::nullopt});
  }
}

TEST(MainWindow, LoadsThePageAndAnswersBridgeCalls) {
  mark_process_start();
  platform::LogCapture capture;
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";
  MainWindow::route_toolkit_messages();

  std::mutex mutex;
  std::optional<json::JsonValue> report;
  std::optional<json::JsonValue> drop;
  MainWindow* window_ptr = nullptr;
  bool drag_started = false;
  commands::CommandTable table;
  table.add("echo", [](const commands::CommandInput& in) -> std::expected<commands::CommandResult, commands::ArgsError> {
    auto text = in.args.required<std::string>("text");
    if (!text) return std::unexpected(text.error());
    return commands::CommandResult(json::JsonValue("echo: " + *text));
  });
  table.add("test_report",
            [&](const commands::CommandInput& in) -> std::expected<commands::CommandResult, commands::ArgsError> {
              auto r = in.args.required<json::JsonValue>("report");
              if (!r) return std::unexpected(r.error());
              std::lock_guard lock(mutex);
              report = *r;
              // Now that the page is set up, the drag.
              MainWindow::run_on_main([&] {
                drag_started = true;
                int x = 0, y = 0;
                gtk_window_get_position(GTK_WINDOW(window_ptr->native_window()), &x, &y);
                test::drag_with_the_pointer(30, 30, x + 600, y + 400);
              });
              return commands::CommandResult(json::JsonValue(nullptr));
            });
  table.add("test_drop",
            [&](const commands::CommandInput& in) -> std::expected<commands::CommandResult, commands::ArgsError> {
              std::lock_guard lock(mutex);
              auto paths = *in.args.required<json::JsonValue>("paths");
              // A command given a dropped file takes it as picked.
              json::Array accepted;
              if (const auto* list = paths.as_array()) {
                for (const auto& path : *list) {
                  accepted.emplace_back(commands::check_picked_package_file(*path.as_string()).has_value());
                }
              }
              drop = json::JsonValue(json::Object{{"paths", std::move(paths)},
                                              {"listenSawDrop", *in.args.required<json::JsonValue>("listenSawDrop")},
                                              {"accepted", std::move(accepted)}});
              MainWindow::run_on_main([&] { window_ptr->quit(); });
              return commands::CommandResult(json::JsonValue(nullptr));
            });
  std::vector<std::thread> workers;
  commands::Dispatcher dispatcher(std::move(table), on_own_threads(mutex, workers));
  auto access = commands::main_window_access_table().value();
  grant(access, {"echo", "nope", "test_report", "test_drop"});
  const auto authority = commands::CommandAuthority::create(commands::built_in_permission_manifests(), access);

  // The window as the program's context defines it, over the test page.
  auto app = build_app_context(test_asset_table(), load_default_window_icon);
  ASSERT_TRUE(app) << app.error();
  EXPECT_TRUE(app->default_window_icon);
  MainWindowOptions options = main_window_options(*app);
  options.authority = &authority;
  options.definition.visible = true;
  std::vector<std::string> recorded;  // what the program records of a drop, before the page hears of it
  commands::AppState drop_state({}, nullptr);
  options.on_window_event = [&](commands::WindowEventTarget& target, const commands::WindowEvent& event) {
    commands::on_main_window_event(drop_state, target, event);
    if (const auto* drop = std::get_if<commands::FilesDropped>(&event)) recorded = drop->paths;
  };
  const fs::path dropped_a = fs::temp_directory_path() / "qv drop test.qorv";
  const fs::path dropped_b = fs::temp_directory_path() / "qv-drop-ünï.zip";
  const fs::path dropped_c = fs::temp_directory_path() / "qv-drop-three.zip";
  EXPECT_FALSE(commands::check_picked_package_file(dropped_c.string()));  // not picked before the drop
  std::vector<std::string> uris;
  for (const auto& path : {dropped_a, dropped_b, dropped_c}) {
    std::ofstream(path) << "x";
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    uris.emplace_back(uri);
    g_free(uri);
  }
  uris.emplace_back("https://quorvel.app/not-a-file");
  DragSource source(uris);
  auto window = MainWindow::create(std::move(options), dispatcher);
  window_ptr = window.get();
  // The program's events go by name; a name outside the window's rule is refused, not sent.
  EXPECT_TRUE(window->broadcast("job://finished", R"({"jobId":"job_1","ok":true})"));
  auto refused = window->broadcast("job finished", "{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "only alphanumeric, '-', '/', ':', '_' permitted for event names: job finished");
  window->on_page_loaded([] { on_main_page_load("main", PageLoadPhase::finished); });
  // Give up after a minute rather than hang the suite.
  guint timeout = g_timeout_add_seconds(60, [](gpointer w) -> gboolean {
    static_cast<MainWindow*>(w)->quit();
    return G_SOURCE_REMOVE;
  }, window.get());
  window->present();
  window->run();
  g_source_remove(timeout);
  for (auto& t : workers) t.join();

  ASSERT_TRUE(report) << "the page never reported";
  std::string text = json::to_compact(*report);
  EXPECT_EQ(*report->find("bridge")->as_string(), "object") << text;
  EXPECT_EQ(*report->find("frozen")->as_bool(), true) << text;
  EXPECT_EQ(*report->find("inlineRan")->as_bool(), false) << "the policy header must stop inline scripts: " << text;
  EXPECT_EQ(*report->find("echo")->as_string(), "echo: hello") << text;
  EXPECT_EQ(*report->find("nope")->as_string(), "Command nope not found") << text;
  EXPECT_EQ(*report->find("closeRefused")->as_string(), "Command plugin:window|close not allowed by ACL") << text;
  EXPECT_EQ(*report->find("missing")->as_string(),
            "invalid args `text` for command `echo`: command echo missing required key text")
      << text;
  EXPECT_EQ(*report->find("title")->as_string(), "Quorvel VI") << text;
  EXPECT_EQ(*report->find("unserved")->as_string(), "Command append not found") << text;

  // The drop: the file paths (not the web address), to the program first, then to the page's
  // onFileDrop listeners only.
  EXPECT_TRUE(drag_started);
  ASSERT_TRUE(drop) << "no drop reached the page";
  const std::vector<std::string> expected{dropped_a.string(), dropped_b.string(), dropped_c.string()};
  EXPECT_EQ(recorded, expected);
  json::Array expected_json;
  for (const auto& p : expected) expected_json.emplace_back(p);
  EXPECT_EQ(*drop->find("paths"), json::JsonValue(expected_json)) << json::to_compact(*drop);
  EXPECT_EQ(*drop->find("listenSawDrop"), json::JsonValue(false));
  EXPECT_EQ(*drop->find("accepted"), json::JsonValue(json::Array{true, true, true})) << json::to_compact(*drop);
  fs::remove(dropped_a);
  fs::remove(dropped_b);
  fs::remove(dropped_c);

  bool loaded = false;
  for (const auto& r : capture.records()) {
    if (r.message == "main window loaded" && r.target == "qv_app::startup" && r.field("ms")) loaded = true;
    // The page keeps a file drop: WebKit does not try to open the file in its place.
    EXPECT_NE(r.message, "refused a navigation away from the application");
  }
  EXPECT_TRUE(loaded);

  // A picture of the page, kept in the test's output folder.
  fs::path png = fs::current_path() / "main_window_snapshot.png";
  std::optional<std::expected<void, std::string>> shot;
  window->snapshot(png, [&](std::expected<void, std::string> r) { shot = r; });
  GMainContext* context = g_main_context_default();
  for (int i = 0; i < 2000 && !shot; ++i) g_main_context_iteration(context, TRUE);
  ASSERT_TRUE(shot && *shot) << (shot ? shot->error() : "no snapshot");
  EXPECT_TRUE(not_blank(png));
}

// The window is made from its definition: the label decides what its page may call, the first page
// is the definition's path, and only a visible definition shows the window at once (the program's
// stays hidden until its set-up presents it).
TEST(MainWindow, IsMadeFromItsDefinition) {
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";

  std::mutex mutex;
  std::optional<json::JsonValue> report;
  MainWindow* window_ptr = nullptr;
  commands::CommandTable table;
  table.add("echo", [](const commands::CommandInput&) -> std::expected<commands::CommandResult, commands::ArgsError> {
    return commands::CommandResult(json::JsonValue("echo"));
  });
  table.add("test_report",
            [&](const commands::CommandInput& in) -> std::expected<commands::CommandResult, commands::ArgsError> {
              std::lock_guard lock(mutex);
              report = *in.args.required<json::JsonValue>("report");
              MainWindow::run_on_main([&] { window_ptr->quit(); });
              return commands::CommandResult(json::JsonValue(nullptr));
            });
  std::vector<std::thread> workers;
  commands::Dispatcher dispatcher(std::move(table), on_own_threads(mutex, workers));
  // "echo" is the window "main"'s, the report the window "other"'s.
  auto access = commands::main_window_access_table().value();
  grant(access, {"echo"});
  grant(access, {"test_report"}, "other");
  const auto authority = commands::CommandAuthority::create(commands::built_in_permission_manifests(), access);
  auto app = build_app_context(test_asset_table(), load_default_window_icon);
  ASSERT_TRUE(app) << app.error();

  {
    MainWindowOptions options = main_window_options(*app);
    options.authority = &authority;
    auto program_window = MainWindow::create(std::move(options), dispatcher);
    ASSERT_TRUE(program_window);
    EXPECT_FALSE(program_window->visible());
  }

  MainWindowOptions options = main_window_options(*app);
  options.authority = &authority;
  options.definition.label = "other";
  options.definition.url = "settings";
  options.definition.visible = true;
  auto window = MainWindow::create(std::move(options), dispatcher);
  ASSERT_TRUE(window);
  window_ptr = window.get();
  EXPECT_TRUE(window->visible());
  guint timeout = g_timeout_add_seconds(60, [](gpointer w) -> gboolean {
    static_cast<MainWindow*>(w)->quit();
    return G_SOURCE_REMOVE;
  }, window.get());
  window->run();
  g_source_remove(timeout);
  for (auto& t : workers) t.join();

  ASSERT_TRUE(report) << "the page never reported";
  const std::string text = json::to_compact(*report);
  EXPECT_EQ(*report->find("path")->as_string(), "/settings") << text;
  EXPECT_EQ(*report->find("echo")->as_string(), "Command echo not allowed by ACL") << text;
}

// The WebKit web processes this test program started (those of its windows' pages).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid = 0; children >> pid;) {
      std::error_code ec;
      const auto exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
      if (!ec && exe.filename() == "WebKitWebProcess") found.push_back(pid);
    }
  }
  return found;
}

// The page's web process dies (here killed, as a crash ends it): the window loads the page again
// in a new one, whose bridge answers as the first did, rather than staying blank.
TEST(MainWindow, LoadsThePageAgainWhenItsWebProcessDies) {
  platform::LogCapture capture;
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";

  std::mutex mutex;
  std::vector<json::JsonValue> reports;
  std::vector<pid_t> killed;
  MainWindow* window_ptr = nullptr;
  commands::CommandTable table;
  table.add("echo", [](const commands::CommandInput& in) -> std::expected<commands::CommandResult, commands::ArgsError> {
    auto text = in.args.required<std::string>("text");
    if (!text) return std::unexpected(text.error());
    return commands::CommandResult(json::JsonValue("echo: " + *text));
  });
  table.add("test_report",
            [&](const commands::CommandInput& in) -> std::expected<commands::CommandResult, commands::ArgsError> {
              std::lock_guard lock(mutex);
              reports.push_back(*in.args.required<json::JsonValue>("report"));
              if (reports.size() == 1) {
                MainWindow::run_on_main([&] {
                  killed = web_processes();
                  for (pid_t pid : killed) ::kill(pid, SIGKILL);
                });
              } else {
                MainWindow::run_on_main([&] { window_ptr->quit(); });
              }
              return commands::CommandResult(json::JsonValue(nullptr));
            });
  std::vector<std::thread> workers;
  commands::Dispatcher dispatcher(std::move(table), on_own_threads(mutex, workers));
  auto access = commands::main_window_access_table().value();
  grant(access, {"echo", "nope", "test_report"});
  const auto authority = commands::CommandAuthority::create(commands::built_in_permission_manifests(), access);
  auto app = build_app_context(test_asset_table(), load_default_window_icon);
  ASSERT_TRUE(app) << app.error();
  MainWindowOptions options = main_window_options(*app);
  options.authority = &authority;
  options.definition.visible = true;
  options.state_file.clear();
  auto window = MainWindow::create(std::move(options), dispatcher);
  window_ptr = window.get();
  guint timeout = g_timeout_add_seconds(60, [](gpointer w) -> gboolean {
    static_cast<MainWindow*>(w)->quit();
    return G_SOURCE_REMOVE;
  }, window.get());
  window->present();
  window->run();
  g_source_remove(timeout);
  for (auto& t : workers) t.join();

  EXPECT_FALSE(killed.empty()) << "no web process found";
  ASSERT_EQ(reports.size(), 2u) << "the page did not come back after its web process died";
  EXPECT_EQ(*reports[1].find("echo")->as_string(), "echo: hello") << json::to_compact(reports[1]);
  EXPECT_EQ(reports[1], reports[0]);
  bool ended = false;
  for (const auto& r : capture.records()) {
    if (r.message == "the page's web process ended" && r.field("reason") && *r.field("reason") == "crashed") ended = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(capture.has_message("loading the page again in a new web process"));
}

// Close to tray on: the close button only hides the window and the loop goes on; off: the window
// closes and the loop ends.
TEST(MainWindow, CloseHidesTheWindowWhileCloseToTrayIsOn) {
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";
  commands::Dispatcher dispatcher(commands::CommandTable{}, [](std::function<void()>) {});
  auto app = build_app_context(test_asset_table(), load_default_window_icon);
  ASSERT_TRUE(app) << app.error();
  MainWindowOptions options = main_window_options(*app);
  options.definition.visible = true;
  // The program's hook over its state, close to tray on as the settings say.
  commands::AppState state({}, nullptr);
  backend::Settings settings;
  settings.close_to_tray = true;
  state.apply_settings_flags(settings);
  options.on_window_event = [&state](commands::WindowEventTarget& target, const commands::WindowEvent& event) {
    commands::on_main_window_event(state, target, event);
  };
  auto window = MainWindow::create(std::move(options), dispatcher);
  window->present();
  EXPECT_TRUE(window->visible());

  // A small state machine on the loop: ask to close, wait until the window is hidden (the loop
  // still running), then turn close to tray off and close again, which ends the loop.
  struct Step {
    MainWindow* window;
    commands::AppState* state;
    int phase = 0;
    bool hidden_and_running = false;
  } step{window.get(), &state};
  g_timeout_add(50, [](gpointer data) -> gboolean {
    auto* s = static_cast<Step*>(data);
    if (s->phase == 0) {
      s->window->request_close();
      s->phase = 1;
    } else if (s->phase == 1 && !s->window->visible()) {
      s->hidden_and_running = true;
      s->state->apply_settings_flags(backend::Settings{});  // close to tray off
      s->window->present();
      s->window->request_close();  // now it really closes, and the loop ends
      s->phase = 2;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }, &step);
  guint timeout = g_timeout_add_seconds(30, [](gpointer w) -> gboolean {
    static_cast<MainWindow*>(w)->quit();
    return G_SOURCE_REMOVE;
  }, window.get());
  window->run();
  g_source_remove(timeout);
  EXPECT_TRUE(step.hidden_and_running);
  EXPECT_EQ(step.phase, 2);
  EXPECT_FALSE(window->visible());
}

// The size asked for is cut to the screen's work area, never below the window's smallest size
// (1024×700); a size that fits is kept.
TEST(MainWindow, OpensNoLargerThanTheScreen) {
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";
  commands::Dispatcher dispatcher(commands::CommandTable{}, [](std::function<void()>) {});
  auto app = build_app_context(test_asset_table(), load_default_window_icon);
  ASSERT_TRUE(app) << app.error();
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  ASSERT_NE(monitor, nullptr);
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  ASSERT_GE(area.width, 1120);
  ASSERT_GE(area.height, 720);
  auto opened_size = [&](std::uint32_t width, std::uint32_t height) {
    MainWindowOptions options = main_window_options(*app);
    options.state_file.clear();
    options.definition.width = width;
    options.definition.height = height;
    auto window = MainWindow::create(std::move(options), dispatcher);
    std::pair<int, int> size;
    gtk_window_get_default_size(GTK_WINDOW(window->native_window()), &size.first, &size.second);
    return size;
  };
  EXPECT_EQ(opened_size(8000, 6000), std::pair(area.width, area.height));
  EXPECT_EQ(opened_size(8000, 720), std::pair(area.width, 720));
  EXPECT_EQ(opened_size(1120, 6000), std::pair(1120, area.height));
  EXPECT_EQ(opened_size(1120, 720), std::pair(1120, 720));
  // Never smaller than the window's minimum size.
  EXPECT_EQ(opened_size(1024, 700), std::pair(1120, 720));
}

TEST(Tray, MenuShowsTheTextsAsTypedAndReportsTheChosenItem) {
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";
  auto labels = backend::default_tray_labels();
  labels.quit = "Save & quit_now";
  std::vector<std::string> chosen;
  auto icon = load_default_window_icon();
  auto tray = Tray::create(labels, icon ? std::optional<RgbaImage>(*icon) : std::nullopt,
                           [&](std::string_view id) { chosen.emplace_back(id); });
  ASSERT_TRUE(tray) << tray.error();
  auto texts = (*tray)->menu_texts();
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0], labels.open);
  EXPECT_EQ(texts[4], "");  // the separator
  EXPECT_EQ(texts[5], "Save & quit_now");

  labels.open = "Öffnen";
  EXPECT_TRUE(apply_tray_labels((*tray)->menu_items(), labels));
  EXPECT_EQ((*tray)->menu_texts()[0], "Öffnen");
  // Items that are no menu items: the first one named, nothing set.
  auto refused = apply_tray_labels(TrayMenuItems{}, labels);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the tray menu has no item tray-open");

  (*tray)->activate("tray-play-clean");
  (*tray)->activate("tray-quit");
  EXPECT_EQ(chosen, (std::vector<std::string>{"tray-play-clean", "tray-quit"}));
  EXPECT_EQ(notification_markup("<b>Mods & more</b>"), "&lt;b&gt;Mods &amp; more&lt;/b&gt;");
}

// The tray icon of a run of its own, started by the test below with the environment it sets
// (the toolkit keeps the runtime folder it first read for the whole process).
TEST(Tray, IconOfAStartOfItsOwn) {
  if (std::getenv("QV_TEST_TRAY_ICON_RUN") == nullptr) GTEST_SKIP() << "started by Tray.TheIconGoesIntoAFolderOnlyTheUserCanChange";
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";
  auto icon = load_default_window_icon();
  ASSERT_TRUE(icon);
  auto tray = Tray::create(backend::default_tray_labels(), std::optional<RgbaImage>(*icon), [](std::string_view) {});
  ASSERT_TRUE(tray) << tray.error();
}

// Runs Tray.IconOfAStartOfItsOwn in a program of its own, with XDG_RUNTIME_DIR, TMPDIR and
// XDG_CACHE_HOME as `set` gives them (the others unset).
void start_tray_icon_run(const std::vector<std::string>& set) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("TMPDIR=") || entry.starts_with("XDG_CACHE_HOME=")) {
      continue;
    }
    env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), set.begin(), set.end());
  env_text.push_back("QV_TEST_TRAY_ICON_RUN=1");
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=Tray.IconOfAStartOfItsOwn";
  char* args[] = {self.data(), filter.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, args, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A runtime folder that other users can write (XDG_RUNTIME_DIR set to a shared folder) holds no
// icon: there another user could have put a link under the icon's name, through which the start
// would write the picture over a file of the player's. The icon goes to the program's own folder in
// the temporary folder instead, as the single-instance socket does.
TEST(Tray, TheIconGoesIntoAFolderOnlyTheUserCanChange) {
  const fs::path base = fs::temp_directory_path() / ("qv-tray-" + std::to_string(::getpid()));
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{base};
  const fs::path shared = base / "shared";
  const fs::path temp = base / "temp";
  const fs::path player = base / "player";
  fs::create_directories(shared / "quorvel" / "tray-icon");
  fs::create_directories(temp);
  fs::create_directories(player);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  { std::ofstream(player / ".bashrc") << "the player's own"; }
  fs::create_symlink(player / ".bashrc", shared / "quorvel" / "tray-icon" / "quorvel-tray.png");

  start_tray_icon_run({"XDG_RUNTIME_DIR=" + shared.string(), "TMPDIR=" + temp.string()});
  if (HasFatalFailure()) return;

  std::ifstream in(player / ".bashrc");
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "the player's own");
  const fs::path own = temp / ("quorvel-" + std::to_string(::getuid()));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(own / "tray-icon" / "quorvel-tray.png")));
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Without XDG_RUNTIME_DIR the toolkit's runtime folder is the user's cache folder, their own: the
// icon is written there, in its private "quorvel", and not into the temporary folder.
TEST(Tray, WithoutARuntimeFolderTheIconStaysInTheUsersCacheFolder) {
  const fs::path base = fs::temp_directory_path() / ("qv-tray-cache-" + std::to_string(::getpid()));
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{base};
  const fs::path cache = base / "cache";
  const fs::path temp = base / "temp";
  fs::create_directories(cache);
  fs::create_directories(temp);

  start_tray_icon_run({"XDG_CACHE_HOME=" + cache.string(), "TMPDIR=" + temp.string()});
  if (HasFatalFailure()) return;

  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache / "quorvel" / "tray-icon" / "quorvel-tray.png")));
  struct stat st {};
  ASSERT_EQ(::lstat((cache / "quorvel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / ("quorvel-" + std::to_string(::getuid())))));
}

// The dialog of the file picker, found among the toplevel windows.
GtkWidget* open_file_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = windows; l; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(windows);
  return found;
}

// Turns the main loop until `done` holds or ten seconds pass; on a busy machine the chooser loads
// its folder and settles its selection some turns later.
template <typename Done>
bool turn_until(GMainContext* context, Done done) {
  const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > until) return false;
    if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
  }
  return true;
}

// Whether the chooser has `file` selected.
bool selects(GtkWidget* dialog, const std::string& file) {
  gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  const bool same = selected != nullptr && file == selected;
  g_free(selected);
  return same;
}

// Answers the open dialog: choose `file` (or cancel when empty) once it shows.
std::optional<std::string> pick_and_answer(const PickRequest& request, const std::string& file) {
  std::optional<std::optional<std::string>> answer;
  pick_location(request, [&](std::optional<PickedLocation> chosen) {
    answer = chosen && !chosen->is_uri ? std::optional<std::string>(std::move(chosen->text)) : std::nullopt;
  });
  GMainContext* context = g_main_context_default();
  GtkWidget* dialog = nullptr;
  turn_until(context, [&] { return (dialog = open_file_dialog()) != nullptr; });
  EXPECT_TRUE(dialog) << "no dialog";
  if (!dialog) return std::nullopt;
  if (file.empty()) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  } else {
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), file.c_str());
    EXPECT_TRUE(turn_until(context, [&] { return selects(dialog, file); })) << "the file was never selected";
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }
  turn_until(context, [&] { return answer.has_value(); });
  EXPECT_TRUE(answer) << "the dialog never answered";
  return answer ? *answer : std::nullopt;
}

TEST(FilePicker, AChosenFileIsAnsweredAndACancelAnswersNothing) {
  g_setenv("GTK_USE_PORTAL", "0", TRUE);
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";
  const fs::path dir = fs::temp_directory_path() / ("qv-picker-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "Pack.qorv";
  std::ofstream(file) << "x";
  PickRequest request{PickKind::open_file, "Choose a package", {{"Mod packages", {"*.qorv", "*.zip"}}}, dir, std::nullopt};

  auto chosen = pick_and_answer(request, file.string());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, file.string());
  auto accepted = commands::accept_picked_path(commands::DialogChoice{*chosen});
  ASSERT_TRUE(accepted && *accepted);
  EXPECT_TRUE(commands::check_picked_package_file(file.string()));

  EXPECT_FALSE(pick_and_answer(request, ""));
  fs::remove_all(dir);
}

// A path is typed into a chooser that opened without a folder of its own: Ctrl+L opens its location
// field, through the display as from a keyboard. The toolkit complains of nothing meanwhile (in its
// "Recent" list, which the dialog no longer opens in, it handed events to a widget it had taken
// down), and the dialog shows a folder.
TEST(FilePicker, APathTypedIntoAChooserLeavesNoToolkitComplaint) {
  g_setenv("GTK_USE_PORTAL", "0", TRUE);
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(MainWindow::init_toolkit(argc, argv)) << "no display";
  MainWindow::route_toolkit_messages();
  platform::LogCapture capture;
  GMainContext* context = g_main_context_default();
  const auto settle = [&](int ms) {
    const gint64 until = g_get_monotonic_time() + ms * 1000;
    while (g_get_monotonic_time() < until) {
      while (g_main_context_iteration(context, FALSE)) {
      }
      g_usleep(5000);
    }
  };
  for (auto kind : {PickKind::open_file, PickKind::folder}) {
    PickRequest request{kind, "Choose", {}, std::nullopt, std::nullopt};
    bool answered = false;
    pick_location(request, [&](std::optional<PickedLocation>) { answered = true; });
    GtkWidget* dialog = nullptr;
    for (int i = 0; i < 2000 && !dialog; ++i) {
      g_main_context_iteration(context, FALSE);
      dialog = open_file_dialog();
    }
    ASSERT_TRUE(dialog) << "no dialog";
    settle(500);
    gtk_window_present(GTK_WINDOW(dialog));
    settle(200);
    test::press_keys("ctrl+l");
    settle(1500);
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    EXPECT_TRUE(folder) << "the dialog shows no folder";
    g_free(folder);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    for (int i = 0; i < 2000 && !answered; ++i) g_main_context_iteration(context, FALSE);
    EXPECT_TRUE(answered);
  }
  for (const auto& record : capture.records()) {
    EXPECT_FALSE(record.target.starts_with(platform::kWindowingTarget) && record.level >= platform::LogLevel::warn)
        << ::qv::testing::log_line(record);
  }
}

}  // namespace
}  // namespace qv::shell

