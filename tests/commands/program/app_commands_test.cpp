// The program's own commands through the dispatcher with JSON arguments: its facts, the page's
// errors kept as crash reports (a limiter of their own on a test clock), the diagnostics bundle
// over a real backend in recovery mode, and the log share over a real backend on a temporary data
// folder with the web API as a fake on 127.0.0.1 and the in-memory credential store.
#include "qv/commands/program/app_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>

#include "../../net/fake_web_api.hpp"
#include "../../store/temp_dir.hpp"
#include "dispatch_call.hpp"
#include "qv/archive/zip/zip_reader.hpp"
#include "signed_in_user.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "qv/store/library_db.hpp"

namespace qv::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using net::testing::json_reply;

class AppCommandEvents final : public EventSink {
 public:
  void emit(std::string_view, json::JsonValue) override {}
};

void put_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bundle's entries in their order, as name and content.
std::vector<std::pair<std::string, std::string>> bundle_entries(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  auto reader = archive::zip::ZipReader::open(fd, fs::file_size(path)).value();
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    auto stream = reader.open_entry(i).value();
    std::string text;
    std::array<std::byte, 65536> buffer;
    for (;;) {
      const auto n = stream.read(buffer).value();
      if (n == 0) break;
      text.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    out.emplace_back(reader.entries()[i].name, std::move(text));
  }
  ::close(fd);
  return out;
}

class AppCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    config.data_dir = dir.path() / "data";
    config.logs_dir = dir.path() / "data" / "logs";
    config.api_base_url = api.base_url();
    config.app_version = "1.4.0-beta.2";
    config.channel = shell_core::BuildChannel::beta;
  }
  void TearDown() override { runtime.stop(); }

  // A real backend whose library could not be opened.
  void start_in_recovery() {
    auto recovering = std::make_shared<backend::RealBackend>(
        config, std::nullopt, backend::LibraryFailure{"library.db: database is locked", true}, nullptr);
    recovering->attach_runtime(runtime);
    backend = recovering;
    commands_over(backend);
  }
  void start_wired() {
    backend::WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    backend = backend::start_real_backend(backend_event_sink(std::make_shared<AppCommandEvents>()), config, {}, runtime,
                                          options);
    ASSERT_FALSE(backend->in_recovery_mode());
    auth().mark_restored();
    commands_over(backend);
  }
  void commands_over(backend::RealBackendHandle handle) {
    state = std::make_unique<AppState>(config, std::move(handle));
    CommandTable table;
    add_app_commands(
        table, *state, runtime, [](std::string_view) { return std::optional<std::string>(); }, limiter,
        [this] { return clock_now.load(); });
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }
  core::AuthService& auth() { return *backend->services()->get().auth; }
  void sign_in() { ASSERT_TRUE(auth().complete_sign_in(test_accounts::ada_signed_in(platform::now(), "access-1", "rt-1"))); }

  std::string call(std::string_view name, std::string_view args = "{}") {
    return test_calls::dispatch_for_text(*dispatcher, std::string(name), args);
  }
  std::vector<fs::path> crash_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(config.data_dir / "crash-reports", ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  store::test::TempDir dir;
  platform::Runtime runtime{2, 4};
  net::testing::FakeWebApi api;
  shell_core::StartupConfig config;
  backend::RealBackendHandle backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
  diagnostics::UiErrorLimiter limiter;
  std::atomic<std::chrono::steady_clock::time_point> clock_now{std::chrono::steady_clock::time_point{} + 1h};
};

TEST_F(AppCommands, AppInfoAnswersTheNineFactsInOrder) {
  config.data_dir = dir.path() / "da\xfft";
  config.logs_dir = config.data_dir / "logs";
  start_in_recovery();
  EXPECT_EQ(call("app_info"), "ok {\"version\":\"1.4.0-beta.2\",\"channel\":\"beta\",\"platform\":\"linux\",\"dataDir\":\"" +
                                  dir.path().string() + "/da\xef\xbf\xbdt\",\"logsDir\":\"" + dir.path().string() +
                                  "/da\xef\xbf\xbdt/logs\",\"apiOrigin\":\"" + api.base_url() +
                                  "\",\"siteOrigin\":\"http://localhost:3000\",\"flags\":{\"collections\":true,"
                                  "\"creatorStudio\":true,\"deviceCodeSignIn\":false,\"loadOrderAutoSort\":true,"
                                  "\"profileCloudSync\":false,\"studioExtraFiles\":true},\"demo\":false}");
}

TEST_F(AppCommands, ThePagesErrorsAreKeptOncePerRunAsCrashReports) {
  start_in_recovery();
  const std::string first = R"({"error":{"source":"boundary","message":"Cannot read x","location":"qv-app://localhost/assets/a.js?v=2:10:5","componentStack":"\n  in Library"}})";
  EXPECT_EQ(call("ui_crash_report", first), "ok true");
  clock_now.store(clock_now.load() + 3s);
  EXPECT_EQ(call("ui_crash_report", first), "ok false");
  ASSERT_EQ(crash_files().size(), 1u);
  auto report = json::parse(file_text(crash_files()[0])).value();
  EXPECT_EQ(*report.find("kind")->as_string(), "js");
  EXPECT_EQ(*report.find("thread")->as_string(), "ui:boundary");
  EXPECT_EQ(*report.find("location")->as_string(), "assets/a.js:10:5");
  EXPECT_EQ(*report.find("appVersion")->as_string(), "1.4.0-beta.2");

  // A blank message is kept as "(no message)"; the array form needs the first two values.
  clock_now.store(clock_now.load() + 3s);
  EXPECT_EQ(call("ui_crash_report", R"({"error":{"message":"   ","extra":1}})"), "ok true");
  clock_now.store(clock_now.load() + 3s);
  EXPECT_EQ(call("ui_crash_report", R"({"error":["rejection","Failed to fetch",null]})"), "ok true");
  ASSERT_EQ(crash_files().size(), 3u);
  std::vector<std::string> messages;
  for (const auto& f : crash_files()) messages.push_back(*json::parse(file_text(f))->find("message")->as_string());
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"(no message)", "Cannot read x", "Failed to fetch"}));

  for (const char* refused : {R"({"error":{"source":null,"message":"x"}})", R"({"error":["boundary"]})",
                              R"({"error":{"source":"error"}})", R"({"error":null})"}) {
    EXPECT_TRUE(call("ui_crash_report", refused).starts_with(R"(err "invalid args `error` for command `ui_crash_report`: )"))
        << refused;
  }
  EXPECT_EQ(crash_files().size(), 3u);
}

// A report that cannot be written answers the I/O error as the page's errors give it (its own
// text, no path), and the error stays recorded as seen for the rest of the run.
TEST_F(AppCommands, AReportThatCannotBeWrittenAnswersTheIoErrorAndStaysSeen) {
  start_in_recovery();
  put_file(config.data_dir / "crash-reports", "a file where the folder would be");
  const std::string error = R"({"error":{"source":"error","message":"Cannot read y"}})";
  EXPECT_EQ(call("ui_crash_report", error), R"x(err {"code":"INTERNAL","message":"Not a directory (os error 20)"})x");
  clock_now.store(clock_now.load() + 3s);
  EXPECT_EQ(call("ui_crash_report", error), "ok false");
}

TEST_F(AppCommands, TheBundleIsWrittenInRecoveryModeWithTheNewestLogTails) {
  start_in_recovery();
  for (int i = 1; i <= 12; ++i) put_file(config.logs_dir / fmt::format("quorvel.{:02}.log", i), fmt::format("log {}", i));
  std::string big(6 * 1024 * 1024, 'x');
  big.replace(big.size() - 5'242'880, 5, "start");
  put_file(config.logs_dir / "quorvel.log", big);
  put_file(config.logs_dir / "notes.txt", "not a log");

  const std::string answer = call("diagnostics_export");
  ASSERT_TRUE(answer.starts_with("ok {\"path\":\"")) << answer;
  const fs::path bundle = json::parse(answer.substr(3))->find("path")->as_string()->c_str();
  EXPECT_EQ(bundle.parent_path(), config.data_dir / "diagnostics");
  EXPECT_TRUE(bundle.filename().string().starts_with("quorvel-diagnostics-"));
  EXPECT_EQ(bundle.extension(), ".zip");

  auto entries = bundle_entries(bundle);
  ASSERT_EQ(entries.size(), 12u);  // the two documents and ten logs; no crash-reports folder
  EXPECT_EQ(entries[0].first, "app-info.json");
  auto info = json::parse(entries[0].second).value();
  EXPECT_EQ(*info.find("app")->find("platform")->as_string(), "linux");
  EXPECT_EQ(entries[1].first, "library-summary.json");
  EXPECT_EQ(entries[1].second,
            "{\n  \"backend\": \"real\",\n  \"error\": \"The app couldn't open its library: library.db: database is locked\"\n}");
  EXPECT_EQ(entries[2].first, "logs/quorvel.log");
  EXPECT_EQ(entries[2].second.size(), 5'242'880u);
  EXPECT_TRUE(entries[2].second.starts_with("start"));
  EXPECT_EQ(entries[3].first, "logs/quorvel.12.log");
  EXPECT_EQ(entries[3].second, "log 12");  // as stored
  EXPECT_EQ(entries[11].first, "logs/quorvel.04.log");

  // A second export answers a whole bundle too, under the same name when it falls in the same
  // second (replacing the first), and the first stays whole otherwise.
  const std::string again = call("diagnostics_export");
  ASSERT_TRUE(again.starts_with("ok ")) << again;
  const fs::path second = json::parse(again.substr(3))->find("path")->as_string()->c_str();
  EXPECT_EQ(bundle_entries(second).size(), 12u);
  EXPECT_EQ(bundle_entries(bundle).size(), 12u);
}

// A crash reports folder other users could change is left out of the bundle as a folder that
// cannot be listed: the summary counts none of its reports, and nothing is logged on the way.
TEST_F(AppCommands, TheBundleCountsNoReportsOfAFolderOthersCouldChangeAndLogsNothing) {
  start_wired();
  diagnostics::CrashReport report;
  report.message = "a report";
  report.consent = false;
  ASSERT_TRUE(diagnostics::write_crash_report(config.data_dir / "crash-reports", report));
  const auto summary_of = [&](const std::string& answer) {
    const fs::path bundle = json::parse(answer.substr(3))->find("path")->as_string()->c_str();
    auto entries = bundle_entries(bundle);
    return std::pair{json::parse(entries[1].second).value(), entries.size()};
  };

  ::chmod((config.data_dir / "crash-reports").c_str(), 0777);
  platform::LogCapture logs;
  const std::string refused = call("diagnostics_export");
  ::chmod((config.data_dir / "crash-reports").c_str(), 0700);
  ASSERT_TRUE(refused.starts_with("ok ")) << refused;
  const auto [left_out, left_out_entries] = summary_of(refused);
  EXPECT_EQ(*left_out.find("crashReports")->as_unsigned(), 0u);
  EXPECT_EQ(left_out_entries, 2u);
  EXPECT_FALSE(logs.contains("crash reports"));

  const std::string taken = call("diagnostics_export");
  ASSERT_TRUE(taken.starts_with("ok ")) << taken;
  const auto [counted, counted_entries] = summary_of(taken);
  EXPECT_EQ(*counted.find("crashReports")->as_unsigned(), 1u);
  EXPECT_EQ(counted_entries, 3u);
}

TEST_F(AppCommands, SharingNeedsASignedInAccountAndAReportId) {
  start_wired();
  put_file(config.logs_dir / "quorvel.log", "started\nAuthorization: Bearer access-1\n");
  const std::string guard = R"(err {"code":"NOT_SIGNED_IN","message":"Sign in to Quorvel to do this."})";
  EXPECT_EQ(call("diagnostics_share"), guard);
  sign_in();
  auto session = auth().load_session();
  ASSERT_TRUE(session && *session);
  auth().set_state(core::session_state::OfflineGrace{(**session).user, platform::now() + std::chrono::days(14)});
  EXPECT_EQ(call("diagnostics_share"), guard);
  EXPECT_TRUE(api.requests_to("POST", "/v1/crash-reports/diagnostics").empty());

  sign_in();
  api.on("POST", "/v1/crash-reports/diagnostics", json_reply(R"({"reportId":"r1"})"));
  EXPECT_EQ(call("diagnostics_share"),
            R"(err {"code":"INTERNAL","message":"The diagnostics service did not return a report ID."})");
  api.on("POST", "/v1/crash-reports/diagnostics", json_reply(R"({"id":"rep_42"})", 201));
  EXPECT_EQ(call("diagnostics_share"), R"(ok "rep_42")");
  const auto sent = api.requests_to("POST", "/v1/crash-reports/diagnostics");
  ASSERT_EQ(sent.size(), 2u);
  auto body = json::parse(sent[1].body).value();
  EXPECT_EQ(*body.find("accountId")->as_string(), "user_1");
  EXPECT_EQ(*body.find("appVersion")->as_string(), "1.4.0-beta.2");
  EXPECT_EQ(*body.find("message")->as_string(), "Shared diagnostic logs");
  EXPECT_NE(sent[1].body.find("started"), std::string::npos);
  EXPECT_EQ(sent[1].body.find("access-1"), std::string::npos);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer access-1");

  // A library that cannot list its game installs answers that failure and sends nothing.
  {
    auto guard = backend->services()->get().library->lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->conn().execute_batch("DROP TABLE game_install"));
  }
  const std::string failed = call("diagnostics_share");
  EXPECT_TRUE(failed.starts_with("err ")) << failed;
  EXPECT_NE(failed.find("game_install"), std::string::npos) << failed;
  EXPECT_EQ(api.requests_to("POST", "/v1/crash-reports/diagnostics").size(), 2u);
}

}  // namespace
}  // namespace qv::commands
