#include "qv/diagnostics/crash_upload.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <fmt/format.h>

#include "fake_api.hpp"
#include "qv/diagnostics/crash_capture.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "test_env.hpp"

namespace qv::diagnostics {
namespace {

using testing::FakeApi;
using testing::TempDir;

CrashReport report(std::string message, CrashKind kind = CrashKind::panic) {
  CrashReport r;
  r.kind = kind;
  r.at = "2026-01-15T10:30:00.123Z";
  r.app_version = " 0.2.12 ";
  r.channel = "stable";
  r.os = "linux";
  r.arch = "x86_64";
  r.thread = "main";
  r.message = std::move(message);
  r.location = "net/read:7";
  r.consent = true;
  return r;
}

class CrashUploadTest : public ::testing::Test {
 protected:
  void SetUp() override { set_crash_reports_enabled(true); }
  void TearDown() override { set_crash_reports_enabled(true); }
  void add_reports(int n) {
    const auto t = platform::parse_rfc3339("2026-01-15T10:30:00Z").value();
    for (int i = 0; i < n; ++i) {
      write_crash_report_at(folder(), report("m" + std::to_string(i)), t + std::chrono::seconds(i)).value();
    }
  }
  std::filesystem::path folder() const { return dir.path() / "crash-reports"; }
  CrashUploader uploader() {
    return CrashUploader{folder(), "install-1",
                         std::make_shared<HttpCrashReportSender>(api.http(), api.url("/v1/crash-reports"))};
  }
  TempDir dir;
  FakeApi api;
};

TEST_F(CrashUploadTest, DailyQuotaOfTenAccepted) {
  add_reports(12);
  auto counts = qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-15")).value();
  EXPECT_EQ(counts.sent, 10u);
  EXPECT_EQ(api.count("/v1/crash-reports"), 10u);
  // The same day: nothing more is posted.
  EXPECT_EQ(qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-15")).value().sent, 0u);
  EXPECT_EQ(api.count("/v1/crash-reports"), 10u);
  EXPECT_EQ(list_pending_crash_reports(folder()).size(), 2u);
  // The quota file is written in place: a second name of the same file sees every save.
  const auto twin = dir.path() / "uploads-twin.json";
  std::filesystem::create_hard_link(folder() / "uploads.json", twin);
  // The next UTC day resumes.
  EXPECT_EQ(qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-16")).value().sent, 2u);
  const std::string saved = "{\n  \"day\": \"2026-01-16\",\n  \"sent\": 2,\n  \"limited\": false\n}";
  EXPECT_EQ(testing::read_text(folder() / "uploads.json"), saved);
  EXPECT_EQ(testing::read_text(twin), saved);
}

TEST_F(CrashUploadTest, RefusalsDoNotCountAndTooManyRequestsStopsTheDay) {
  add_reports(14);
  api.queue("/v1/crash-reports", {400, 413, 422});
  auto counts = qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-15")).value();
  EXPECT_EQ(counts.rejected, 3u);
  EXPECT_EQ(counts.sent, 10u);
  EXPECT_EQ(api.count("/v1/crash-reports"), 13u);

  api.queue("/v1/crash-reports", {429});
  EXPECT_EQ(qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-16")).value().sent, 0u);
  EXPECT_EQ(load_crash_upload_quota(folder(), "2026-01-16").limited, true);
  EXPECT_EQ(api.count("/v1/crash-reports"), 14u);
  EXPECT_EQ(qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-16")).value().sent, 0u);
  EXPECT_EQ(api.count("/v1/crash-reports"), 14u);
  // The report refused with 429 is the first one sent the next day.
  const auto first_pending = list_pending_crash_reports(folder()).at(0).second.message;
  EXPECT_EQ(qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-17")).value().sent, 1u);
  auto body = json::parse(api.requests().back().body).value();
  EXPECT_EQ(*body.find("message")->as_string(), first_pending + " (at net/read:7)");
}

TEST_F(CrashUploadTest, OtherStatusesEndThePassAndSwitchOffSendsNothing) {
  add_reports(2);
  api.queue("/v1/crash-reports", {503});
  auto failed = qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-15"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "crash report not accepted (HTTP 503)");
  EXPECT_EQ(list_pending_crash_reports(folder()).size(), 2u);

  set_crash_reports_enabled(false);
  EXPECT_EQ(qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-15")).value().sent, 0u);
  EXPECT_EQ(api.count("/v1/crash-reports"), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder() / "uploads.json"));

  // A stale or incomplete quota file gives a fresh quota.
  testing::write_text(folder() / "uploads.json", R"({"day":"2026-01-15","sent":10})");
  EXPECT_EQ(load_crash_upload_quota(folder(), "2026-01-15").sent, 0u);
}

// The quota is written into the reports' folder as it stands: a folder gone since the reports
// were listed is not made again, and the failed save is a warning with the system's text of the
// error alone.
TEST_F(CrashUploadTest, AQuotaSavedIntoAMissingFolderIsAWarningAndMakesNoFolder) {
  platform::LogCapture log;
  save_crash_upload_quota(Quota{"2026-01-15", 1, false}, folder());
  EXPECT_FALSE(std::filesystem::exists(folder()));
  const auto records = log.records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.target == "qv_app::crash_upload" &&
           r.message == fmt::format("could not save the crash upload state: {} (os error {})",
                                    std::generic_category().message(ENOENT), ENOENT);
  }));
}

// The reports decide what is sent in the user's name and which files a prune deletes: in a folder
// that another user could change (open to everyone, below a folder open to everyone, or, as root can
// make it, another user's), nothing is read, sent, pruned or written, and a warning or the refused
// write says which folder and what to do; made safe again, the pending reports go out.
TEST_F(CrashUploadTest, AFolderOthersCouldChangeIsNeitherReadNorSentNorWritten) {
  const bool root = ::geteuid() == 0;
  const std::string open_to_all =
      "The crash reports folder {0} can't be used safely: other users can write to {1}, and so change which reports "
      "the app sends and deletes there. Move the data folder to a folder of your own, or take their write access to "
      "{1} away (chmod go-w).";
  const std::string theirs =
      "The crash reports folder {0} can't be used safely: {1} belongs to another user, who could change which reports "
      "the app sends and deletes there. Move the data folder to a folder of your own, or make {1} yours (chown).";
  const struct {
    std::string name;
    bool needs_root;
    std::function<void(bool safe)> arrange;
    std::filesystem::path failing;
    std::string sentence;
  } cases[] = {
      {"the folder open to everyone", false, [&](bool safe) { ::chmod(folder().c_str(), safe ? 0700 : 0777); },
       folder(), open_to_all},
      {"the data folder open to everyone", false, [&](bool safe) { ::chmod(dir.path().c_str(), safe ? 0755 : 0777); },
       dir.path(), open_to_all},
      {"another user's folder", true,
       [&](bool safe) { (void)!::chown(folder().c_str(), safe ? 0 : 65534, safe ? 0 : 65534); }, folder(), theirs},
  };
  add_reports(2);
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    const std::string sentence = fmt::format(fmt::runtime(c.sentence), folder().string(), c.failing.string());
    c.arrange(false);
    platform::LogCapture log;
    auto counts = qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-15"));
    auto written = write_crash_report(folder(), report("planted"));
    const bool listed = !list_crash_reports(folder()).empty();
    c.arrange(true);
    ASSERT_TRUE(counts) << c.name;
    EXPECT_EQ(counts->sent, 0u) << c.name;
    EXPECT_EQ(api.count("/v1/crash-reports"), 0u) << c.name;
    EXPECT_FALSE(listed) << c.name;
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().message, sentence) << c.name;
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
      return r.message == "not reading the crash reports" && r.field("error") && *r.field("error") == sentence;
    })) << c.name;
    EXPECT_EQ(list_pending_crash_reports(folder()).size(), 2u) << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder() / "uploads.json")) << c.name;
  }
  EXPECT_EQ(qv::testing::run_awaitable(upload_pending_crash_reports(uploader(), "2026-01-15")).value().sent, 2u);
  if (!root) GTEST_SKIP() << "another user's folder is made as root";
}

TEST(CrashUploadBody, MessagesBacktraceAndCuts) {
  auto up = crash_report_to_upload(report("boom"), "i");
  EXPECT_EQ(up.message, "boom (at net/read:7)");
  EXPECT_EQ(up.app_version, "0.2.12");
  EXPECT_EQ(*up.backtrace, "thread: main");
  auto js = crash_report_to_upload(report("boom", CrashKind::js), "i");
  EXPECT_EQ(js.message, "boom");
  EXPECT_TRUE(js.backtrace->starts_with("at net/read:7\n"));
  CrashReport empty = report("");
  empty.location.clear();
  empty.thread = "  ";
  empty.channel = "weird";
  empty.arch.clear();
  empty.os.clear();
  auto e = crash_report_to_upload(empty, "i");
  EXPECT_EQ(e.message, "(no message)");
  EXPECT_FALSE(e.backtrace.has_value());
  const std::string body = crash_upload_body(e);
  EXPECT_EQ(body.find("channel"), std::string::npos);
  EXPECT_EQ(body.find("arch"), std::string::npos);
  EXPECT_NE(body.find("\"os\":\"unknown\""), std::string::npos);
  EXPECT_EQ(body.find("\"installId\":\"i\",\"appVersion\""), 1u);

  // Escaped control characters make the JSON text longer than the clips: the backtrace is cut
  // first, and dropped when cut to nothing; the message is kept.
  CrashReport big = report(std::string(4000, '\x01'));
  big.location.clear();
  big.backtrace = std::string(48000, 'b');
  auto cut = crash_upload_body(crash_report_to_upload(big, "i"));
  EXPECT_LE(cut.size(), 65536u);
  auto parsed = json::parse(cut).value();
  EXPECT_EQ(parsed.find("message")->as_string()->size(), 4000u);
  EXPECT_GT(parsed.find("backtrace")->as_string()->size(), 40000u);
  big.backtrace = std::string(48000, '\x02');
  auto no_trace = json::parse(crash_upload_body(crash_report_to_upload(big, "i"))).value();
  EXPECT_EQ(no_trace.find("backtrace"), nullptr);
  EXPECT_EQ(no_trace.find("message")->as_string()->size(), 4000u);

  // The texts were cleaned when the report was made and leave as they were stored.
  const CrashReport captured = build_ui_error_report(UiError{testing::planted_text(""), "error", {}, {}, {}}, "0.2.12", "stable");
  auto planted = crash_report_to_upload(captured, "i");
  EXPECT_EQ(planted.message, captured.message);
  EXPECT_NE(crash_upload_body(planted).find(std::string(testing::kToken)), std::string::npos);
}

}  // namespace
}  // namespace qv::diagnostics
