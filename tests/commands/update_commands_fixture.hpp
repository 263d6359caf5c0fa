// The update and download commands through the dispatcher, with JSON arguments, over the real
// backend: a real library.db, the platform client against a fake of the web API (update check,
// resolution, download tickets) and the download manager against a file server with byte ranges,
// both on 127.0.0.1, the real planner, executor and archive port, the in-memory credential store
// with a signed-in session, and the page's events as text.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "install_flow_fixture.hpp"
#include "job_fixture.hpp"
#include "signed_in_user.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/library/update_commands.hpp"
#include "qv/commands/program/app_update_gate.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/gsd/service.hpp"
#include "../support/memory_secret_store.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "repo_fixture.hpp"

namespace qv::commands::update_test {

using namespace std::chrono_literals;

// The page's events as "<name> <payload>", in the order sent.
class UpdatePageEvents {
 public:
  std::shared_ptr<EventSink> sink() {
    return emit_event_value([this](std::string_view event, const std::string& text) {
      std::lock_guard lock(mutex_);
      sent_.push_back(std::string(event) + " " + text);
      return std::expected<void, std::string>{};
    });
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // The events of one name, payloads only.
  std::vector<std::string> of(std::string_view name) const {
    std::vector<std::string> out;
    const std::string prefix = std::string(name) + " ";
    for (const auto& e : all()) {
      if (e.starts_with(prefix)) out.push_back(e.substr(prefix.size()));
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
};

class UpdateCommandsTest : public net::testing::InstallFlowTest {
 protected:
  void SetUp() override {
    reset_update_gate_cache();
    InstallFlowTest::SetUp();
    data_dir = downloads.root() / "data";
    std::filesystem::create_directories(data_dir);
    ports.gsd = std::make_shared<net::testing::EmptyDefinition>();
    service.emplace(ports);
    serve_resolutions();
    answer_update_checks();
    wire();
    sign_in();
  }
  void TearDown() override {
    dispatcher.reset();
    // A download job still waiting for a permit would otherwise keep the queue alive past the runtime.
    if (queue) queue->close();
    runtime.stop();
    sleeper->drop_all();
  }

  shell_core::StartupConfig config() const {
    shell_core::StartupConfig c;
    c.data_dir = data_dir;
    c.app_version = app_version;
    return c;
  }

  // A download manager over the library's download table that tells the page of its changes.
  std::shared_ptr<net::DownloadQueue> start_queue(std::optional<net::DownloadConfig> c = std::nullopt) {
    net::DownloadDeps deps;
    deps.http = net::ApiHttpClient{std::make_shared<platform::http::Client>(), runtime.transfer_executor()};
    deps.tasks = runtime.executor();
    deps.listener = [weak = std::weak_ptr<backend::UiEventHub>(hub)](const net::DownloadEntry&) {
      if (auto alive = weak.lock()) alive->publish_downloads();
    };
    deps.store = downloads.store();
    deps.clock = downloads.clock;
    deps.backoff = downloads.backoff;
    deps.places = downloads.places();
    return net::DownloadQueue::create(c.value_or(downloads.config()), std::move(deps));
  }

  // The real backend over the ports, with a new download manager (restored from the table) unless
  // `keep_queue`; the platform client answers from `api_base` when given.
  void wire(std::optional<std::string> api_base = std::nullopt, bool keep_queue = false) {
    dispatcher.reset();
    auto ui = backend_event_sink(page.sink());
    hub = std::make_shared<backend::UiEventHub>(ui);
    if (!keep_queue || !queue) queue = start_queue(queue_config);
    core::CorePorts p = ports;
    if (api_base) {
      auto config = net::ClientConfig::create(*api_base, "1.2.3", "stable", "install-1", std::chrono::seconds(2));
      auto http = net::build_api_http_client(*config, runtime.transfer_executor());
      p.api = std::make_shared<net::PlatformClient>(
          net::ApiClient(*http, *config, std::make_shared<net::FixedTokenSource>("token-1")),
          platform::Url::parse("https://site.test/").value());
    }
    p.events = hub;
    p.secrets = secrets;
    p.downloads = queue;
    auth = std::make_shared<core::AuthService>(p);
    backend::WiredServices wired;
    wired.install_id = "install-1";
    wired.library = downloads.db();
    wired.ports = p;
    wired.auth = auth;
    wired.hub = hub;
    wired.install = std::make_shared<core::InstallService>(p);
    wired.updates = core::build_core_app(p, *wired.install);
    wired.downloads = queue;
    // The definition service as the start makes it, with nothing cached and no fetch answered.
    wired.definitions = std::make_shared<gsd::GsdService>(
        "gta6", gsd::GsdChannel::Stable,
        gsd::FetchClient{std::make_shared<platform::http::Client>(), "http://127.0.0.1:9/"}, data_dir / "gsd",
        gsd::TrustedKeys{}, app_version);
    hub->set_downloads(queue);
    real = std::make_shared<backend::RealBackend>(config(), std::nullopt, std::move(wired), ui);
    backend::jobtest::run_jobs_on(real, runtime, sleeper);
    state = std::make_unique<AppState>(config(), real);
    CommandTable table;
    add_update_commands(table, *state);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  void sign_in() {
    ASSERT_TRUE(auth->complete_sign_in(test_accounts::ada_signed_in(platform::now())));
    page.clear();
  }

  // "ok <reply>" or "err <reply>", the reply as the page receives its text.
  std::string call(std::string name, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed) << args;
    auto done = std::make_shared<std::promise<CommandReply>>();
    auto answer = done->get_future();
    const bool known = dispatcher->dispatch_command(CommandCall{
        name, CallArgs(std::move(*parsed)), [done](CommandReply r) { done->set_value(std::move(r)); }, nullptr});
    if (!known) return "<unknown command>";
    if (answer.wait_for(20s) != std::future_status::ready) return "<no reply>";
    CommandReply reply = answer.get();
    return (reply.ok ? "ok " : "err ") + reply.json_text();
  }

  // Dispatches the call and hands back its answer ("ok …"/"err …") once it comes.
  std::future<std::string> call_async(std::string name, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed) << args;
    auto done = std::make_shared<std::promise<std::string>>();
    auto answer = done->get_future();
    dispatcher->dispatch_command(CommandCall{name, CallArgs(std::move(*parsed)),
                                     [done](CommandReply r) {
                                       done->set_value((r.ok ? "ok " : "err ") + r.json_text());
                                     },
                                     nullptr});
    return answer;
  }

  // The job id of an "ok {"jobId":...}" answer.
  static std::string job_of(const std::string& answer) {
    auto value = json::parse(std::string_view(answer).substr(3));
    if (!answer.starts_with("ok ") || !value || !value->as_object()) return "";
    const json::JsonValue* id = value->as_object()->find("jobId");
    return id && id->as_string() ? *id->as_string() : "";
  }
  // The "job://finished" payload of the job, once it came.
  json::JsonValue finished(const std::string& job_id) {
    json::JsonValue found;
    EXPECT_TRUE(net::testing::eventually([&] {
      for (const auto& text : page.of("job://finished")) {
        auto value = json::parse(text);
        if (!value) continue;
        const json::JsonValue* id = value->as_object()->find("jobId");
        if (id && id->as_string() && *id->as_string() == job_id) {
          found = std::move(*value);
          return true;
        }
      }
      return false;
    })) << job_id;
    return found;
  }
  static std::string error_of(const json::JsonValue& finished) {
    const json::JsonValue* error = finished.as_object() ? finished.as_object()->find("error") : nullptr;
    return error ? json::to_compact(*error) : "<none>";
  }

  // Installs the mod at `version` through the plan road (a package on the file server).
  void install_mod(const std::string& reference, const std::string& version_id, const std::string& version) {
    auto pkg = publish(version_id, reference, version);
    set_resolution(reference, fmt::format(R"({{"plan":[{}]}})", item_json(version_id, reference, version, pkg)));
    auto plan = service->plan_install("i1", store::test::ref(reference), std::nullopt);
    ASSERT_TRUE(plan) << plan.error().message();
    auto done = core::execute_install_plan(*service, plan->plan_id, false, {}, nullptr, nullptr);
    ASSERT_TRUE(done) << done.error().message();
  }
  // Puts the new version on offer: in the update check's answer and as the mod's resolution.
  void offer(const std::string& reference, const std::string& from, const std::string& to, const std::string& new_id,
             bool has_code = false, std::string_view changelog = "null") {
    auto pkg = publish(new_id, reference, to);
    std::string item = item_json(new_id, reference, to, pkg, "update");
    if (has_code) item.replace(item.find(R"("hasCode":false)"), 15, R"("hasCode":true)");
    set_resolution(reference, fmt::format(R"({{"plan":[{}]}})", item));
    updates_offered.push_back(fmt::format(
        R"({{"ref":"{}","from":"{}","to":"{}","versionId":"{}","changelogExcerpt":{},"compatible":true,)"
        R"("requiresDeps":[],"sizeBytes":{},"publishedAt":"2026-01-01T00:00:00.250Z"}})",
        reference, from, to, new_id, changelog, pkg.bytes.size()));
    answer_update_checks();
  }
  void set_policy(const std::string& reference, core_types::UpdatePolicy policy) {
    auto mod = repo->find_mod("i1", store::test::ref(reference)).value().value();
    mod.update_policy = policy;
    if (policy == core_types::UpdatePolicy::Pinned) mod.pinned_version = mod.pinned_version.value_or(*platform::Version::parse("1.0.0"));
    ASSERT_TRUE(repo->save_mod(mod));
  }
  void put_setting(const std::string& key, std::string_view json_text) {
    auto value = json::parse(json_text);
    ASSERT_TRUE(value) << json_text;
    ASSERT_TRUE(repo->put_setting(key, *value));
  }
  std::string setting_text(const std::string& key) {
    auto value = repo->get_setting(key).value();
    return value ? json::to_compact(*value) : "<absent>";
  }
  std::size_t update_checks_sent() const { return api.requests_to("POST", "/v1/updates/check").size(); }

  std::filesystem::path data_dir;
  std::optional<net::DownloadConfig> queue_config;  // the harness's settings when unset
  std::string app_version = "1.2.0";
  UpdatePageEvents page;
  std::shared_ptr<core_types::MemorySecretStore> secrets = std::make_shared<core_types::MemorySecretStore>();
  std::shared_ptr<backend::jobtest::ManualSleeper> sleeper = std::make_shared<backend::jobtest::ManualSleeper>();
  std::shared_ptr<backend::UiEventHub> hub;
  std::shared_ptr<net::DownloadQueue> queue;
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<backend::RealBackend> real;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

}  // namespace qv::commands::update_test
