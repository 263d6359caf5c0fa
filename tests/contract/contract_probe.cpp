// The page's calls through the program's command table, for the page's own contract test: reads
// one JSON document on stdin, {"backend":"demo"|"real","routes":[...],"calls":[...]}, runs every
// call in order through the dispatcher over that backend and writes one JSON line per reply and
// per event the native side sent, each with "at", the milliseconds since the start:
//   {"call":i,"cmd":"name","ok":true|false,"reply":<value>,"ms":<time taken>}
//   {"event":"name","payload":<value>}
// The real backend opens a real library.db in a fresh temporary folder and talks to a fake web API
// on 127.0.0.1 that answers each route of "routes" ({"method","target","status","json"}; anything
// else 404). "{dir}" in any string of a call's arguments stands for that temporary folder, and a
// string "{label.key.0.key}" for that part of the reply of the earlier call named "label" by its
// "as" member (say, the id of a record that call created); a call whose earlier part is missing
// is not made ({"call":i,"cmd":"name","skipped":"{label.path}"}). Calls whose name starts with
// "__" are the harness's own: "__write" {path, text or base64} writes a file, "__pick" {path}
// marks a path as picked by the user, "__deep_link" {url} hands a link over as the desktop does,
// "__sign_in" signs the real backend's test account in, "__settle" {jobs} waits until those jobs
// have finished, "__app_update_checks" starts the program's update checks (the demo offers a
// release), "__wait_event" {event} waits until such an event was sent.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>  // the fake web API header also holds a fixture

#include "../net/fake_web_api.hpp"
#include "qv/backend/backend.hpp"
#include "qv/backend/real_backend_start.hpp"
#include "qv/commands/account_commands.hpp"
#include "qv/commands/app_commands.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/app_update.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/deep_link_intake.hpp"
#include "qv/commands/deploy_commands.hpp"
#include "qv/commands/desktop_commands.hpp"
#include "qv/commands/desktop_shell.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/game_commands.hpp"
#include "qv/commands/install_commands.hpp"
#include "qv/commands/launch_setup_commands.hpp"
#include "qv/commands/library_commands.hpp"
#include "qv/commands/maintenance_commands.hpp"
#include "qv/commands/notification_commands.hpp"
#include "qv/commands/picked_paths.hpp"
#include "qv/commands/profile_commands.hpp"
#include "qv/commands/settings_commands.hpp"
#include "qv/commands/social_commands.hpp"
#include "qv/commands/studio_package_commands.hpp"
#include "qv/commands/studio_project_commands.hpp"
#include "qv/commands/startup_task.hpp"
#include "qv/commands/studio_version_commands.hpp"
#include "qv/commands/update_commands.hpp"
#include "qv/commands/window_commands.hpp"
#include "qv/core/auth_service.hpp"
#include "qv/core_types/memory_secret_store.hpp"
#include "qv/net/browser_opener.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/platform/async_sleep.hpp"
#include "qv/platform/base64.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/runtime.hpp"
#include "qv/platform/time.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace {

using namespace qv;

std::mutex g_out_mutex;
const auto g_start = std::chrono::steady_clock::now();

// One line, with "at": the milliseconds since the probe started.
void write_line(json::Value line) {
  if (auto* object = line.as_object()) {
    (*object)["at"] = json::Value(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count()));
  }
  std::lock_guard lock(g_out_mutex);
  std::cout << json::to_compact(line) << '\n' << std::flush;
}

// Writes every event, and keeps the ids of the jobs that finished.
class PrintedEvents final : public commands::EventSink {
 public:
  void emit(std::string_view event, json::Value payload) override {
    std::string finished_job;
    if (event == commands::event_name::job_finished) {
      if (const auto* id = payload.find("jobId"); id && id->as_string()) finished_job = *id->as_string();
    }
    write_line(json::Value(json::Object{{"event", std::string(event)}, {"payload", std::move(payload)}}));
    std::lock_guard lock(mutex_);
    if (!finished_job.empty()) finished_.insert(std::move(finished_job));
    seen_.insert(std::string(event));
    changed_.notify_all();
  }
  // Waits until an event of that name was sent, for at most 20 seconds.
  void wait_for_event(const std::string& name) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.contains(name); });
  }
  // Waits until every job of `jobs` has finished, for at most 20 seconds.
  void wait_for(const std::set<std::string>& jobs) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::ranges::all_of(jobs, [&](const std::string& id) { return finished_.contains(id); });
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> finished_;
  std::set<std::string> seen_;
};

// The program's update checks as they start: the first wait (after start) is over at once, every
// later one lasts as long as asked.
class FirstWaitAtOnce final : public platform::Sleeper {
 public:
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    if (first_.exchange(false)) co_return;
    co_await platform::TimerSleeper::sleep_for(delay);
  }

 private:
  std::atomic<bool> first_{true};
};

// The desktop without a desktop: every dialog is cancelled, notifications are shown, links open.
class QuietDesktop final : public commands::DesktopShell {
 public:
  void look_at_main_window(std::function<void(commands::MainWindowLook)> done) override { done({}); }
  void show_notification(std::string, std::optional<std::string>, std::function<void(std::expected<void, std::string>)> done) override {
    done({});
  }
  void show_dialog(commands::DialogRequest, std::function<void(std::optional<commands::DialogChoice>)> done) override {
    done(std::nullopt);
  }
  std::expected<void, std::string> open_uri(const std::string&) override { return {}; }
  void request_exit(int) override {}
  void hide_main_window() override {}
};

class QuietWindow final : public commands::CallerWindow {
 public:
  void minimize() override {}
  void toggle_maximize() override {}
  void close() override {}
  bool is_maximized() override { return false; }
  void start_dragging() override {}
  std::string title() override { return "Quorvel VI"; }
  void toggle_devtools() override {}
};

class NoBrowser final : public net::BrowserOpener {
 public:
  std::expected<void, std::string> open(const std::string&) override { return {}; }
};

std::expected<void, std::string> opened(const std::string&) { return {}; }

// Every string inside `value` with "{dir}" replaced by the folder.
void put_folder(json::Value& value, const std::string& folder) {
  if (auto* text = value.as_string()) {
    for (auto at = text->find("{dir}"); at != std::string::npos; at = text->find("{dir}", at + folder.size())) {
      text->replace(at, 5, folder);
    }
  } else if (auto* array = value.as_array()) {
    for (auto& item : *array) put_folder(item, folder);
  } else if (auto* object = value.as_object()) {
    for (auto& [key, item] : *object) put_folder(item, folder);
  }
}

// The part of `value` at a path of keys and array indexes ("a.0.b"); null when there is none.
json::Value part_at(const json::Value& value, std::string_view path) {
  const json::Value* at = &value;
  while (at != nullptr && !path.empty()) {
    const auto dot = path.find('.');
    const std::string_view step = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (const auto* array = at->as_array()) {
      std::size_t index = 0;
      for (char c : step) index = index * 10 + static_cast<std::size_t>(c - '0');
      at = index < array->size() ? &(*array)[index] : nullptr;
    } else {
      at = at->find(step);
    }
  }
  return at != nullptr ? *at : json::Value(nullptr);
}

// Every string "{label.path}" inside `value` replaced by that part of an earlier reply; the first
// one that no earlier reply holds goes to `missing`.
void put_earlier(json::Value& value, const std::map<std::string, json::Value, std::less<>>& earlier, std::string& missing) {
  if (auto* text = value.as_string()) {
    if (text->size() < 3 || text->front() != '{' || text->back() != '}' || *text == "{dir}") return;
    const std::string_view inner = std::string_view(*text).substr(1, text->size() - 2);
    const auto dot = inner.find('.');
    auto found = earlier.find(inner.substr(0, dot));
    json::Value part = found == earlier.end() ? json::Value(nullptr)
                       : dot == std::string_view::npos ? found->second
                                                       : part_at(found->second, inner.substr(dot + 1));
    if (part.is_null() && missing.empty()) missing = *text;
    value = std::move(part);
  } else if (auto* array = value.as_array()) {
    for (auto& item : *array) put_earlier(item, earlier, missing);
  } else if (auto* object = value.as_object()) {
    for (auto& [key, item] : *object) put_earlier(item, earlier, missing);
  }
}

std::string text_of(const json::Value& value, std::string_view key) {
  const auto* found = value.find(key);
  return found && found->as_string() ? *found->as_string() : std::string();
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "contract probe: %s\n", message.c_str());
  std::exit(2);
}

}  // namespace

int main() {
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  auto document = json::parse(input);
  if (!document || !document->is_object()) fail("the input is not a JSON object");
  const std::string which = text_of(*document, "backend");
  if (which != "demo" && which != "real") fail("backend must be demo or real");

  char folder_template[] = "/tmp/qv-contract-XXXXXX";
  if (::mkdtemp(folder_template) == nullptr) fail("no temporary folder");
  const std::filesystem::path dir = folder_template;
  const std::string dir_text = dir.string();

  platform::Runtime runtime{2, 4};
  net::testing::FakeWebApi api;
  // Routes of one method and target answer in the order given: the first whose "bodyIncludes" the
  // request's body holds, else the first without one.
  struct Answer {
    std::string body_includes;
    net::testing::Reply reply;
  };
  std::map<std::pair<std::string, std::string>, std::vector<Answer>> answers;
  if (const auto* routes = document->find("routes"); routes && routes->as_array()) {
    for (const auto& route : *routes->as_array()) {
      const auto* status = route.find("status");
      const int code = status && status->as_unsigned() ? static_cast<int>(*status->as_unsigned()) : 200;
      // A JSON answer may name the fake's own address as "{base}" (download tickets lead back to it);
      // "base64" is an answer of bytes (a package file).
      std::string body = text_of(route, "body");
      auto* object_body = route.find("json");
      if (object_body) body = json::to_compact(*object_body);
      const std::string base = api.base_url().substr(0, api.base_url().size() - 1);
      for (auto at = body.find("{base}"); at != std::string::npos; at = body.find("{base}", at + base.size())) body.replace(at, 6, base);
      auto reply = net::testing::json_reply(std::move(body), code);
      if (const auto* encoded = route.find("base64"); encoded && encoded->as_string()) {
        auto bytes = platform::base64_decode_strict(*encoded->as_string());
        if (!bytes) fail("a route's base64 answer: " + bytes.error());
        reply.body.assign(bytes->begin(), bytes->end());
        reply.content_type = "application/octet-stream";
      }
      answers[{text_of(route, "method"), text_of(route, "target")}].push_back(Answer{text_of(route, "bodyIncludes"), std::move(reply)});
    }
  }
  for (auto& [key, choices] : answers) {
    api.on(key.first, key.second, [choices = std::move(choices)](const httplib::Request& request) {
      for (const auto& choice : choices) {
        if (!choice.body_includes.empty() && request.body.find(choice.body_includes) != std::string::npos) return choice.reply;
      }
      for (const auto& choice : choices) {
        if (choice.body_includes.empty()) return choice.reply;
      }
      return net::testing::json_reply(R"({"title":"Not Found","status":404})", 404);
    });
  }

  auto events = std::make_shared<PrintedEvents>();
  shell_core::StartupConfig config;
  config.data_dir = dir / "data";
  config.logs_dir = dir / "logs";
  config.api_base_url = api.base_url();
  config.app_version = "1.0.0";
  config.demo = which == "demo";
  std::shared_ptr<core_types::MemorySecretStore> secrets = std::make_shared<core_types::MemorySecretStore>();
  backend::BackendHandle backend;
  backend::RealBackendHandle real;
  if (which == "demo") {
    auto demo = demo::DemoBackend::create(commands::backend_event_sink(events), config.data_dir, 0.0001,
                                          backend::DemoAuthMode::signed_in, runtime.executor());
    if (!demo) fail("the demo does not start: " + demo.error().message);
    demo->shared()->blocking_executor = runtime.blocking_executor();
    backend = std::make_shared<demo::DemoBackend>(std::move(*demo));
  } else {
    backend::ServiceOverrides overrides;
    overrides.identity_api_base = api.base_url();
    overrides.identity_client_id = "client_123";
    backend::WiringOptions options;
    options.secrets = secrets;
    options.browser = std::make_shared<NoBrowser>();
    real = backend::start_real_backend(commands::backend_event_sink(events), config, overrides, runtime, options);
    if (real->in_recovery_mode()) fail("the real backend is in recovery mode");
    real->services()->get().auth->mark_restored();
    backend = real;
  }
  commands::AppState state(shell_core::clone_startup_config(config), backend);

  QuietDesktop desktop;
  commands::AppUpdaterOptions update_options;
  update_options.app_version = config.app_version;
  // The program's configured origin has no closing slash; the fake's address has one.
  update_options.api_base_url = config.api_base_url;
  while (update_options.api_base_url.ends_with('/')) update_options.api_base_url.pop_back();
  update_options.data_dir = config.data_dir;
  update_options.demo = config.demo;
  update_options.program = dir / "quorvel";
  update_options.timeout = std::chrono::seconds(5);
  update_options.beta_channel = [] { return false; };
  update_options.has_running_work = [] { return false; };
  update_options.game_running = [] { return std::optional<bool>(false); };
  update_options.restart = [] {};
  update_options.demo_release = [] { return std::optional<commands::DemoRelease>(commands::DemoRelease{"1.1.0", {"Faster deploys."}}); };
  commands::AppUpdater updater(std::move(update_options));
  FirstWaitAtOnce update_sleeper;
  commands::DesktopCommandContext desktop_context{state, updater, [](const backend::TrayLabels&) {}};

  // The program's table, in the program's order, with the desktop's parts made quiet.
  commands::CommandTable table;
  commands::add_window_commands(table);
  commands::add_account_commands(table, state);
  commands::add_profile_commands(table, state, runtime);
  commands::add_library_commands(table, state, opened);
  commands::add_game_commands(table, state);
  commands::add_settings_commands(table, state);
  commands::add_maintenance_commands(table, state, {[] {}, opened});
  commands::add_update_commands(table, state);
  commands::add_install_commands(table, state);
  commands::add_deploy_commands(table, state);
  commands::add_social_commands(table, state);
  commands::add_launch_setup_commands(table, state, opened);
  commands::add_studio_package_commands(table, state);
  commands::add_studio_version_commands(table, state, runtime);
  commands::add_studio_project_commands(table, state, runtime);
  commands::add_app_commands(table, state, runtime);
  commands::add_notification_commands(table, state, desktop);
  commands::add_desktop_window_commands(table, state, desktop);
  commands::add_desktop_commands(table, desktop_context);
  commands::Dispatcher dispatcher(std::move(table), runtime.executor());
  auto window = std::make_shared<QuietWindow>();
  // Once per run, as the program does: the stored settings' window switches, then the backend's
  // background work (the demo's download, upload and review progress among it).
  asio::co_spawn(runtime.executor(), commands::start_backend_services(state), asio::detached);

  const auto* calls = document->find("calls");
  if (!calls || !calls->as_array()) fail("calls must be an array");
  std::map<std::string, json::Value, std::less<>> earlier;
  std::size_t index = 0;
  for (const auto& call : *calls->as_array()) {
    const std::string name = text_of(call, "cmd");
    json::Value args = call.find("args") ? *call.find("args") : json::Value(json::Object{});
    put_folder(args, dir_text);
    std::string missing;
    put_earlier(args, earlier, missing);
    if (!missing.empty()) {
      // An earlier call this one builds on failed: nothing to send.
      write_line(json::Value(json::Object{{"call", static_cast<std::uint64_t>(index)}, {"cmd", name}, {"skipped", missing}}));
    } else if (name == "__write") {
      const std::filesystem::path path = text_of(args, "path");
      std::filesystem::create_directories(path.parent_path());
      std::string bytes = text_of(args, "text");
      if (const auto* encoded = args.find("base64"); encoded && encoded->as_string()) {
        auto decoded = platform::base64_decode_strict(*encoded->as_string());
        if (!decoded) fail("__write: " + decoded.error());
        bytes.assign(decoded->begin(), decoded->end());
      }
      std::ofstream(path, std::ios::binary) << bytes;
    } else if (name == "__deep_link") {
      commands::handle_deep_link_text(commands::DeepLinkIntake{&state, commands::UiEvents(events), [] {}, runtime.executor()},
                                      text_of(args, "url"));
    } else if (name == "__app_update_checks") {
      asio::co_spawn(runtime.executor(),
                     commands::run_app_update_checks(updater, commands::UiEvents(events), runtime.blocking_executor(), update_sleeper),
                     asio::detached);
    } else if (name == "__wait_event") {
      events->wait_for_event(text_of(args, "event"));
    } else if (name == "__pick") {
      commands::remember_picked_path(text_of(args, "path"));
    } else if (name == "__sign_in") {
      if (real) {
        const auto now = platform::now();
        core::SignInResult signed_in{core::AuthUser{"user_1", "ada@example.com", "ada", std::nullopt, std::nullopt, {}},
                                     core::CachedToken{core_types::SecretText("access-token"), core_types::SecretText("refresh-token"), now,
                                                       now + std::chrono::hours(1)}};
        if (!real->services()->get().auth->complete_sign_in(std::move(signed_in))) fail("the test account cannot sign in");
      }
    } else if (name == "__settle") {
      std::set<std::string> jobs;
      if (const auto* ids = args.find("jobs"); ids && ids->as_array()) {
        for (const auto& id : *ids->as_array()) {
          if (id.as_string()) jobs.insert(*id.as_string());
        }
      }
      events->wait_for(jobs);
    } else {
      const auto started = std::chrono::steady_clock::now();
      auto done = std::make_shared<std::promise<commands::CommandReply>>();
      auto answer = done->get_future();
      const bool known = dispatcher.dispatch(
          commands::CommandCall{name, commands::CallArgs(std::move(args)),
                                [done](commands::CommandReply reply) { done->set_value(std::move(reply)); }, window});
      json::Object line{{"call", static_cast<std::uint64_t>(index)}, {"cmd", name}};
      if (!known) {
        line["ok"] = json::Value(false);
        line["reply"] = json::Value("unknown command");
      } else if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        line["ok"] = json::Value(false);
        line["reply"] = json::Value("no reply");
      } else {
        const auto reply = answer.get();
        auto value = json::parse(reply.json_text());
        line["ok"] = json::Value(reply.ok);
        if (value && reply.ok && !text_of(call, "as").empty()) earlier.insert_or_assign(text_of(call, "as"), *value);
        line["reply"] = json::Value(value ? std::move(*value) : json::Value("unreadable reply: " + reply.json_text()));
      }
      line["ms"] = json::Value(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
      write_line(json::Value(std::move(line)));
    }
    ++index;
  }
  runtime.stop();
  // With QV_CONTRACT_TRACE set, the requests the fake web API had no answer for go to the error
  // output: the routes a new call needs.
  if (std::getenv("QV_CONTRACT_TRACE") != nullptr) {
    const auto requests = api.requests();
    for (const auto& request : requests) {
      std::fprintf(stderr, "fake web API: %s %s %s\n", request.method.c_str(), request.target.c_str(), request.body.substr(0, 300).c_str());
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
