#include "qv/commands/program/app_update.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <mutex>
#include <thread>
#include <tuple>

#include "../../support/loopback_server.hpp"
#include "../../support/self_signed_cert.hpp"
#include "../../support/stub_backend.hpp"
#include "qv/backend/real_backend/library_health.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/shell_core/minisign.hpp"
#include "qv/shell_core/plugin_settings.hpp"
#include "qv/shell_core/startup_config.hpp"

namespace qv::commands {
namespace {

namespace fs = std::filesystem;
using core_types::ErrorCode;

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, json::JsonValue payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), json::to_compact(payload));
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

// The backend's answers the updater asks for: the settings' channel, whether work runs and the
// game installs.
class UpdateBackend : public backend::testing::StubBackend {
 public:
  UpdateBackend() : StubBackend(false) {}
  backend::AsyncResult<backend::Settings> settings_get() override {
    if (!answers.settings_readable) co_return std::unexpected(not_served());
    backend::Settings settings;
    settings.app_channel = answers.beta ? backend::AppChannel::beta : backend::AppChannel::stable;
    co_return settings;
  }
  backend::Async<bool> has_running_work() override { co_return answers.work_running; }
  backend::AsyncResult<std::vector<backend::GameInstall>> games_list() override {
    if (!answers.installs_readable) co_return std::unexpected(not_served());
    backend::GameInstall install;
    install.running = answers.game_running;
    co_return std::vector<backend::GameInstall>{install};
  }
  backend::AsyncResult<backend::LibraryHealth> library_health() override {
    if (answers.recovery) co_return backend::LibraryHealth{backend::LibraryHealthRecovery{}};
    co_return backend::LibraryHealth{backend::LibraryHealthOk{}};
  }
  struct Answers {
    bool settings_readable = true;
    bool beta = false;
    bool work_running = false;
    bool installs_readable = true;
    bool game_running = false;
    bool recovery = false;
  } answers;
};

struct UpdateFixture : ::testing::Test {
  platform::Runtime runtime{2, 2, 2};
  std::shared_ptr<UpdateBackend> backend = std::make_shared<UpdateBackend>();
  fs::path dir;
  testing::LoopbackServer server;
  // What the two feeds answer: a status and a body.
  std::vector<std::pair<int, std::string>> feeds = {{204, ""}, {204, ""}};
  std::vector<std::string> seen_install_ids;
  std::vector<std::string> seen_paths;
  std::string package = std::string(200000, 'p') + "new program";
  int package_status = 200;
  int package_requests = 0;
  // Called while the package is asked for, before it is sent.
  std::function<void()> on_package_request;
  shell_core::minisign::SecretKey key = shell_core::minisign::generate_key();
  shell_core::StartupConfig config;
  AppUpdaterOptions options;
  std::vector<std::unique_ptr<AppState>> states;
  int restarts = 0;

  // A state of its own for each updater, from the configuration as the test has set it.
  AppState& app_state() { return *states.emplace_back(std::make_unique<AppState>(config, backend)); }
  CheckResult check(AppUpdater& updater) { return platform::run_sync(runtime, updater.check_app_update()); }
  // Whether a checked update waits for the install: taken out and put back as it was.
  bool pending(AppState& state) {
    auto handle = platform::run_sync(runtime, state.take_pending_app_update());
    const bool found = handle != nullptr;
    platform::run_sync(runtime, state.set_pending_app_update(std::move(handle)));
    return found;
  }
  std::expected<void, backend::AppError> install(AppUpdater& updater) { return platform::run_sync(runtime, updater.install()); }

  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-update-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "program");
    std::ofstream(dir / "program" / "quorvel") << "old program";
    reset_update_gate_cache();
    for (int i = 0; i < 2; ++i) {
      server.server.Get("/feed" + std::to_string(i) + R"(/.*)", [this, i](const httplib::Request& req, httplib::Response& res) {
        seen_install_ids.push_back(req.get_header_value("X-Install-Id"));
        seen_paths.push_back(req.path + "?" + req.get_param_value("channel"));
        res.status = feeds[i].first;
        if (!feeds[i].second.empty()) res.set_content(feeds[i].second, "application/json");
      });
    }
    server.server.Get("/pkg", [this](const httplib::Request& req, httplib::Response& res) {
      seen_install_ids.push_back(req.get_header_value("X-Install-Id"));
      ++package_requests;
      if (on_package_request) on_package_request();
      res.status = package_status;
      res.set_content(package, "application/octet-stream");
    });
    server.start();
    config.app_version = "0.2.12";
    config.api_base_url = "http://127.0.0.1:" + std::to_string(server.port());
    config.data_dir = dir / "data";
    options.pubkey = shell_core::minisign::public_key_file(key);
    options.program = dir / "program" / "quorvel";
    options.timeout = std::chrono::milliseconds(5000);
    options.transport.loopback_http = true;  // the test's servers speak plain http
    options.network = runtime.transfer_executor();
    options.endpoints = [](std::string_view base, bool beta) {
      std::vector<std::string> out;
      for (int i = 0; i < 2; ++i) {
        out.push_back(fmt::format("{}/feed{}/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}?channel={}", base, i,
                                  beta ? "beta" : "stable"));
      }
      return out;
    };
    options.before_exit = [this] { ++restarts; };
  }
  void TearDown() override {
    server.stop();
    fs::remove_all(dir);
    reset_update_gate_cache();
  }
  // The trusted comment of a release package, as the maker signs it.
  static std::string stamp(std::string_view version, std::string_view platform = "linux-x86_64",
                           std::string_view channel = "stable") {
    return fmt::format("quorvel-update version:{} platform:{} channel:{}", version, platform, channel);
  }
  std::string signed_package(std::string_view trusted_comment) const {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    return shell_core::minisign::sign(key, bytes, trusted_comment);
  }
  std::string release(std::string_view version, std::string_view extra = "", std::optional<std::string> sig = {}) {
    std::string signature = sig.value_or(signed_package(stamp(version)));
    json::JsonValue entry = json::Object{{"url", fmt::format("http://127.0.0.1:{}/pkg", server.port())}, {"signature", signature}};
    std::string doc = fmt::format(R"({{"version": "{}", "pub_date": "2026-12-01T00:00:00Z", "platforms": {{"linux-x86_64": {}}})",
                                  version, json::to_compact(entry));
    if (!extra.empty()) doc += ", " + std::string(extra);
    return doc + "}";
  }
  GateContext gate() const { return {dir / "data", "0.2.12", false}; }
  std::string program_text() const { return *platform::read_file(dir / "program" / "quorvel"); }
};

TEST(UpdateEndpoints, BuiltInApiAddsTheContentDeliveryFileAndBothCarryTheChannel) {
  auto stable = update_endpoints(shell_core::kBuiltInApiOrigin, false);
  ASSERT_EQ(stable.size(), 2u);
  EXPECT_EQ(stable[0], std::string(shell_core::kBuiltInApiOrigin) +
                           "/v1/app/update/{{target}}/{{arch}}/{{current_version}}?channel=stable");
  EXPECT_EQ(stable[1], std::string(kUpdateCdnOrigin) + "/app/latest-stable.json");
  auto beta = update_endpoints(shell_core::kBuiltInApiOrigin, true);
  EXPECT_TRUE(beta[0].ends_with("?channel=beta"));
  EXPECT_TRUE(beta[1].ends_with("/app/latest-beta.json"));
  EXPECT_EQ(update_endpoints("http://127.0.0.1:8787", false).size(), 1u);
  // The base address comes normalised, without a closing "/" (the start-up configuration's form).
  EXPECT_EQ(update_endpoints("http://127.0.0.1:8787", false),
            std::vector<std::string>{"http://127.0.0.1:8787/v1/app/update/{{target}}/{{arch}}/{{current_version}}?channel=stable"});

  auto bad = parse_update_endpoints({"https://ok.example/x", "not a url"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::Internal);
  EXPECT_TRUE(bad.error().message.starts_with("bad update endpoint: "));

  EXPECT_EQ(updater_error_to_app_error({"connection refused", true}).code, ErrorCode::Offline);
  EXPECT_EQ(updater_error_to_app_error({"error sending request for url (x)", false}).code, ErrorCode::Offline);
  EXPECT_EQ(updater_error_to_app_error({"bad status", false}).code, ErrorCode::ApiError);
}

TEST_F(UpdateFixture, NoContentClearsTheGateAndReportsUpToDate) {
  std::ofstream(dir / "data" / "app-update.json") << R"({"minSupported": "0.3.0"})";
  ASSERT_TRUE(is_app_version_unsupported(gate()));
  AppUpdater updater(app_state(), options);
  auto result = check(updater);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(*result);
  EXPECT_FALSE(is_app_version_unsupported(gate()));
  EXPECT_EQ(update_gate_minimum(gate()), std::nullopt);
  ASSERT_EQ(seen_paths.size(), 1u);  // the first answer counts
  EXPECT_EQ(seen_paths[0], "/feed0/linux/x86_64/0.2.12?stable");
  EXPECT_EQ(seen_install_ids[0].size(), 36u);
  EXPECT_EQ(seen_install_ids[0], *platform::read_file(dir / "data" / "install-id"));

  platform::LogCapture log;
  auto sink = std::make_shared<RecordingSink>();
  updater.report(result, UiEvents(sink));
  EXPECT_TRUE(log.has_message("app is up to date"));
  EXPECT_TRUE(sink->events.empty());
}

TEST_F(UpdateFixture, AForcedReleaseWithoutMinimumMakesTheProgramReadOnly) {
  feeds[0] = {200, release("0.2.13", R"("forced": true, "notes": "Fixes")")};
  AppUpdater updater(app_state(), options);
  auto result = check(updater);
  ASSERT_TRUE(result && *result) << (result ? "none" : result.error().message);
  EXPECT_EQ((*result)->version, "0.2.13");
  EXPECT_EQ((*result)->notes, "Fixes");
  EXPECT_TRUE((*result)->forced);
  EXPECT_FALSE((*result)->critical);
  EXPECT_TRUE(is_app_version_unsupported(gate()));
  EXPECT_TRUE(pending(*states.back()));

  auto sink = std::make_shared<RecordingSink>();
  updater.report(result, UiEvents(sink));
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].first, "update://app-available");
}

TEST_F(UpdateFixture, ALaterEndpointCanRaiseButNeverLowerTheGate) {
  std::ofstream(dir / "data" / "app-update.json") << R"({"minSupported": "0.2.10"})";
  feeds[0] = {500, "down"};
  feeds[1] = {200, release("0.2.14", R"("minSupported": "v0.2.5")")};
  AppUpdater updater(app_state(), options);
  auto lower = check(updater);
  ASSERT_TRUE(lower && *lower);
  EXPECT_EQ(update_gate_minimum(gate()), platform::Version::parse("0.2.10").value());
  EXPECT_FALSE((*lower)->forced);

  feeds[1] = {200, release("0.2.14", R"("minSupported": "v1.2.3")")};
  auto higher = check(updater);
  ASSERT_TRUE(higher && *higher);
  EXPECT_EQ(update_gate_minimum(gate()), platform::Version::parse("1.2.3").value());
  EXPECT_TRUE((*higher)->forced);

  // Every endpoint failing: the last error, the gate as it was. A failed status is only logged; the
  // check ends with the updater's text for finding no release.
  feeds[1] = {503, "down"};
  platform::LogCapture log;
  auto failed = check(updater);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::ApiError);
  EXPECT_EQ(failed.error().message, "Could not fetch a valid release JSON from the remote");
  EXPECT_TRUE(log.has_message("update endpoint did not respond with a successful status code"));
  for (const auto& r : log.records()) {
    if (r.message == "update endpoint did not respond with a successful status code") {
      EXPECT_EQ(r.level, platform::LogLevel::debug);
      EXPECT_TRUE(r.fields.empty()) << r.fields.front().name;
    }
  }
  // A release that does not read is the failure the check ends with.
  feeds[1] = {200, "not a release"};
  failed = check(updater);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "the update feed's release document is not a JSON object");
  EXPECT_TRUE(log.has_message("failed to deserialize update response: the update feed's release document is not a JSON object"));
  EXPECT_EQ(update_gate_minimum(gate()), platform::Version::parse("1.2.3").value());
  EXPECT_TRUE(pending(*states.back()));  // a failed check leaves the pending release
}

TEST_F(UpdateFixture, AReleaseThatIsNotNewerChangesNothingAndBetaAsksForBeta) {
  std::ofstream(dir / "data" / "app-update.json") << R"({"minSupported": "0.2.0"})";
  feeds[0] = {200, release("0.2.12", R"("minSupported": "0.2.12")")};
  backend->answers.beta = true;
  AppUpdater updater(app_state(), options);
  auto result = check(updater);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(update_gate_minimum(gate()), platform::Version::parse("0.2.0").value());
  EXPECT_EQ(seen_paths.back(), "/feed0/linux/x86_64/0.2.12?beta");
  // Settings that cannot be read: the stable channel.
  backend->answers.settings_readable = false;
  ASSERT_TRUE(check(updater));
  EXPECT_EQ(seen_paths.back(), "/feed0/linux/x86_64/0.2.12?stable");
}

// Of the releases the web API's feed may name for a running 0.2.12, only a higher one is offered
// (build metadata counts, a pre-release is lower); an equal or older one is no update, and the gate
// stays where it was even though the document names a minimum.
TEST_F(UpdateFixture, OnlyAHigherReleaseIsOffered) {
  struct Case {
    std::string version;
    bool offered;
  };
  const std::vector<Case> cases = {
      {"0.2.13", true},  {"0.2.12+2", true},    {"0.3.0-beta.1", true}, {"0.2.12", false},
      {"v0.2.12", false}, {"0.2.11", false}, {"0.2.12-rc.1", false},  {"0.1.0", false},
  };
  for (const auto& c : cases) {
    reset_update_gate_cache();
    std::ofstream(dir / "data" / "app-update.json", std::ios::trunc) << R"({"minSupported": "0.2.0"})";
    feeds[0] = {200, release(c.version, R"("minSupportedVersion": "0.1.0")")};
    AppUpdater updater(app_state(), options);
    auto result = check(updater);
    ASSERT_TRUE(result) << c.version << ": " << result.error().message;
    EXPECT_EQ(result->has_value(), c.offered) << c.version;
    EXPECT_EQ(pending(*states.back()), c.offered) << c.version;
    const auto minimum = c.offered ? "0.1.0" : "0.2.0";
    EXPECT_EQ(update_gate_minimum(gate()), platform::Version::parse(minimum).value()) << c.version;
  }
}

// A document that does not read as a release is no answer of its endpoint, whatever version it
// names: the updater logs it and asks the next endpoint, and fails with it when none answers.
TEST_F(UpdateFixture, AReleaseThatDoesNotReadIsNoAnswerAndTheNextEndpointIsAsked) {
  struct Case {
    std::string document;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {R"({"version": "0.2.12"})", "the `url` field was not set on the updater response"},
      {R"({"version": "0.3.0", "url": "https://updates.invalid/pkg"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "soon", "url": "https://updates.invalid/pkg", "signature": "s"})",
       "the update feed's version `soon` is not a semantic version"},
      {R"({"version": "0.3.0", "platforms": ["linux-x86_64"]})", "the update feed's `platforms` is not an object"},
  };
  for (const auto& c : cases) {
    reset_update_gate_cache();
    std::ofstream(dir / "data" / "app-update.json", std::ios::trunc) << R"({"minSupported": "0.2.0"})";
    seen_paths.clear();
    feeds[0] = {200, c.document};
    feeds[1] = {204, ""};
    AppUpdater updater(app_state(), options);
    platform::LogCapture log;
    auto result = check(updater);
    ASSERT_TRUE(result) << c.document << ": " << result.error().message;
    EXPECT_FALSE(*result) << c.document;
    EXPECT_EQ(seen_paths.size(), 2u) << c.document;
    EXPECT_TRUE(log.has_message("failed to deserialize update response: " + c.failure)) << c.document;
    // The content-delivery file's "no release" cannot lift the gate.
    EXPECT_EQ(update_gate_minimum(gate()), platform::Version::parse("0.2.0").value()) << c.document;

    feeds[1] = {200, c.document};
    auto failed = check(updater);
    ASSERT_FALSE(failed) << c.document;
    EXPECT_EQ(failed.error().code, ErrorCode::ApiError) << c.document;
    EXPECT_EQ(failed.error().message, c.failure);
    // The loop's warning names the error by its code and message.
    platform::LogCapture failed_log;
    updater.report(failed, UiEvents(nullptr));
    const auto records = failed_log.records();
    const auto warning =
        std::ranges::find_if(records, [](const platform::LogRecord& r) { return r.message == "update check failed"; });
    ASSERT_NE(warning, records.end()) << c.document;
    ASSERT_NE(warning->field("error"), nullptr);
    EXPECT_EQ(*warning->field("error"), "API_ERROR: " + c.failure);
  }
}

TEST_F(UpdateFixture, AnUnreachableFeedIsOffline) {
  server.stop();
  AppUpdater updater(app_state(), options);
  auto result = check(updater);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::Offline);
  platform::LogCapture log;
  updater.report(result, UiEvents(nullptr));
  EXPECT_TRUE(log.has_message("update check skipped: offline"));
}

// Each endpoint that gives no release is logged with its place, a status that is no success as
// well as a transport failure; the check ends with the last failure.
TEST_F(UpdateFixture, EveryFailedEndpointIsLoggedAndTheLastFailureCounts) {
  const std::string second = fmt::format("http://127.0.0.1:{}/feed1/{{{{target}}}}", server.port());
  const std::string unreachable = "http://127.0.0.1:1/feed0/{{target}}";
  const std::string sending = "error sending request";
  const std::string no_release = "Could not fetch a valid release JSON from the remote";
  feeds[1] = {503, "down"};
  struct Case {
    std::vector<std::string> endpoints;
    ErrorCode code;
    std::string message_start;
    std::vector<std::string> logged;  // the failure text of each place, in order
  };
  const std::vector<Case> cases = {
      {{unreachable, second}, ErrorCode::ApiError, no_release, {sending, no_release}},
      {{second, unreachable}, ErrorCode::Offline, sending, {no_release, sending}},
  };
  for (const auto& c : cases) {
    seen_paths.clear();
    options.endpoints = [endpoints = c.endpoints](std::string_view, bool) { return endpoints; };
    AppUpdater updater(app_state(), options);
    platform::LogCapture log;
    auto result = check(updater);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code) << result.error().message;
    EXPECT_TRUE(result.error().message.starts_with(c.message_start)) << result.error().message;
    EXPECT_TRUE(log.has_message("update endpoint did not respond with a successful status code"));
    EXPECT_EQ(seen_paths.size(), 1u);
    std::vector<std::string> places;
    for (const auto& r : log.records()) {
      if (!r.message.starts_with("update feed failed: ")) continue;
      ASSERT_NE(r.field("endpoint"), nullptr) << r.message;
      places.push_back(*r.field("endpoint"));
      const std::string& expected = c.logged.at(places.size() - 1);
      EXPECT_TRUE(r.message.starts_with("update feed failed: " + expected)) << r.message;
    }
    EXPECT_EQ(places, (std::vector<std::string>{"0", "1"}));
  }
}

TEST_F(UpdateFixture, ThePlatformsKeyWithTheInstallerKindComesFirst) {
  const std::string pkg = fmt::format("http://127.0.0.1:{}/pkg", server.port());
  auto doc = [&](std::string_view platforms) {
    return fmt::format(R"({{"version": "0.3.0", "platforms": {{{}}}}})", platforms);
  };
  auto entry = [&](std::string_view url) {
    return json::to_compact(json::JsonValue(json::Object{{"url", std::string(url)}, {"signature", signed_package(stamp("0.3.0"))}}));
  };
  struct Case {
    std::string platforms;
    bool found;
  } cases[] = {
      {fmt::format(R"("linux-x86_64": {}, "linux-x86_64-unknown": {})", entry(pkg + "-missing"), entry(pkg)), true},
      {fmt::format(R"("linux-x86_64": {})", entry(pkg)), true},
      {fmt::format(R"("windows-x86_64": {})", entry(pkg)), false},
  };
  for (const auto& c : cases) {
    // A release without this platform's package is a failure of its endpoint: the second endpoint
    // (which has no release) answers the check.
    seen_paths.clear();
    feeds[0] = {200, doc(c.platforms)};
    feeds[1] = {204, ""};
    AppUpdater updater(app_state(), options);
    auto result = check(updater);
    ASSERT_TRUE(result) << c.platforms << ": " << result.error().message;
    EXPECT_EQ(seen_paths.size(), c.found ? 1u : 2u) << c.platforms;
    EXPECT_EQ(result->has_value(), c.found) << c.platforms;
    if (!c.found) continue;
    ASSERT_TRUE(pending(*states.back()));
    ASSERT_TRUE(install(updater));
    EXPECT_EQ(program_text(), package) << c.platforms;  // the first key's package: the other is not served
    std::ofstream(dir / "program" / "quorvel") << "old program";
  }
}

// A newer release that holds no package or no signature for this platform is a failure of its
// endpoint, logged with its place; the next endpoint's release reaches the player.
TEST_F(UpdateFixture, ANewerReleaseWithoutThisPlatformsPackageLetsTheNextEndpointAnswer) {
  const std::string pkg = fmt::format("http://127.0.0.1:{}/pkg", server.port());
  struct Case {
    std::string platforms;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {fmt::format(R"({{"windows-x86_64": {{"url": "{}", "signature": "s"}}}})", pkg),
       "the platform `linux-x86_64` was not found in the release's platforms"},
      {R"({"linux-x86_64": {"signature": "s"}})", "the `url` field was not set on the updater response"},
      {fmt::format(R"({{"linux-x86_64": {{"url": "{}"}}}})", pkg), "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    reset_update_gate_cache();
    std::ofstream(dir / "data" / "app-update.json", std::ios::trunc) << R"({"minSupported": "0.2.0"})";
    seen_paths.clear();
    feeds[0] = {200, fmt::format(R"({{"version": "0.4.0", "minSupported": "0.3.9", "platforms": {}}})", c.platforms)};
    feeds[1] = {200, release("0.3.0")};
    AppUpdater updater(app_state(), options);
    platform::LogCapture log;
    auto result = check(updater);
    ASSERT_TRUE(result) << c.failure << ": " << result.error().message;
    ASSERT_TRUE(*result) << c.failure;
    EXPECT_EQ((*result)->version, "0.3.0");
    EXPECT_EQ(seen_paths.size(), 2u);
    EXPECT_TRUE(pending(*states.back()));
    // The refused release's minimum is not taken; the later endpoint can only raise the gate.
    EXPECT_EQ(update_gate_minimum(gate()), platform::Version::parse("0.2.0").value()) << c.failure;
    bool logged = false;
    for (const auto& r : log.records()) {
      if (r.message != "update feed failed: " + c.failure) continue;
      logged = true;
      ASSERT_NE(r.field("endpoint"), nullptr);
      EXPECT_EQ(*r.field("endpoint"), "0");
    }
    EXPECT_TRUE(logged) << c.failure;

    // When no endpoint offers one, the check fails with the last failure.
    feeds[1] = feeds[0];
    auto failed = check(updater);
    ASSERT_FALSE(failed) << c.failure;
    EXPECT_EQ(failed.error().code, ErrorCode::ApiError);
    EXPECT_EQ(failed.error().message, c.failure);
  }
}

// A plain http endpoint is refused before anything is asked or fetched: the web API's feed of a
// local service included. A release's plain http package address is warned about and downloaded
// all the same: its signature decides.
TEST_F(UpdateFixture, PlainHttpIsRefusedWithoutTheTestsTransport) {
  options.transport = {};
  feeds[0] = {200, release("0.3.0")};
  AppUpdater updater(app_state(), options);
  auto result = check(updater);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::ApiError);
  EXPECT_EQ(result.error().message, shell_core::kInsecureEndpointText);
  EXPECT_TRUE(seen_paths.empty());
  auto installed = install(updater);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, shell_core::kInsecureEndpointText);

  UpdateHandle handle;
  handle.version = "0.3.0";
  handle.channel = "stable";
  handle.url = fmt::format("http://127.0.0.1:{}/pkg", server.port());
  handle.signature = signed_package(stamp("0.3.0"));
  platform::LogCapture log;
  auto fetched = install_update_package(handle, options.pubkey, "0.2.12", options.program, options.timeout);
  ASSERT_TRUE(fetched) << fetched.error().text;
  EXPECT_EQ(package_requests, 1);
  EXPECT_EQ(program_text(), package);
  const std::string warning = fmt::format("the update download URL {} does not use the `https` protocol", handle.url);
  bool warned = false;
  for (const auto& r : log.records()) warned = warned || (r.message == warning && r.level == platform::LogLevel::warn);
  EXPECT_TRUE(warned);
}

// The release's address is https and redirects: to another https address the package is fetched
// there and installed; to plain http (this machine's test server) nothing is asked there, so the
// installation id never goes out in the clear, and the program stays as it was.
TEST_F(UpdateFixture, TheDownloadFollowsRedirectsOnlyOverHttps) {
  testing::SelfSignedCert pki;
  httplib::SSLServer tls(pki.cert, pki.key);
  std::vector<std::string> tls_install_ids;
  tls.Get("/to-plain", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(fmt::format("http://127.0.0.1:{}/pkg", server.port()));
  });
  tls.Get("/to-secure", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/tls-pkg"); });
  tls.Get("/tls-pkg", [&](const httplib::Request& req, httplib::Response& res) {
    tls_install_ids.push_back(req.get_header_value("X-Install-Id"));
    res.set_content(package, "application/octet-stream");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  struct Stop {
    httplib::SSLServer& tls;
    std::thread& serving;
    ~Stop() {
      tls.stop();
      serving.join();
    }
  } stop{tls, serving};
  const auto ca = dir / "ca.pem";
  pki.write_pem(ca);

  const struct {
    std::string path;
    bool installed;
  } cases[] = {{"to-plain", false}, {"to-secure", true}};
  for (const auto& c : cases) {
    UpdateHandle handle;
    handle.version = "0.3.0";
    handle.channel = "stable";
    handle.url = fmt::format("https://127.0.0.1:{}/{}", port, c.path);
    handle.signature = signed_package(stamp("0.3.0"));
    handle.install_id = "install-0123456789abcdef";
    auto result = install_update_package(handle, options.pubkey, "0.2.12", options.program, options.timeout, ca.string());
    if (c.installed) {
      ASSERT_TRUE(result) << c.path << ": " << result.error().text;
      EXPECT_EQ(program_text(), package) << c.path;
      EXPECT_EQ(tls_install_ids, std::vector<std::string>{handle.install_id}) << c.path;
    } else {
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error().text, shell_core::kInsecureDownloadText) << c.path;
      EXPECT_FALSE(result.error().transport) << c.path;
      EXPECT_EQ(program_text(), "old program") << c.path;
    }
  }
  EXPECT_EQ(package_requests, 0);
  EXPECT_TRUE(seen_install_ids.empty());
}

TEST_F(UpdateFixture, AnEndpointListThatIsEmptyOrNotSecureIsRefusedBeforeAnyRequest) {
  const std::string remote = "http://updates.invalid/feed/{{target}}";
  struct Case {
    std::vector<std::string> texts;
    ErrorCode code;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {{}, ErrorCode::Internal, "no update endpoint"},
      {{remote}, ErrorCode::ApiError, shell_core::kInsecureEndpointText},
      {{"http://127.0.0.1:1/feed", remote}, ErrorCode::ApiError, shell_core::kInsecureEndpointText},
  };
  for (const auto& c : cases) {
    options.endpoints = [texts = c.texts](std::string_view, bool) { return texts; };
    AppUpdater updater(app_state(), options);
    auto result = check(updater);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().code, c.code) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
  EXPECT_TRUE(seen_paths.empty());
}

TEST_F(UpdateFixture, ASignedPackageIsInstalledAndTheProgramRestarts) {
  feeds[0] = {200, release("0.3.0")};
  AppUpdater updater(app_state(), options);
  ASSERT_TRUE(check(updater));
  seen_paths.clear();
  auto installed = install(updater);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(program_text(), package);
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(seen_paths.empty());  // the release the check found, without asking the feed again
  EXPECT_EQ(seen_install_ids.back(), *platform::read_file(dir / "data" / "install-id"));
  EXPECT_EQ(fs::status(options.program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // Nothing else is left beside the program.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "program"), fs::directory_iterator()), 1);
}

// A temporary folder another user can write without the sticky bit (modelled by mode 0777): while
// the package downloads, that user puts a folder of their own in place of the update's one, with a
// pipe at the package's name that hands the signed package to the signature check, and their own
// program at that name once the check has opened the pipe. The update's folder is not made there,
// so their program is never copied over the player's.
TEST_F(UpdateFixture, ThePackageIsNotKeptInATemporaryFolderAnotherUserCanChange) {
  const fs::path shared = dir / "shared-tmp";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  struct TempFolderSet {
    std::optional<std::string> kept;
    explicit TempFolderSet(const fs::path& folder) {
      if (const char* before = std::getenv("TMPDIR")) kept = before;
      ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolderSet() {
      if (kept) ::setenv("TMPDIR", kept->c_str(), 1);
      else ::unsetenv("TMPDIR");
    }
  } temp_folder(shared);

  std::atomic<bool> swapped{false};
  std::atomic<bool> written{false};
  fs::path fifo;
  std::thread other_user;
  on_package_request = [&] {
    for (const auto& entry : fs::directory_iterator(shared)) {
      if (!entry.path().filename().string().starts_with("quorvel-update-")) continue;
      fs::rename(entry.path(), shared / "moved-aside");
      fs::create_directory(entry.path());
      fifo = entry.path() / "package";
      if (::mkfifo(fifo.c_str(), 0666) != 0) break;
      swapped = true;
      other_user = std::thread([this, &written, path = fifo] {
        // Blocks until the check opens the pipe; their program takes the name before the check
        // can read the pipe's end.
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
          for (std::size_t done = 0; done < package.size();) {
            const ssize_t n = ::write(fd, package.data() + done, package.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
          }
          const fs::path theirs = path.parent_path() / "theirs";
          std::ofstream(theirs) << "their program";
          fs::rename(theirs, path);
          ::close(fd);
        }
        written = true;
      });
      break;
    }
  };

  feeds[0] = {200, release("0.3.0")};
  AppUpdater updater(app_state(), options);
  ASSERT_TRUE(check(updater));
  auto installed = install(updater);
  // A writer still waiting for a reader (the install stopped before the check) is read to its end.
  while (other_user.joinable() && !written.load()) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) break;
    ::fcntl(fd, F_SETFL, 0);
    char sink[65536];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
    ::close(fd);
  }
  if (other_user.joinable()) other_user.join();

  EXPECT_FALSE(swapped.load());
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_TRUE(program_text() == package) << "installed: " << program_text().substr(0, 40);
}

// Only an install the backend names as running refuses the update: a list of installs it cannot
// give (in recovery mode or not) is passed over.
TEST_F(UpdateFixture, AListOfInstallsTheBackendCannotGiveRefusesNothing) {
  for (bool recovery : {false, true}) {
    std::ofstream(dir / "program" / "quorvel", std::ios::trunc) << "old program";
    restarts = 0;
    feeds[0] = {200, release("0.3.0")};
    backend->answers.installs_readable = false;
    backend->answers.recovery = recovery;
    AppUpdater updater(app_state(), options);
    ASSERT_TRUE(check(updater));
    auto installed = install(updater);
    ASSERT_TRUE(installed) << recovery << ": " << installed.error().message;
    EXPECT_EQ(program_text(), package);
    EXPECT_EQ(restarts, 1);
  }
}

TEST_F(UpdateFixture, RefusedInstallsChangeNothing) {
  struct Case {
    std::string name;
    std::function<void(UpdateFixture&)> arrange;
    ErrorCode code;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"wrong signature",
       [](UpdateFixture& f) {
         auto other = shell_core::minisign::generate_key();
         std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(f.package.data()), f.package.size());
         f.feeds[0] = {200, f.release("0.3.0", "", shell_core::minisign::sign(other, bytes, "x"))};
       },
       ErrorCode::ApiError, "The signature was created with a different key than the one provided"},
      {"tampered package",
       [](UpdateFixture& f) {
         f.feeds[0] = {200, f.release("0.3.0")};
         f.package += "!";
       },
       ErrorCode::ApiError, "The signature verification failed: "},
      {"no key in this build",
       [](UpdateFixture& f) {
         f.feeds[0] = {200, f.release("0.3.0")};
         f.options.pubkey.clear();
       },
       ErrorCode::ApiError, "the update's signature cannot be verified"},
      {"download fails",
       [](UpdateFixture& f) {
         f.feeds[0] = {200, f.release("0.3.0")};
         f.package_status = 404;
       },
       ErrorCode::ApiError, "Download request failed with status: 404"},
      {"program folder not writable",
       [](UpdateFixture& f) {
         f.feeds[0] = {200, f.release("0.3.0")};
         f.options.program = f.dir / "missing" / "quorvel";
       },
       ErrorCode::ApiError, "the program folder"},
          // Signed, but not the offered release: never downloaded.
      {"an older package offered under a newer version",
       [](UpdateFixture& f) { f.feeds[0] = {200, f.release("9.9.9", "", f.signed_package(stamp("0.1.0")))}; },
       ErrorCode::ApiError, "the update is not the offered release: the package is version 0.1.0, not the offered 9.9.9"},
      {"the running version offered as newer",
       [](UpdateFixture& f) { f.feeds[0] = {200, f.release("0.3.0", "", f.signed_package(stamp("0.2.12")))}; },
       ErrorCode::ApiError, "the update is not the offered release"},
      {"a package of another platform",
       [](UpdateFixture& f) {
         f.feeds[0] = {200, f.release("0.3.0", "", f.signed_package(stamp("0.3.0", "windows-x86_64")))};
       },
       ErrorCode::ApiError, "the update is not the offered release: the package is made for windows-x86_64"},
      {"a beta package on the stable channel",
       [](UpdateFixture& f) {
         f.feeds[0] = {200, f.release("0.3.0-beta.1", "", f.signed_package(stamp("0.3.0-beta.1", "linux-x86_64", "beta")))};
       },
       ErrorCode::ApiError, "the update is not the offered release: the package is of the beta channel"},
      {"a signature without the release's comment",
       [](UpdateFixture& f) { f.feeds[0] = {200, f.release("0.3.0", "", f.signed_package("timestamp:1\tfile:quorvel"))}; },
       ErrorCode::ApiError, "the update is not the offered release: the signed comment is not of the form"},
      {"a release without a signature",
       [](UpdateFixture& f) { f.feeds[0] = f.feeds[1] = {200, R"({"version":"0.3.0","url":"http://127.0.0.1:1/package"})"}; },
       ErrorCode::ApiError, "the `signature` field was not set on the updater response"},
      {"a release without an address",
       [](UpdateFixture& f) { f.feeds[0] = f.feeds[1] = {200, R"({"version":"0.3.0","signature":"x"})"}; },
       ErrorCode::ApiError, "the `url` field was not set on the updater response"},
      {"no update", [](UpdateFixture& f) { f.feeds[0] = {204, ""}; }, ErrorCode::NotFound, "No app update is available."},
      {"work running",
       [](UpdateFixture& f) { f.backend->answers.work_running = true; },
       ErrorCode::Conflict, "Wait until downloads and deploys finish, then install the update."},
      {"game running",
       [](UpdateFixture& f) { f.backend->answers.game_running = true; },
       ErrorCode::GameRunning, "GTA VI is running. Close the game first, then try again."},
      {"demo",
       [](UpdateFixture& f) { f.config.demo = true; },
       ErrorCode::Conflict, "The demo can't install app updates. Install the latest Quorvel VI from quorvel.app."},
  };
  const auto base = options;
  const auto base_config = config;
  const auto base_feeds = feeds;
  for (const auto& c : cases) {
    options = base;
    config = base_config;
    feeds = base_feeds;
    backend->answers = {};
    package = std::string(200000, 'p') + "new program";
    package_status = 200;
    package_requests = 0;
    c.arrange(*this);
    AppUpdater updater(app_state(), options);
    auto result = install(updater);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
    EXPECT_TRUE(result.error().message.starts_with(c.message_start)) << c.name << ": " << result.error().message;
    EXPECT_FALSE(result.error().details);
    EXPECT_EQ(program_text(), "old program") << c.name;
    EXPECT_EQ(restarts, 0) << c.name;
    EXPECT_FALSE(pending(*states.back())) << c.name;
    if (c.message_start.starts_with("the update is not the offered release")) {
      EXPECT_EQ(package_requests, 0) << c.name;
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "program"), fs::directory_iterator()), 1);
}

// Called on its own, the install still refuses a package that is not newer than the running program.
TEST_F(UpdateFixture, TheInstallRefusesAPackageThatIsNotNewer) {
  UpdateHandle handle;
  handle.version = "0.2.12";
  handle.channel = "stable";
  handle.url = fmt::format("http://127.0.0.1:{}/pkg", server.port());
  handle.signature = signed_package(stamp("0.2.12"));
  auto refused =
      install_update_package(handle, options.pubkey, "0.2.12", options.program, options.timeout, std::nullopt, options.transport);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "the update is not the offered release: the package is version 0.2.12, not newer than this program's 0.2.12");
  EXPECT_EQ(package_requests, 0);
  EXPECT_EQ(program_text(), "old program");
}

// The release as the maker signs it with the minisign tool; a beta check also takes a stable release.
TEST_F(UpdateFixture, APackageSignedWithTheMinisignToolIsInstalled) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  const fs::path tool = dir / "tool";
  fs::create_directories(tool);
  std::ofstream(tool / "quorvel", std::ios::binary) << package;
  const std::string command = fmt::format(
      "(cd '{}' && minisign -G -W -p update.pub -s update.key && "
      "minisign -S -s update.key -m quorvel -x quorvel.minisig -t '{}')",
      tool.string(), stamp("0.3.0"));
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
  options.pubkey = *platform::read_file(tool / "update.pub");
  backend->answers.beta = true;
  feeds[0] = {200, release("0.3.0", "", *platform::read_file(tool / "quorvel.minisig"))};
  AppUpdater updater(app_state(), options);
  auto installed = install(updater);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(program_text(), package);
  EXPECT_EQ(restarts, 1);
}

// The demo offers the release of its built-in data set, with the highlights as notes, to a program
// older than it; nothing to one as new or newer, or whose version does not read.
TEST_F(UpdateFixture, DemoOffersTheDataSetsReleaseWithoutTheNetwork) {
  config.demo = true;
  for (const auto& [running, offered] : std::vector<std::pair<std::string, bool>>{
           {"0.2.12", true}, {"1.3.9", true}, {"1.4.0", false}, {"2.0.0", false}, {"dev", false}}) {
    config.app_version = running;
    AppUpdater updater(app_state(), options);
    auto result = check(updater);
    ASSERT_TRUE(result) << running << ": " << result.error().message;
    ASSERT_EQ(result->has_value(), offered) << running;
    if (!offered) continue;
    EXPECT_EQ((*result)->version, "1.4.0");
    EXPECT_EQ((*result)->notes,
              "- Improved mod installation and validation\n- Added mod profiles and quick switching\n"
              "- Updated compatibility checks\n- General performance and stability improvements");
    EXPECT_FALSE((*result)->critical);
    EXPECT_FALSE((*result)->forced);
  }
  EXPECT_TRUE(seen_paths.empty());
  EXPECT_FALSE(fs::exists(dir / "data" / "install-id"));
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

// Records the waits; after `rounds` of them the loop is left waiting for good.
class CountingSleeper : public platform::Sleeper {
 public:
  explicit CountingSleeper(std::size_t rounds) : rounds_(rounds) {}
  asio::awaitable<void> sleep(std::chrono::nanoseconds delay) override {
    delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(delay));
    if (delays.size() > rounds_) co_await platform::TimerSleeper::forever();
  }
  std::vector<std::chrono::seconds> delays;

 private:
  std::size_t rounds_;
};

TEST_F(UpdateFixture, TheLoopChecksAfterTenSecondsThenEverySixHours) {
  feeds[0] = {200, release("0.3.0")};
  AppUpdater updater(app_state(), options);
  auto sink = std::make_shared<RecordingSink>();
  CountingSleeper sleeper(2);
  {
    asio::io_context io;
    asio::co_spawn(io, run_app_update_checks(updater, UiEvents(sink), sleeper), asio::detached);
    for (int i = 0; i < 200 && sleeper.delays.size() < 3; ++i) io.run_one_for(std::chrono::milliseconds(50));
    io.stop();
  }
  ASSERT_EQ(sleeper.delays.size(), 3u);
  EXPECT_EQ(sleeper.delays[0], std::chrono::seconds(10));
  EXPECT_EQ(sleeper.delays[1], std::chrono::hours(6));
  std::lock_guard lock(sink->mutex);
  ASSERT_EQ(sink->events.size(), 2u);  // an offered update is announced after every check
  EXPECT_EQ(sink->events[0].first, "update://app-available");
}

}  // namespace
}  // namespace qv::commands
