// The page's calls through the program's command table, for the page's own contract test: reads
// one JSON document on stdin, {"backend":"demo"|"real","routes":[...],"calls":[...]}, runs every
// call in order through the dispatcher over that backend and writes one JSON line per reply and
// per event the native side sent, each with "at", the milliseconds since the start:
//   {"call":i,"cmd":"name","ok":true|false,"reply":<value>,"ms":<time taken>}
//   {"event":"name","payload":<value>}
// The real backend opens a real library.db in a fresh temporary folder and talks to a fake web API
// on 127.0.0.1 that answers each route of "routes" ({"method","target","status","json"}; anything
// else 404; "targetPattern" in place of "target" answers every target the pattern matches; a
// "base64" answer with "holdAfter" sends that many bytes of its first answer and then holds the
// rest back until "__release"). With "appRelease" ({version, notes, base64}) the update feed offers
// that release of the program, signed with a key made for this run, which the program's updater is
// given as the key it trusts. With "revocations" ([{versionId, fileSha256, reason, severity,
// createdAt}]) the web API's revocation list holds those items, signed under a root key made for
// this run, which the program's check of that list is given to trust. A stand-in for Wine is on the PATH. "{dir}" in any string of a
// call's arguments stands for that temporary folder, and a string "{label.key.0.key}" for that
// part of the reply of the earlier call named "label" by its "as" member (say, the id of a record
// that call created; a step "key=value" in an array takes its first element whose member "key" is
// that value); a call with "until" is made again until its reply holds that text; a call whose
// earlier part is missing is not made
// ({"call":i,"cmd":"name","skipped":"{label.path}"}). Calls whose name starts with "__" are the
// harness's own: "__write" {path, text or base64 or exeVersion (a Windows program with that file
// version)} writes a file, "__mkdir" {path} makes a folder, "__pick" {path} marks a path as picked
// by the user, "__deep_link" {url} hands a link over as the desktop does, "__sign_in" signs the
// real backend's test account in, "__keyring" {failure} makes every call of the real backend's
// secret store fail with that text (null: answer again), "__settle" {jobs} waits until those jobs have finished, "__idle"
// until the backend has no running work (its own jobs too), "__app_update_checks" starts the program's update checks, "__wait_event" {event, includes} waits
// until such an event (whose payload holds the text "includes") was sent, "__wait_held" waits until
// a held answer holds its rest back, "__release" lets it go, and "__recovery" starts a second real
// backend over a damaged library, in recovery mode, to which every later call goes.
#include "../game/pe_builder.hpp"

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
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>  // the fake web API header also holds a fixture

#include "../gsd/signing_fixture.hpp"
#include "../net/fake_web_api.hpp"
#include "qv/backend/backend.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/commands/account/account_commands.hpp"
#include "qv/commands/account/notification_commands.hpp"
#include "qv/commands/account/social_commands.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/desktop/deep_link_intake.hpp"
#include "qv/commands/desktop/desktop_commands.hpp"
#include "qv/commands/desktop/desktop_shell.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/commands/desktop/window_commands.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/page_commands.hpp"
#include "qv/commands/library/deploy_commands.hpp"
#include "qv/commands/library/install_commands.hpp"
#include "qv/commands/library/library_commands.hpp"
#include "qv/commands/library/profile_commands.hpp"
#include "qv/commands/library/update_commands.hpp"
#include "qv/commands/program/app_commands.hpp"
#include "qv/commands/program/app_update.hpp"
#include "qv/commands/settings/game_commands.hpp"
#include "qv/commands/settings/launch_setup_commands.hpp"
#include "qv/commands/settings/maintenance_commands.hpp"
#include "qv/commands/settings/settings_commands.hpp"
#include "qv/commands/startup_task.hpp"
#include "qv/commands/studio/studio_package_commands.hpp"
#include "qv/commands/studio/studio_project_commands.hpp"
#include "qv/commands/studio/studio_version_commands.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../support/memory_secret_store.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/gsd/revocation_list.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/net/sign_in/browser_opener.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/time.hpp"
#include "qv/shell_core/minisign.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace {

using namespace qv;

std::mutex g_out_mutex;
const auto g_start = std::chrono::steady_clock::now();

// One line, with "at": the milliseconds since the probe started.
void write_line(json::JsonValue line) {
  if (auto* object = line.as_object()) {
    (*object)["at"] = json::JsonValue(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count()));
  }
  std::lock_guard lock(g_out_mutex);
  std::cout << json::to_compact(line) << '\n' << std::flush;
}

// Writes every event, and keeps the ids of the jobs that finished.
class PrintedEvents final : public commands::EventSink {
 public:
  void emit(std::string_view event, json::JsonValue payload) override {
    std::string finished_job;
    if (event == commands::event_name::job_finished) {
      if (const auto* id = payload.find("jobId"); id && id->as_string()) finished_job = *id->as_string();
    }
    std::string text = json::to_compact(payload);
    write_line(json::JsonValue(json::Object{{"event", std::string(event)}, {"payload", std::move(payload)}}));
    std::lock_guard lock(mutex_);
    if (!finished_job.empty()) finished_.insert(std::move(finished_job));
    seen_.emplace_back(std::string(event), std::move(text));
    changed_.notify_all();
  }
  // Waits until an event of that name whose payload holds `includes` was sent, for at most 20 seconds.
  void wait_for_event(const std::string& name, const std::string& includes) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::ranges::any_of(seen_, [&](const auto& e) { return e.first == name && e.second.find(includes) != std::string::npos; });
    });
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
  std::vector<std::pair<std::string, std::string>> seen_;  // name, payload text
};

// An answer that sends its first bytes, then holds the rest back until it is let go (a transfer
// caught in the middle); every later request gets the whole answer at once.
class HeldAnswer {
 public:
  HeldAnswer(std::string bytes, std::size_t hold_after) : bytes_(std::move(bytes)), hold_after_(std::min(hold_after, bytes_.size())) {}

  net::testing::Reply reply() {
    net::testing::Reply reply;
    reply.content_type = "application/octet-stream";
    {
      std::lock_guard lock(mutex_);
      if (std::exchange(used_, true)) {
        reply.body = bytes_;
        return reply;
      }
    }
    reply.stream_length = bytes_.size();
    reply.stream = [this](std::size_t offset, httplib::DataSink& sink) {
      if (offset < hold_after_) return sink.write(bytes_.data() + offset, hold_after_ - offset);
      {
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
      }
      return sink.write(bytes_.data() + offset, bytes_.size() - offset);
    };
    return reply;
  }
  // Waits until the first answer holds its rest back, for at most 20 seconds.
  void wait_held() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return holding_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::string bytes_;
  const std::size_t hold_after_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool used_ = false;
  bool holding_ = false;
  bool released_ = false;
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
  void focus_main_window() override {}
};

class QuietWindow final : public commands::CallerWindow {
 public:
  void request(commands::WindowRequest, RequestDone done) override { done({}); }
  void ask_maximized(MaximizedAnswer answer) override { answer(false); }
  void toggle_maximize() override {}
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
void put_folder(json::JsonValue& value, const std::string& folder) {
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
json::JsonValue part_at(const json::JsonValue& value, std::string_view path) {
  const json::JsonValue* at = &value;
  while (at != nullptr && !path.empty()) {
    const auto dot = path.find('.');
    const std::string_view step = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (const auto* array = at->as_array(); array && step.find('=') != std::string_view::npos) {
      const auto key = step.substr(0, step.find('='));
      const auto wanted = step.substr(step.find('=') + 1);
      const auto chosen = std::ranges::find_if(*array, [&](const json::JsonValue& item) {
        const auto* member = item.find(key);
        return member && member->as_string() && *member->as_string() == wanted;
      });
      at = chosen != array->end() ? &*chosen : nullptr;
    } else if (array) {
      std::size_t index = 0;
      for (char c : step) index = index * 10 + static_cast<std::size_t>(c - '0');
      at = index < array->size() ? &(*array)[index] : nullptr;
    } else {
      at = at->find(step);
    }
  }
  return at != nullptr ? *at : json::JsonValue(nullptr);
}

// Every string "{label.path}" inside `value` replaced by that part of an earlier reply; the first
// one that no earlier reply holds goes to `missing`.
void put_earlier(json::JsonValue& value, const std::map<std::string, json::JsonValue, std::less<>>& earlier, std::string& missing) {
  if (auto* text = value.as_string()) {
    if (text->size() < 3 || text->front() != '{' || text->back() != '}' || *text == "{dir}") return;
    const std::string_view inner = std::string_view(*text).substr(1, text->size() - 2);
    const auto dot = inner.find('.');
    auto found = earlier.find(inner.substr(0, dot));
    json::JsonValue part = found == earlier.end() ? json::JsonValue(nullptr)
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

std::string text_of(const json::JsonValue& value, std::string_view key) {
  const auto* found = value.find(key);
  return found && found->as_string() ? *found->as_string() : std::string();
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "contract probe: %s\n", message.c_str());
  std::exit(2);
}

std::string decoded(const std::string& base64, std::string_view what) {
  auto bytes = platform::base64_decode_strict(base64);
  if (!bytes) fail(std::string(what) + ": " + bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// A Windows program whose version resource names `version` ("1.0.120.0").
std::string windows_program(const std::string& version) {
  std::array<std::uint16_t, 4> parts{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto dot = version.find('.', at);
    parts[i] = static_cast<std::uint16_t>(std::stoul(version.substr(at, dot - at)));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return game::testing::PeBuilder::build(game::testing::PeSpec{parts});
}

// A stand-in for Wine, found on the PATH as the program looks for it: it notes what it was asked
// to run and ends at once, so no game runs.
void put_fake_wine_on_path(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "wine") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/ran.txt\"\nexit 0\n";
  std::filesystem::permissions(folder / "wine", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string value = folder.string() + (path != nullptr && *path != '\0' ? ":" + std::string(path) : std::string());
  ::setenv("PATH", value.c_str(), 1);
}

// The program's command table over one backend, in the program's order, with the desktop's parts
// made quiet.
struct Program {
  Program(shell_core::StartupConfig config, backend::BackendHandle backend, commands::AppUpdaterOptions update_options,
          commands::DesktopShell& desktop, platform::Runtime& runtime)
      : state(std::move(config), std::move(backend)),
        updater(state, std::move(update_options)),
        desktop_context{state, updater, {}},
        dispatcher(table(desktop, runtime), runtime.executor()) {}

  commands::CommandTable table(commands::DesktopShell& desktop, platform::Runtime& runtime) {
    return commands::page_command_table(state, {runtime, desktop, desktop_context, [] {}, opened});
  }

  commands::AppState state;
  commands::AppUpdater updater;
  commands::DesktopCommandContext desktop_context;
  commands::Dispatcher dispatcher;
};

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
  put_fake_wine_on_path(dir / "runner");

  platform::Runtime runtime{2, 4};
  net::testing::FakeWebApi api;
  const std::string base = api.base_url().substr(0, api.base_url().size() - 1);
  // Routes of one method and target answer in the order given: the first whose "bodyIncludes" the
  // request's body holds, else the first without one.
  struct Answer {
    std::string body_includes;
    net::testing::Reply reply;
    std::shared_ptr<HeldAnswer> held;
  };
  struct Target {
    std::string method;
    std::string target;
    bool pattern = false;
    auto operator<=>(const Target&) const = default;
  };
  std::map<Target, std::vector<Answer>> answers;
  std::vector<std::shared_ptr<HeldAnswer>> held_answers;
  if (const auto* routes = document->find("routes"); routes && routes->as_array()) {
    for (const auto& route : *routes->as_array()) {
      const auto* status = route.find("status");
      const int code = status && status->as_unsigned() ? static_cast<int>(*status->as_unsigned()) : 200;
      // A JSON answer may name the fake's own address as "{base}" (download tickets lead back to it);
      // "base64" is an answer of bytes (a package file).
      std::string body = text_of(route, "body");
      auto* object_body = route.find("json");
      if (object_body) body = json::to_compact(*object_body);
      for (auto at = body.find("{base}"); at != std::string::npos; at = body.find("{base}", at + base.size())) body.replace(at, 6, base);
      Answer answer{text_of(route, "bodyIncludes"), net::testing::json_reply(std::move(body), code), nullptr};
      if (const auto* encoded = route.find("base64"); encoded && encoded->as_string()) {
        answer.reply.body = decoded(*encoded->as_string(), "a route's base64 answer");
        answer.reply.content_type = "application/octet-stream";
        if (const auto* hold = route.find("holdAfter"); hold && hold->as_unsigned()) {
          answer.held = std::make_shared<HeldAnswer>(answer.reply.body, static_cast<std::size_t>(*hold->as_unsigned()));
          held_answers.push_back(answer.held);
        }
      }
      const bool pattern = route.find("targetPattern") != nullptr;
      answers[Target{text_of(route, "method"), text_of(route, pattern ? "targetPattern" : "target"), pattern}].push_back(std::move(answer));
    }
  }

  // The program's own release, signed with this run's key.
  std::string updater_key;
  if (const auto* release = document->find("appRelease"); release && release->is_object()) {
    const auto key = shell_core::minisign::generate_key();
    updater_key = shell_core::minisign::public_key_file(key);
    const std::string version = text_of(*release, "version");
    const std::string package = decoded(text_of(*release, "base64"), "the release's package");
    const std::string signature = shell_core::minisign::sign(
        key, std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size()),
        "quorvel-update version:" + version + " platform:" + std::string(commands::kUpdatePlatformKey) + " channel:stable");
    json::Object platforms{{std::string(commands::kUpdatePlatformKey),
                            json::JsonValue(json::Object{{"url", base + "/app/quorvel-" + version}, {"signature", signature}})}};
    json::Object feed{{"version", version}, {"notes", text_of(*release, "notes")}, {"pub_date", "2026-12-01T00:00:00Z"},
                      {"platforms", json::JsonValue(std::move(platforms))}};
    answers[Target{"GET", "/v1/app/update/linux/x86_64/1.0.0?channel=stable"}].push_back(
        Answer{"", net::testing::json_reply(json::to_compact(json::JsonValue(std::move(feed)))), nullptr});
    net::testing::Reply bytes{200, package, {}, "application/octet-stream"};
    answers[Target{"GET", "/app/quorvel-" + version}].push_back(Answer{"", std::move(bytes), nullptr});
  }

  // The web service's revocation list, signed by a signing key that this run's root key lists.
  const gsd::testing::SigningFixture revocation_keys;
  const gsd::testing::SigningFixture definition_keys;
  if (const auto* items = document->find("revocations"); items && items->as_array()) {
    std::vector<gsd::Revocation> revoked;
    for (const auto& item : *items->as_array()) {
      revoked.push_back(gsd::Revocation{text_of(item, "fileSha256"), text_of(item, "versionId"), text_of(item, "reason"),
                                        text_of(item, "severity"), text_of(item, "createdAt"), std::nullopt});
    }
    const std::string generated_at = "2026-12-01T00:00:00Z";
    const std::string signed_bytes = gsd::revocation_list_signed_bytes(generated_at, revoked);
    auto list = json::parse(signed_bytes);
    const gsd::KeyList key_list = revocation_keys.key_list();
    auto key_list_value = json::parse(gsd::key_list_signed_bytes(key_list));
    if (!list || !key_list_value) fail("the revocation list does not read back");
    auto& object = *list->as_object();
    object["signature"] = json::JsonValue(revocation_keys.sign_body(signed_bytes));
    object["keyId"] = json::JsonValue(revocation_keys.signer_id);
    object["keyList"] = std::move(*key_list_value);
    object["keyListSignature"] = json::JsonValue(revocation_keys.sign_list(key_list));
    answers[Target{"GET", "/v1/revocations"}].push_back(Answer{"", net::testing::json_reply(json::to_compact(*list)), nullptr});
  }

  for (auto& [key, choices] : answers) {
    auto handler = [choices = std::move(choices)](const httplib::Request& request) {
      auto answer = [](const Answer& choice) { return choice.held ? choice.held->reply() : choice.reply; };
      for (const auto& choice : choices) {
        if (!choice.body_includes.empty() && request.body.find(choice.body_includes) != std::string::npos) return answer(choice);
      }
      for (const auto& choice : choices) {
        if (choice.body_includes.empty()) return answer(choice);
      }
      return net::testing::json_reply(R"({"title":"Not Found","status":404})", 404);
    };
    if (key.pattern) {
      api.on_matching(key.method, key.target, std::move(handler));
    } else {
      api.on(key.method, key.target, std::move(handler));
    }
  }

  auto events = std::make_shared<PrintedEvents>();
  shell_core::StartupConfig config;
  config.data_dir = dir / "data";
  config.logs_dir = dir / "logs";
  config.api_base_url = base;  // as the start-up configuration gives it: no closing "/"
  config.app_version = "1.0.0";
  config.demo = which == "demo";
  std::shared_ptr<core_types::MemorySecretStore> secrets = std::make_shared<core_types::MemorySecretStore>();
  backend::ServiceOverrides overrides;
  overrides.identity_api_base = api.base_url();
  overrides.identity_client_id = "client_123";
  backend::WiringOptions options;
  options.secrets = secrets;
  options.browser = std::make_shared<NoBrowser>();
  backend::BackendHandle backend;
  backend::RealBackendHandle real;
  if (which == "demo") {
    auto demo = demo::DemoBackend::create(commands::backend_event_sink(events), config.data_dir, 0.0001,
                                          backend::DemoAuthMode::signed_in, runtime.executor());
    if (!demo) fail("the demo does not start: " + demo.error().message);
    demo->shared()->blocking_executor = runtime.blocking_executor();
    backend = std::make_shared<demo::DemoBackend>(std::move(*demo));
  } else {
    real = backend::start_real_backend(commands::backend_event_sink(events), config, overrides, runtime, options);
    if (real->in_recovery_mode()) fail("the real backend is in recovery mode");
    {
      // The real backend trusts the production root built into the program alone, under which
      // nothing here is signed: the game's definition (the body the program carries), signed under
      // a root made for this run, is put in force as a fetch from the web service would.
      if (auto failed = definition_keys.put_carried_in_force(*real->services()->get().definitions); !failed.empty())
        fail("the run's definition: " + failed);
    }
    if (document->find("revocations") != nullptr) {
      auto& platform = *real->services()->get().platform;
      platform = std::move(platform).with_trust(revocation_keys.trust());
    }
    real->services()->get().auth->mark_restored();
    backend = real;
  }

  QuietDesktop desktop;
  commands::AppUpdaterOptions update_options;
  update_options.pubkey = updater_key;
  update_options.program = dir / "program" / "quorvel";
  std::filesystem::create_directories(update_options.program.parent_path());
  std::ofstream(update_options.program) << "the program as installed";
  update_options.timeout = std::chrono::seconds(5);
  update_options.network = runtime.transfer_executor();
  update_options.transport.loopback_http = true;  // the fake web service speaks plain http
  update_options.before_exit = [] {};
  FirstWaitAtOnce update_sleeper;

  auto program = std::make_unique<Program>(shell_core::clone_startup_config(config), backend, update_options, desktop, runtime);
  // Started by "__recovery": the program over a library it cannot open.
  std::unique_ptr<Program> recovery_program;
  Program* active = program.get();
  auto window = std::make_shared<QuietWindow>();
  // Once per run, as the program does: the stored settings' window switches, then the backend's
  // background work (the demo's download, upload and review progress among it).
  platform::spawn(runtime.executor(), commands::start_backend_services(program->state), asio::detached);

  const auto* calls = document->find("calls");
  if (!calls || !calls->as_array()) fail("calls must be an array");
  std::map<std::string, json::JsonValue, std::less<>> earlier;
  std::size_t index = 0;
  for (const auto& call : *calls->as_array()) {
    const std::string name = text_of(call, "cmd");
    json::JsonValue args = call.find("args") ? *call.find("args") : json::JsonValue(json::Object{});
    put_folder(args, dir_text);
    std::string missing;
    put_earlier(args, earlier, missing);
    if (!missing.empty()) {
      // An earlier call this one builds on failed: nothing to send.
      write_line(json::JsonValue(json::Object{{"call", static_cast<std::uint64_t>(index)}, {"cmd", name}, {"skipped", missing}}));
    } else if (name == "__write") {
      const std::filesystem::path path = text_of(args, "path");
      std::filesystem::create_directories(path.parent_path());
      std::string bytes = text_of(args, "text");
      if (const auto* encoded = args.find("base64"); encoded && encoded->as_string()) bytes = decoded(*encoded->as_string(), "__write");
      if (const auto* version = args.find("exeVersion"); version && version->as_string()) bytes = windows_program(*version->as_string());
      std::ofstream(path, std::ios::binary) << bytes;
    } else if (name == "__mkdir") {
      std::filesystem::create_directories(text_of(args, "path"));
    } else if (name == "__deep_link") {
      commands::handle_deep_link_text(commands::DeepLinkIntake{&active->state, commands::UiEvents(events), [] {}, runtime.executor()},
                                      text_of(args, "url"));
    } else if (name == "__app_update_checks") {
      platform::spawn(runtime.executor(),
                     commands::run_app_update_checks(program->updater, commands::UiEvents(events), update_sleeper),
                     asio::detached);
    } else if (name == "__wait_event") {
      events->wait_for_event(text_of(args, "event"), text_of(args, "includes"));
    } else if (name == "__wait_held" || name == "__release") {
      for (const auto& held : held_answers) name == "__release" ? held->release() : held->wait_held();
    } else if (name == "__idle") {
      // Until the backend has no running work (jobs it started by itself among them), for at most 20 seconds.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < give_up) {
        auto busy = platform::spawn(runtime.executor(), active->state.backend()->has_running_work(), asio::use_future);
        if (!busy.get()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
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
    } else if (name == "__keyring") {
      const auto* failure = args.find("failure");
      secrets->set_failure(failure && failure->as_string() ? std::optional<std::string>(*failure->as_string()) : std::nullopt);
    } else if (name == "__recovery") {
      shell_core::StartupConfig damaged = shell_core::clone_startup_config(config);
      damaged.data_dir = dir / "recovery" / "data";
      damaged.logs_dir = dir / "recovery" / "logs";
      std::filesystem::create_directories(damaged.data_dir);
      std::ofstream(damaged.data_dir / "library.db") << "these bytes are no database";
      auto recovering = backend::start_real_backend(commands::backend_event_sink(events), damaged, overrides, runtime, options);
      if (!recovering->in_recovery_mode()) fail("a damaged library does not start the real backend in recovery mode");
      recovery_program = std::make_unique<Program>(std::move(damaged), recovering, update_options, desktop, runtime);
      active = recovery_program.get();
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
      // A call with "until" is made again, every 20 milliseconds for at most 20 seconds, until its
      // reply holds that text (a state that background work reaches); its last reply is written.
      const std::string until = text_of(call, "until");
      const auto give_up = started + std::chrono::seconds(20);
      json::Object line{{"call", static_cast<std::uint64_t>(index)}, {"cmd", name}};
      for (;;) {
        auto done = std::make_shared<std::promise<commands::CommandReply>>();
        auto answer = done->get_future();
        const bool known = active->dispatcher.dispatch_command(
            commands::CommandCall{name, commands::CallArgs(args),
                                  [done](commands::CommandReply reply) { done->set_value(std::move(reply)); }, window});
        if (!known) {
          line["ok"] = json::JsonValue(false);
          line["reply"] = json::JsonValue("unknown command");
          break;
        }
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
          line["ok"] = json::JsonValue(false);
          line["reply"] = json::JsonValue("no reply");
          break;
        }
        const auto reply = answer.get();
        if (!until.empty() && reply.json_text().find(until) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
        auto value = json::parse(reply.json_text());
        line["ok"] = json::JsonValue(reply.ok);
        if (value && reply.ok && !text_of(call, "as").empty()) earlier.insert_or_assign(text_of(call, "as"), *value);
        line["reply"] = json::JsonValue(value ? std::move(*value) : json::JsonValue("unreadable reply: " + reply.json_text()));
        break;
      }
      line["ms"] = json::JsonValue(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
      write_line(json::JsonValue(std::move(line)));
    }
    ++index;
  }
  // A held answer still waiting lets its server thread go before the server stops; downloads stop
  // before the runtime, as the program does.
  for (const auto& held : held_answers) held->release();
  if (real) {
    if (auto services = real->services(); services && services->get().downloads) services->get().downloads->close();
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
