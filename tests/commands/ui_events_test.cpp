#include "qv/commands/ui_events.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "qv/backend/jobs/job_context.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/shell_core/event_name.hpp"

namespace qv::commands {
namespace {

// Records what reaches the shell as (event, JSON text) pairs.
struct Recorder {
  std::vector<std::pair<std::string, std::string>> sent;
  std::shared_ptr<EventSink> sink() {
    return emit_event_value([this](std::string_view event, const std::string& text) {
      sent.emplace_back(std::string(event), text);
      return std::expected<void, std::string>{};
    });
  }
  UiEvents events() { return UiEvents(sink()); }
  std::string last() const { return sent.back().first + " " + sent.back().second; }
};

// A role the page does not know ("tester") stays out of the payload.
core::AuthUser user() {
  return core::AuthUser{"u1",         "a@example.com", std::string("ab"), std::nullopt, std::nullopt,
                        {core::UserRole::Tester, core::UserRole::Creator}};
}

TEST(UiEvents, PayloadsAsThePageReceivesThem) {
  Recorder r;
  const UiEvents ev = r.events();
  struct Case {
    std::function<void()> emit;
    std::string expected;
  };
  const Case cases[] = {
      {[&] { ev.emit_job_finished({"job_1", true, std::nullopt}); }, R"(job://finished {"jobId":"job_1","ok":true})"},
      {[&] { ev.emit_job_finished({"job_1", false, backend::AppError{core_types::ErrorCode::GameRunning, "running", {}}}); },
       R"(job://finished {"error":{"code":"GAME_RUNNING","message":"running"},"jobId":"job_1","ok":false})"},
      {[&] { ev.emit_job_progress_event({"job_2", backend::JobKind::migrate, 1, 4, "Copying"}); },
       R"(job://progress {"done":1,"jobId":"job_2","kind":"migrate","message":"Copying","total":4})"},
      {[&] { ev.emit_library_changed("inst", {}); }, R"(library://changed {"installId":"inst","refs":[]})"},
      {[&] { ev.emit_library_changed("inst", {"ab/cd"}); }, R"(library://changed {"installId":"inst","refs":["ab/cd"]})"},
      {[&] { ev.emit_downloads_changed({}); }, R"(downloads://changed {"items":[]})"},
      {[&] { ev.emit_auth_state({backend::AuthSigningIn{backend::SignInMethod::device, {}, {}}}); },
       R"(auth://state {"method":"device","state":"signingIn"})"},
      {[&] { ev.emit_auth_state({backend::AuthExpired{}}); }, R"(auth://state {"state":"expired","user":null})"},
      {[&] { ev.emit_auth_state({backend::AuthSignedIn{user()}}); },
       R"(auth://state {"state":"signedIn","user":{"avatarUrl":null,"displayName":null,"email":"a@example.com",)"
       R"("handle":"ab","id":"u1","roles":["creator"]}})"},
      {[&] { ev.emit_game_state({"inst", true, {std::nullopt, backend::BuildStatus::Unknown}}); },
       R"(game://state {"build":{"status":"unknown","version":null},"installId":"inst","running":true})"},
      {[&] { ev.emit_studio_upload({"up", "v1", 5, 10, backend::UploadPhase::paused, std::nullopt, {}}); },
       R"(studio://upload {"error":null,"sentBytes":5,"state":"paused","totalBytes":10,"uploadId":"up","versionId":"v1"})"},
      {[&] { ev.emit_studio_version_status("v1", {"v1", std::nullopt, backend::VersionState::in_review, {}, {}, {}, {}}); },
       R"(studio://version-status {"status":{"id":"v1","review":null,"scan":null,"status":"in_review","steps":[],)"
       R"("validation":[],"version":null},"versionId":"v1"})"},
      {[&] { ev.emit_app_update_available({"2.0.0", "notes", true, false}); },
       R"(update://app-available {"critical":true,"forced":false,"notes":"notes","version":"2.0.0"})"},
      {[&] { ev.emit_deep_link(DeepLink{ModLink{"ab", "cd", std::nullopt, std::nullopt}}); },
       R"(deeplink://received {"kind":"mod","owner":"ab","slug":"cd","src":null})"},
  };
  for (const auto& c : cases) {
    c.emit();
    EXPECT_EQ(r.last(), c.expected);
  }
}

TEST(UiEvents, MembersArriveSortedByKeyBytes) {
  // Capitals sort before lower case: "Zeta" comes before "alpha".
  Recorder r;
  r.events().emit_job_finished(
      {"job", false, backend::AppError{core_types::ErrorCode::Internal, "m", json::JsonValue(json::Object{{"alpha", 1}, {"Zeta", 2}})}});
  EXPECT_NE(r.last().find(R"("details":{"Zeta":2,"alpha":1})"), std::string::npos) << r.last();
  // The error is an object value too: "code", "details", then "message".
  EXPECT_EQ(r.last(), R"(job://finished {"error":{"code":"INTERNAL","details":{"Zeta":2,"alpha":1},"message":"m"},)"
                      R"("jobId":"job","ok":false})");
}

// Each of the ten names passes the window's rule, so none is refused on its way to the page.
TEST(UiEvents, EveryNamePassesTheWindowsRule) {
  for (std::string_view name : {event_name::auth_state, event_name::game_state, event_name::job_progress,
                                event_name::job_finished, event_name::studio_upload, event_name::library_changed,
                                event_name::downloads_changed, event_name::app_update_available,
                                event_name::studio_version_status, event_name::deep_link_received}) {
    EXPECT_TRUE(shell_core::check_event_name(name)) << name;
  }
}

TEST(UiEvents, NeverFailTowardsTheCaller) {
  platform::LogCapture capture;
  // No window: the broadcast has nowhere to send and reports success; nothing is logged.
  UiEvents none(emit_event_value([](std::string_view, const std::string&) { return std::expected<void, std::string>{}; }));
  none.emit_library_changed("inst", {});
  UiEvents no_sink(nullptr);
  no_sink.emit_job_finished({"job", true, std::nullopt});
  EXPECT_TRUE(capture.records().empty());

  UiEvents failing(emit_event_value([](std::string_view, const std::string&) -> std::expected<void, std::string> {
    throw std::runtime_error("web view gone");
  }));
  failing.emit_library_changed("inst", {});
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].message, "failed to emit event");
  EXPECT_EQ(capture.records()[0].level, platform::LogLevel::warn);
  EXPECT_TRUE(capture.contains("library://changed"));
  EXPECT_TRUE(capture.contains("web view gone"));
}

// The backend's jobs report through the backend's event sink, which the command layer writes.
TEST(JobProgress, ReportsPassTheThrottleOfTheirJob) {
  Recorder r;
  backend::MonotonicTime now{std::chrono::seconds(5)};
  backend::JobContext job("job_x", backend_event_sink(r.sink()), backend::JobKind::install, [&now] { return now; });
  backend::emit_job_progress_text(job, 1, 3, "Installing");
  now += std::chrono::milliseconds(50);
  backend::emit_job_progress(job, 2, 3, "Installing");
  backend::emit_job_progress(job, 2, 3, "Verifying");
  now += std::chrono::milliseconds(1);
  backend::emit_job_progress_text(job, 3, 3, "Verifying");
  std::vector<std::string> texts;
  for (const auto& [event, text] : r.sent) texts.push_back(text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       R"({"done":1,"jobId":"job_x","kind":"install","message":"Installing","total":3})",
                       R"({"done":2,"jobId":"job_x","kind":"install","message":"Verifying","total":3})",
                       R"({"done":3,"jobId":"job_x","kind":"install","message":"Verifying","total":3})"}));
}

// The shell's sink writes a progress report's text itself: the same bytes as its JSON value
// written out, for messages that need escaping, that hold multi-byte characters or are empty, for
// every kind and for counts at their limits.
TEST(JobProgress, TheShellReceivesTheTextOfTheReportsValue) {
  Recorder r;
  const UiEvents ev = r.events();
  const std::string path = "applying /games/GTA VI/mods/bulk/d0001/f000200.ytd";
  const std::vector<backend::JobProgress> reports = {
      {"job_0123456789abcdef0123456789abcdef", backend::JobKind::deploy, 0, 0, ""},
      {"job_0123456789abcdef0123456789abcdef", backend::JobKind::restore, 17, 100000, path},
      {"job_a", backend::JobKind::undeploy, 3, 2, "say \"hi\" \\ then\ta\nnew line\x01\x1f"},
      {"job_b", backend::JobKind::install, UINT64_MAX, UINT64_MAX, "Installing Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x9a\x97"},
      {"job_c", backend::JobKind::migrate, 1, 4, "Copying the app data"},
      {"job_d", backend::JobKind::download, 1, 4, "x"},
      {"job_e", backend::JobKind::update, 1, 4, "x"},
      {"job_f", backend::JobKind::build, 1, 4, "x"},
      {"job_g", backend::JobKind::publish, 1, 4, "x"},
  };
  for (const auto& p : reports) {
    ev.emit_job_progress_event(p);
    ASSERT_FALSE(r.sent.empty());
    EXPECT_EQ(r.sent.back().first, "job://progress");
    EXPECT_EQ(r.sent.back().second, json::to_compact(job_progress_event_value(p))) << p.message;
  }
  EXPECT_EQ(r.sent[1].second, R"({"done":17,"jobId":"job_0123456789abcdef0123456789abcdef","kind":"restore",)"
                              R"("message":"applying /games/GTA VI/mods/bulk/d0001/f000200.ytd","total":100000})");
  // A sink of its own gets the report as its value.
  struct Values final : EventSink {
    std::vector<std::pair<std::string, json::JsonValue>> got;
    void emit(std::string_view event, json::JsonValue payload) override { got.emplace_back(std::string(event), std::move(payload)); }
  };
  auto values = std::make_shared<Values>();
  UiEvents(values).emit_job_progress_event(reports[2]);
  ASSERT_EQ(values->got.size(), 1u);
  EXPECT_EQ(values->got[0].first, "job://progress");
  EXPECT_EQ(values->got[0].second, job_progress_event_value(reports[2]));
}

}  // namespace
}  // namespace qv::commands
