#include "qv/diagnostics/crash_report.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_env.hpp"

namespace qv::diagnostics {
namespace {

using testing::TempDir;
using testing::write_text;

CrashReport sample(bool consent = true) {
  CrashReport r;
  r.at = "2026-01-15T10:30:00.123Z";
  r.app_version = "0.2.12";
  r.channel = "stable";
  r.os = "linux";
  r.arch = "x86_64";
  r.thread = "main";
  r.message = "boom \"quoted\" \x01";
  r.location = "net/read:7";
  r.backtrace = "a\nb";
  r.consent = consent;
  return r;
}

TEST(CrashReportFile, WritesIndentedFormAndReadsLeniently) {
  const std::string text = crash_report_to_json(sample());
  EXPECT_EQ(text.substr(0, 18), "{\n  \"schema\": 1,\n ");
  EXPECT_NE(text.find("\"message\": \"boom \\\"quoted\\\" \\u0001\",\n"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(parse_crash_report(text).value(), sample());

  const std::string minimal = R"({"schema":1,"at":"","appVersion":"","channel":"","os":"","arch":"","thread":"",
      "message":"","location":"","backtrace":"","consent":false,"extra":[1]})";
  auto read = parse_crash_report(minimal);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->kind, CrashKind::panic);
  EXPECT_EQ(read->upload, CrashUploadState::pending);

  auto missing = parse_crash_report(R"({"schema":1})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("missing field"), std::string::npos);
  auto twice = parse_crash_report(R"({"schema":1,"schema":1})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_NE(twice.error().message.find("duplicate field `schema`"), std::string::npos);
  for (std::string_view kind : {R"("rust")", R"({"js":null})", "1"}) {
    EXPECT_FALSE(parse_crash_report(R"({"schema":1,"kind":)" + std::string(kind) + R"(,"at":"","appVersion":"",
        "channel":"","os":"","arch":"","thread":"","message":"","location":"","backtrace":"","consent":false})")
                     .has_value())
        << kind;
  }
}

TEST(CrashReportFile, UploadStateReadsItsThreeNamesAsTextOrAsAnObjectNamingOne) {
  const auto with_upload = [](std::string_view upload) {
    return R"({"schema":1,"at":"","appVersion":"","channel":"","os":"","arch":"","thread":"","message":"",)"
           R"("location":"","backtrace":"","consent":true,"upload":)" +
           std::string(upload) + "}";
  };
  const std::vector<std::pair<std::string_view, std::optional<CrashUploadState>>> cases{
      {R"("pending")", CrashUploadState::pending},
      {R"("sent")", CrashUploadState::sent},
      {R"( "rejected")", CrashUploadState::rejected},
      {R"({"sent":null})", CrashUploadState::sent},
      {R"({"rejected":null})", CrashUploadState::rejected},
      {R"({"Sent":null})", std::nullopt},
      {R"({"sent":null,"pending":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"("Sent")", std::nullopt},
      {R"("uploaded")", std::nullopt},
      {R"({"sent":1})", std::nullopt},
      {R"(1)", std::nullopt},
  };
  for (const auto& [upload, expected] : cases) {
    auto read = parse_crash_report(with_upload(upload));
    if (!expected) {
      EXPECT_FALSE(read.has_value()) << upload;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << upload << ": " << read.error().message;
    EXPECT_EQ(read->upload, *expected) << upload;
  }
  auto unknown = parse_crash_report(with_upload(R"("Sent")"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_NE(unknown.error().message.find("unknown variant `Sent`"), std::string::npos) << unknown.error().message;
}

TEST(CrashReportStore, NamesCountersListingAndPruning) {
  TempDir dir;
  const auto t = platform::parse_rfc3339("2026-01-15T10:30:00.123Z").value();
  auto a = write_crash_report_at(dir.path(), sample(), t).value();
  auto b = write_crash_report_at(dir.path(), sample(), t).value();
  auto c = write_crash_report_at(dir.path(), sample(), t).value();
  EXPECT_EQ(a.filename(), "crash-20260115T103000123Z.json");
  EXPECT_EQ(b.filename(), "crash-20260115T103000123Z-1.json");
  EXPECT_EQ(c.filename(), "crash-20260115T103000123Z-2.json");
  auto listed = list_crash_reports(dir.path());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].first, a);
  EXPECT_EQ(listed[1].first, c);
  EXPECT_EQ(listed[2].first, b);

  // Names the store never lists, and a damaged report that pruning never deletes.
  for (const char* name : {"Crash-a.json", "crash-a.JSON", "crash-a.json.tmp", "crasha.json", ".json", "uploads.json"}) {
    write_text(dir.path() / name, crash_report_to_json(sample()));
  }
  write_text(dir.path() / "crash-bad.json", "{not json");
  write_text(dir.path() / "crash-.json", crash_report_to_json(sample()));
  EXPECT_EQ(list_crash_reports(dir.path()).size(), 4u);

  for (int i = 0; i < 21; ++i) {
    write_crash_report_at(dir.path(), sample(), t + std::chrono::milliseconds(1000 + i)).value();
  }
  auto kept = list_crash_reports(dir.path());
  EXPECT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.back().first.filename(), "crash-20260115T103001124Z.json");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "crash-bad.json"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Crash-a.json"));
}

TEST(CrashReportStore, PendingOrderAndUploadState) {
  TempDir dir;
  const auto t = platform::parse_rfc3339("2026-01-15T10:30:00Z").value();
  auto a = write_crash_report_at(dir.path(), sample(), t).value();
  auto b = write_crash_report_at(dir.path(), sample(), t + std::chrono::seconds(1)).value();
  auto c = write_crash_report_at(dir.path(), sample(), t + std::chrono::seconds(2)).value();
  write_crash_report_at(dir.path(), sample(false), t + std::chrono::seconds(3)).value();
  // The report is rewritten in place: a second name of the same file sees the new state.
  const auto twin = dir.path() / "twin-of-b";
  std::filesystem::create_hard_link(b, twin);
  set_crash_report_upload_state(b, CrashUploadState::sent);
  auto pending = list_pending_crash_reports(dir.path());
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].first, a);
  EXPECT_EQ(pending[1].first, c);

  auto rewritten = parse_crash_report(testing::read_text(b)).value();
  CrashReport expected = sample();
  expected.upload = CrashUploadState::sent;
  EXPECT_EQ(rewritten, expected);
  EXPECT_EQ(testing::read_text(b), crash_report_to_json(expected));
  EXPECT_EQ(testing::read_text(twin), crash_report_to_json(expected));

  // A missing path and a damaged file: nothing happens.
  set_crash_report_upload_state(dir.path() / "crash-missing.json", CrashUploadState::sent);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "crash-missing.json"));
  write_text(dir.path() / "crash-bad.json", "{cut");
  set_crash_report_upload_state(dir.path() / "crash-bad.json", CrashUploadState::sent);
  EXPECT_EQ(testing::read_text(dir.path() / "crash-bad.json"), "{cut");
  // Only the reports remain: no temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp"));
  }
}

TEST(CrashReportStore, SignalKeepsOnePermit) {
  TempDir dir;
  while (crash_report_signal().wait_for(std::chrono::milliseconds(0))) {
  }
  write_crash_report(dir.path(), sample(false)).value();
  EXPECT_FALSE(crash_report_signal().pending());
  write_crash_report(dir.path(), sample(true)).value();
  write_crash_report(dir.path(), sample(true)).value();
  EXPECT_TRUE(crash_report_signal().wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(crash_report_signal().wait_for(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace qv::diagnostics
