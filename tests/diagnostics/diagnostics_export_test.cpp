#include "qv/diagnostics/diagnostics_export.hpp"

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "qv/archive/zip/zip_reader.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "test_env.hpp"

namespace qv::diagnostics {
namespace {

using testing::EnvOverride;
using testing::TempDir;
using testing::write_text;

struct Entry {
  std::string name;
  std::uint16_t method;
  std::string text;
};

std::vector<Entry> read_zip(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  auto reader = archive::zip::ZipReader::open(fd, std::filesystem::file_size(path)).value();
  std::vector<Entry> out;
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    auto stream = reader.open_entry(i).value();
    std::string text;
    std::array<std::byte, 8192> buffer;
    for (;;) {
      const auto n = stream.read(buffer).value();
      if (n == 0) break;
      text.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    out.push_back({reader.entries()[i].name, reader.entries()[i].method, text});
  }
  ::close(fd);
  return out;
}

json::JsonValue facts(const std::filesystem::path& data) {
  return json::Object{{"apiOrigin", "https://api.example.test"}, {"dataDir", data.string()}, {"demo", false}};
}

TEST(DiagnosticsExport, OnlyTheTwoDocumentsWithoutLogsOrReports) {
  TempDir dir;
  const std::string home = dir.path().string();
  EnvOverride env{{"HOME", home}, {"USERPROFILE", std::nullopt}};
  const auto data = dir.path() / "data";
  auto path = export_diagnostics_zip(data / "diagnostics", data / "logs", data / "crash-reports", facts(data),
                                     library_summary_error("The app couldn't open its library: locked"))
                  .value();
  EXPECT_TRUE(path.filename().string().starts_with("quorvel-diagnostics-"));
  EXPECT_EQ(path.filename().string().size(), std::string("quorvel-diagnostics-20260115-103000.zip").size());
  auto entries = read_zip(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "app-info.json");
  EXPECT_EQ(entries[1].name, "library-summary.json");
  EXPECT_EQ(entries[0].method, 8);
  auto info = json::parse(entries[0].text).value();
  EXPECT_EQ(*info.find("app")->find("dataDir")->as_string(), "%USERPROFILE%/data");
  EXPECT_TRUE(info.find("createdAt")->as_string()->ends_with("+00:00"));
  EXPECT_EQ(json::to_compact(*info.find("os")), R"({"arch":"x86_64","family":"unix","os":"linux"})");
  EXPECT_EQ(entries[1].text, "{\n  \"backend\": \"real\",\n  \"error\": \"The app couldn't open its library: locked\"\n}");
  // Only the archive is left in the folder.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data / "diagnostics")) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(DiagnosticsExport, NewestLogsAndReportsCleaned) {
  TempDir dir;
  const std::string home = (dir.path() / "home").string();
  EnvOverride env{{"HOME", home}, {"USERPROFILE", std::nullopt}, {"USER", std::nullopt}, {"USERNAME", std::nullopt}};
  const auto data = dir.path() / "data";
  for (char c = 'a'; c <= 'l'; ++c) write_text(data / "logs" / (std::string(1, c) + ".log"), std::string("log ") + c);
  write_text(data / "logs" / "l.log", testing::planted_text(home));
  for (const char* other : {"notes.txt", "X.LOG", ".log"}) write_text(data / "logs" / other, "no");
  std::filesystem::create_directories(data / "logs" / "old.log");
  CrashReport r;
  r.message = testing::planted_text(home);
  for (int i = 0; i < 12; ++i) {
    write_crash_report_at(data / "crash-reports", r, platform::now() + std::chrono::seconds(i)).value();
  }
  write_text(data / "crash-reports" / "crash-bad.json", "{");
  LibrarySummaryFacts summary;
  summary.auth = "signedOut";
  summary.crash_reports = list_crash_reports(data / "crash-reports").size();
  summary.installs.push_back({"steam", json::Object{{"status", "known"}, {"version", "1.0.2"}}, "auto", true});
  auto path = export_diagnostics_zip(data / "diagnostics", data / "logs", data / "crash-reports", facts(data),
                                     library_summary_json(summary))
                  .value();
  auto entries = read_zip(path);
  ASSERT_EQ(entries.size(), 22u);
  EXPECT_EQ(entries[2].name, "logs/l.log");
  EXPECT_EQ(entries[11].name, "logs/c.log");
  EXPECT_TRUE(entries[12].name.starts_with("crash-reports/crash-"));
  EXPECT_GT(entries[12].name, entries[13].name);  // newest first
  auto parsed_summary = json::parse(entries[1].text).value();
  EXPECT_EQ(*parsed_summary.find("crashReports")->as_unsigned(), 12u);
  EXPECT_EQ(entries[1].text.substr(0, 40), "{\n  \"apiOrigin\": \"\",\n  \"auth\": \"signedOu");
  // Logs and reports are in the bundle as stored, only the home folder masked.
  EXPECT_EQ(entries[2].text, testing::planted_text("%USERPROFILE%"));
  EXPECT_NE(entries[12].text.find(testing::planted_text("%USERPROFILE%")), std::string::npos) << entries[12].text;
  for (const auto& e : entries) EXPECT_EQ(e.text.find(home), std::string::npos) << e.name;

  // An export in the same second as an earlier one answers the same name and replaces that
  // archive with the whole new export.
  write_text(data / "logs" / "k.log", "log k, later");
  auto again = export_diagnostics_zip(data / "diagnostics", data / "logs", data / "crash-reports", facts(data),
                                      library_summary_json(summary));
  ASSERT_TRUE(again.has_value());
  // (The clock may pass a second boundary between the exports: a new second takes a new name.)
  if (again->stem() == path.stem()) {
    EXPECT_EQ(*again, path);
  } else {
    EXPECT_EQ(read_zip(path).size(), 22u);
  }
  auto replaced = read_zip(*again);
  ASSERT_EQ(replaced.size(), 22u);
  EXPECT_EQ(replaced[3].name, "logs/k.log");
  EXPECT_EQ(replaced[3].text, "log k, later");
  // No temporary file is left beside the archives.
  for (const auto& e : std::filesystem::directory_iterator(data / "diagnostics")) {
    EXPECT_TRUE(e.path().extension() == ".zip") << e.path();
  }
}

// A link in the log folder is not followed, even when its name ends in ".log": the file it points
// at lies outside the folder and could be anything the user can read.
TEST(DiagnosticsExport, ALinkInTheLogFolderIsLeftOut) {
  TempDir dir;
  EnvOverride env{{"HOME", (dir.path() / "home").string()}, {"USERPROFILE", std::nullopt}};
  const auto data = dir.path() / "data";
  write_text(data / "logs" / "a.log", "log a");
  write_text(dir.path() / "private" / "secret.txt", "not a log of the program");
  std::filesystem::create_symlink(dir.path() / "private" / "secret.txt", data / "logs" / "z.log");
  auto path = export_diagnostics_zip(data / "diagnostics", data / "logs", data / "crash-reports", facts(data),
                                     library_summary_error("none"))
                  .value();
  auto entries = read_zip(path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].name, "logs/a.log");
  for (const auto& e : entries) EXPECT_EQ(e.text.find("not a log of the program"), std::string::npos) << e.name;
}

// An I/O failure reads as the system's text of the error, as every other I/O failure does.
TEST(DiagnosticsExport, AnIoFailureGivesTheSystemsText) {
  TempDir dir;
  EnvOverride env{{"HOME", (dir.path() / "home").string()}, {"USERPROFILE", std::nullopt}};
  const auto data = dir.path() / "data";
  write_text(data / "diagnostics", "a file where the folder goes");
  auto written = export_diagnostics_zip(data / "diagnostics", data / "logs", data / "crash-reports", facts(data),
                                        library_summary_error("none"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, DiagnosticsErrorCode::internal);
  EXPECT_EQ(written.error().message, fmt::format("{} (os error {})", std::generic_category().message(ENOTDIR), ENOTDIR));
}

// The bundle is written only in a folder no other user can change (who could put a link in the way
// of its name): one open to everyone refuses the export, naming it and what to do, and nothing is
// written. Reports from a folder another user could fill are left out.
TEST(DiagnosticsExport, AFolderOthersCouldChangeRefusesTheExportOrIsLeftOut) {
  TempDir dir;
  EnvOverride env{{"HOME", (dir.path() / "home").string()}, {"USERPROFILE", std::nullopt}};
  const auto data = dir.path() / "data";
  CrashReport r;
  r.message = "a report";
  write_crash_report_at(data / "crash-reports", r, platform::now()).value();
  std::filesystem::create_directories(data / "diagnostics");
  ::chmod((data / "diagnostics").c_str(), 0777);
  auto refused = export_diagnostics_zip(data / "diagnostics", data / "logs", data / "crash-reports", facts(data),
                                        library_summary_error("none"));
  ::chmod((data / "diagnostics").c_str(), 0700);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, DiagnosticsErrorCode::permission_denied);
  EXPECT_EQ(refused.error().message,
            fmt::format("The diagnostics folder {0} can't be used safely: other users can write to {0}, and so change "
                        "where the app writes the bundle. Move the data folder to a folder of your own, or take their "
                        "write access to {0} away (chmod go-w).",
                        (data / "diagnostics").string()));
  EXPECT_TRUE(std::filesystem::is_empty(data / "diagnostics"));

  ::chmod((data / "crash-reports").c_str(), 0777);
  auto without_reports = export_diagnostics_zip(data / "diagnostics", data / "logs", data / "crash-reports", facts(data),
                                                library_summary_error("none"));
  ::chmod((data / "crash-reports").c_str(), 0700);
  ASSERT_TRUE(without_reports);
  EXPECT_EQ(read_zip(*without_reports).size(), 2u);
  auto with_reports = export_diagnostics_zip(data / "diagnostics", data / "logs", data / "crash-reports", facts(data),
                                             library_summary_error("none"));
  ASSERT_TRUE(with_reports);
  EXPECT_EQ(read_zip(*with_reports).size(), 3u);
}

}  // namespace
}  // namespace qv::diagnostics
