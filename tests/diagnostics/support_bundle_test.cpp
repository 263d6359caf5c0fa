#include "fake_api.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/diagnostics_share.hpp"
#include "qv/diagnostics/redaction.hpp"
#include "qv/diagnostics/support_logs.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "test_env.hpp"

namespace qv::diagnostics {
namespace {

using testing::EnvOverride;
using testing::FakeApi;
using testing::TempDir;
using testing::write_text;

// A stand-in journalctl on PATH: prints `lines` for the user journal, fails for the system one
// (or, with `system`, the other way round).
class StubJournal {
 public:
  StubJournal(const std::filesystem::path& bin, const std::string& lines, int exit_code = 0, bool system = false) {
    std::filesystem::create_directories(bin);
    write_text(bin / "journal.out", lines);
    const std::string print = "cat '" + (bin / "journal.out").string() + "'; exit " + std::to_string(exit_code);
    write_text(bin / "journalctl", system ? "#!/bin/sh\ncase \"$1\" in --user) exit 1;; esac\n" + print + "\n"
                                          : "#!/bin/sh\ncase \"$1\" in --user) " + print + ";; esac\nexit 1\n");
    ::chmod((bin / "journalctl").c_str(), 0755);
    const char* path = std::getenv("PATH");
    env_.emplace(std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
        {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  }

 private:
  std::optional<EnvOverride> env_;
};

// A core dump entry as journalctl's JSON gives it; `writer` is the _UID the journal stamped on it
// (by default this user's, as the core dump handler writes after dropping to the crashed user).
std::string coredump_line(std::string exe, std::string signal, int n, std::optional<std::string> uid = std::nullopt,
                          std::optional<std::string> writer = std::to_string(::getuid())) {
  json::Object o;
  o.insert_or_assign("MESSAGE_ID", "fc2e22bc6ee647b6b90729ab34a250b1");
  if (writer) o.insert_or_assign("_UID", *writer);
  if (uid) o.insert_or_assign("COREDUMP_UID", *uid);
  o.insert_or_assign("COREDUMP_EXE", exe);
  o.insert_or_assign("COREDUMP_SIGNAL_NAME", signal);
  o.insert_or_assign("__CURSOR", "c" + std::to_string(n));
  o.insert_or_assign("__REALTIME_TIMESTAMP", std::to_string(1'765'000'000'000'000ull + static_cast<unsigned>(n) * 1000));
  return json::to_compact(o) + "\n";
}

void touch_at(const std::filesystem::path& path, int minutes_ago) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
}

TEST(SupportBundle, NothingFoundAndNoJournal) {
  TempDir dir;
  StubJournal journal(dir.path() / "bin", "", 1);
  platform::LogCapture logs;
  auto none = collect_support_logs(dir.path() / "data", dir.path() / "data" / "logs", {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), (DiagnosticsError{DiagnosticsErrorCode::validation, "There are no diagnostic logs to share yet."}));
  // Building the bundle logs nothing, also when the journal gives no event.
  EXPECT_TRUE(logs.records().empty());

  write_text(dir.path() / "data" / "logs" / "quorvel.log", "hello");
  auto one = collect_support_logs(dir.path() / "data", dir.path() / "data" / "logs", {}).value();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "1 app/quorvel.log");
}

TEST(SupportBundle, EventsFilesOrderAndCleaning) {
  TempDir dir;
  const auto data = dir.path() / "data";
  const auto logs = data / "logs";
  const std::string home = (dir.path() / "home-dir").string();
  EnvOverride env{{"HOME", home}, {"USERPROFILE", std::nullopt}};
  std::string journal_text = "not json\n[1,2]\n\n" + coredump_line("/opt/other/app", "SIGSEGV", 0);
  for (int i = 1; i <= 40; ++i) journal_text += coredump_line("/games/GAME_SCARLETT_MASTER.EXE", "SIGSEGV", i);
  journal_text += coredump_line("/opt/launch/Launcher.bin", "SIGABRT", 99);
  StubJournal journal(dir.path() / "bin", journal_text);

  write_text(logs / "quorvel.log", std::string(100'000, 'x') + "\nend " + testing::planted_text(home));
  write_text(logs / "QUORVEL.LOG", "upper case is not taken");
  write_text(logs / "empty.log", "");
  write_text(logs / "game-crashes" / "a.json", R"({"zeta":1,"consent":{"accountId":"x"},"alpha":"me@example.com"})");
  write_text(logs / "game-crashes" / "array.json", "[1]");
  write_text(data / "crash-reports" / "uploads.json", R"({"day":"x"})");
  const auto install_root = dir.path() / "game";
  write_text(install_root / "quorvel" / "diagnostics" / "deploy.log.err", "deploy failed");
  write_text(dir.path() / "launcher" / "logs" / "run.log", "launcher ran");
  write_text(dir.path() / "launcher" / "Bin" / "logs" / "inner.log", "inner log");
  std::filesystem::create_directories(dir.path() / "elsewhere");
  write_text(dir.path() / "elsewhere" / "linked.log", "never");
  std::filesystem::create_symlink(dir.path() / "elsewhere" / "linked.log", logs / "linked.log");
  touch_at(logs / "quorvel.log", 50);
  touch_at(logs / "game-crashes" / "a.json", 40);
  touch_at(install_root / "quorvel" / "diagnostics" / "deploy.log.err", 30);
  touch_at(dir.path() / "launcher" / "logs" / "run.log", 20);
  touch_at(dir.path() / "launcher" / "Bin" / "logs" / "inner.log", 10);

  BundleInstall install{install_root, true, {"Launcher.bin"}, dir.path() / "launcher" / "Bin" / "launcher.exe"};
  BundleInstall twin = install;  // bound to the same launcher: its files are taken once
  auto bundle = collect_support_logs(data, logs, {install, twin}).value();
  ASSERT_GE(bundle.size(), 2u);
  EXPECT_EQ(bundle[0].name, "Windows application events");
  std::vector<std::string> lines;
  for (std::size_t s = 0, e; s < bundle[0].text.size(); s = e + 1) {
    e = bundle[0].text.find('\n', s);
    if (e == std::string::npos) e = bundle[0].text.size();
    lines.push_back(bundle[0].text.substr(s, e - s));
  }
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0].find(R"({"application":"Launcher.bin","eventId":1000,"exceptionCode":"SIGABRT","faultOffset":null,"faultingModule":null,"timeUtc":")"), 0u) << lines[0];
  EXPECT_NE(lines[1].find("GAME_SCARLETT_MASTER.EXE"), std::string::npos);

  std::vector<std::string> names;
  for (std::size_t i = 1; i < bundle.size(); ++i) names.push_back(bundle[i].name);
  const std::vector<std::string> expected = {"2 game-1-loader/inner.log", "3 game-1-loader/run.log",
                                             "4 game-1/deploy.log.err", "5 game-crashes/a.json", "6 app/quorvel.log"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(bundle[4].text, "{\n  \"alpha\": \"<redacted>\",\n  \"zeta\": 1\n}");
  EXPECT_LE(bundle[5].text.size(), 24'000u);
  for (const auto& entry : bundle) testing::expect_no_secret(entry.text, home);
}

// The system journal holds the core dumps of every user (a player in the "adm" group reads it): a
// crash of another user's run of the program or the game is not this player's to share.
TEST(SupportBundle, AnotherUsersCrashEventIsLeftOut) {
  TempDir dir;
  const std::string own = std::to_string(::getuid());
  StubJournal journal(dir.path() / "bin",
                      coredump_line("/usr/bin/quorvel", "SIGSEGV", 1, own) +
                          coredump_line("/usr/bin/quorvel", "SIGABRT", 2, std::to_string(::getuid() + 1)) +
                          coredump_line("/usr/bin/quorvel", "SIGBUS", 3),
                      0, true);
  auto bundle = collect_support_logs(dir.path() / "data", dir.path() / "data" / "logs", {});
  ASSERT_TRUE(bundle);
  ASSERT_EQ(bundle->size(), 1u);
  EXPECT_EQ((*bundle)[0].name, "Windows application events");
  EXPECT_NE((*bundle)[0].text.find("SIGSEGV"), std::string::npos);
  EXPECT_NE((*bundle)[0].text.find("SIGBUS"), std::string::npos);  // an event that names no user
  EXPECT_EQ((*bundle)[0].text.find("SIGABRT"), std::string::npos);
}

// Anyone may write a core dump's fields into the journal (logger --journald, systemd-cat): only
// an entry the journal says this user or root wrote is one of this user's crashes, whatever its
// COREDUMP_UID claims.
TEST(SupportBundle, ACrashEntryAnotherUserWroteIsLeftOut) {
  TempDir dir;
  const std::string own = std::to_string(::getuid());
  const std::string other = std::to_string(::getuid() + 1);
  json::Object twice;  // COREDUMP_UID given twice comes as a list
  twice.insert_or_assign("MESSAGE_ID", "fc2e22bc6ee647b6b90729ab34a250b1");
  twice.insert_or_assign("_UID", "0");
  twice.insert_or_assign("COREDUMP_UID", json::Array{json::JsonValue(own), json::JsonValue(other)});
  twice.insert_or_assign("COREDUMP_EXE", "/usr/bin/quorvel");
  twice.insert_or_assign("COREDUMP_SIGNAL_NAME", "SIGTRAP");
  twice.insert_or_assign("__CURSOR", "c9");
  twice.insert_or_assign("__REALTIME_TIMESTAMP", "1765000000009000");
  StubJournal journal(dir.path() / "bin",
                      coredump_line("/usr/bin/quorvel", "SIGSEGV", 1, own) +            // the handler, as this user
                          coredump_line("/usr/bin/quorvel", "SIGILL", 2, own, "0") +     // the handler, as root
                          coredump_line("/usr/bin/quorvel", "SIGABRT", 3, own, other) +  // another user's forgery
                          coredump_line("/usr/bin/quorvel", "SIGFPE", 4, own, std::nullopt) +
                          coredump_line("/usr/bin/quorvel", "SIGQUIT", 5, own, "") + json::to_compact(twice) + "\n",
                      0, true);
  auto bundle = collect_support_logs(dir.path() / "data", dir.path() / "data" / "logs", {});
  ASSERT_TRUE(bundle);
  ASSERT_EQ(bundle->size(), 1u);
  const std::string& text = (*bundle)[0].text;
  EXPECT_NE(text.find("SIGSEGV"), std::string::npos) << text;
  EXPECT_NE(text.find("SIGILL"), std::string::npos) << text;
  for (const char* forged : {"SIGABRT", "SIGFPE", "SIGQUIT", "SIGTRAP"}) EXPECT_EQ(text.find(forged), std::string::npos) << forged;
}

// journalctl gets the absolute PATH entries only, so nothing it might start (a pager, a helper)
// comes from the current folder or one below it.
TEST(SupportBundle, TheJournalGetsNoRelativePathEntry) {
  TempDir dir;
  const auto bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  write_text(bin / "journalctl", "#!/bin/sh\necho \"$PATH\" >> '" + (dir.path() / "paths").string() + "'\nexit 1\n");
  ::chmod((bin / "journalctl").c_str(), 0755);
  EnvOverride env{{"PATH", "rel::" + bin.string() + ":./x:/usr/bin:/bin"}};
  write_text(dir.path() / "logs" / "quorvel.log", "hello");
  ASSERT_TRUE(collect_support_logs(dir.path(), dir.path() / "logs", {}));
  const auto seen = testing::read_text(dir.path() / "paths");
  ASSERT_FALSE(seen.empty());
  const std::string absolute = bin.string() + ":/usr/bin:/bin\n";
  for (std::size_t at = 0; at < seen.size(); at += absolute.size()) EXPECT_EQ(seen.substr(at, absolute.size()), absolute);
}

// What is shared goes out in the user's name: a folder of reports that another user could fill is
// left out, as one that cannot be read; the rest is shared.
TEST(SupportBundle, AReportFolderOthersCouldChangeIsLeftOut) {
  TempDir dir;
  const auto data = dir.path() / "data";
  const auto logs = data / "logs";
  write_text(logs / "quorvel.log", "hello");
  const struct {
    std::filesystem::path folder;
    std::string label;
  } cases[] = {{logs / "game-sessions", "game-sessions"},
               {logs / "game-crashes", "game-crashes"},
               {data / "crash-reports", "app-crashes"}};
  for (const auto& c : cases) write_text(c.folder / "20260101T000000000Z-r.json", R"({"planted":true})");
  for (const auto& c : cases) {
    ::chmod(c.folder.c_str(), 0777);
    auto bundle = collect_support_logs(data, logs, {});
    ::chmod(c.folder.c_str(), 0700);
    ASSERT_TRUE(bundle) << c.folder;
    std::vector<std::string> names;
    for (const auto& entry : *bundle) names.push_back(entry.name.substr(entry.name.find(' ') + 1));
    EXPECT_EQ(std::ranges::count(names, "app/quorvel.log"), 1) << c.folder;
    EXPECT_EQ(std::ranges::count(names, c.label + "/20260101T000000000Z-r.json"), 0) << c.folder;
    EXPECT_EQ(names.size(), 3u) << c.folder;  // the log and the other two folders' reports
  }
}

// Whoever can write the game folder (a games folder shared with other users) decides what stands
// in its "quorvel/diagnostics": a link on the way there, a pipe under a log's name or a log of
// their own brings nothing from elsewhere, nor anything they wrote, into what is shared in the
// player's name.
TEST(SupportBundle, TheGameFolderLeadsNoReadOutOfIt) {
  struct Case {
    const char* name;
    void (*plant)(const std::filesystem::path& game, const std::filesystem::path& elsewhere);
    bool needs_root = false;  // only root can give a file to another user
  };
  const Case cases[] = {
      {"a link in place of the folder above the logs",
       [](const std::filesystem::path& game, const std::filesystem::path& elsewhere) {
         write_text(elsewhere / "diagnostics" / "private.log", "PLAYER-PRIVATE");
         std::filesystem::create_directories(game);
         std::filesystem::create_symlink(elsewhere, game / "quorvel");
       }},
      {"a pipe under a log's name",
       [](const std::filesystem::path& game, const std::filesystem::path&) {
         std::filesystem::create_directories(game / "quorvel" / "diagnostics");
         ASSERT_EQ(::mkfifo((game / "quorvel" / "diagnostics" / "pipe.log").c_str(), 0600), 0);
       }},
      {"a log another user wrote",
       [](const std::filesystem::path& game, const std::filesystem::path&) {
         const auto log = game / "quorvel" / "diagnostics" / "qv6-runtime.log";
         write_text(log, "PLAYER-PRIVATE, as another user wrote it");
         ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    TempDir dir;
    StubJournal journal(dir.path() / "bin", "", 1);
    const auto logs = dir.path() / "data" / "logs";
    write_text(logs / "quorvel.log", "hello");
    const auto game = dir.path() / "game";
    c.plant(game, dir.path() / "elsewhere");
    // Nothing writes to the pipe: a share that opened it would wait for a writer forever.
    auto bundle = collect_support_logs(dir.path() / "data", logs, {BundleInstall{game, false, {}, std::nullopt}});
    ASSERT_TRUE(bundle) << c.name;
    std::vector<std::string> names;
    for (const auto& entry : *bundle) {
      names.push_back(entry.name);
      EXPECT_EQ(entry.text.find("PLAYER-PRIVATE"), std::string::npos) << c.name;
    }
    EXPECT_EQ(names, std::vector<std::string>{"1 app/quorvel.log"}) << c.name;
  }
}

TEST(SupportBundle, EntryLimitAndBudget) {
  TempDir dir;
  StubJournal journal(dir.path() / "bin", "", 1);
  const auto logs = dir.path() / "logs";
  for (int i = 0; i < 100; ++i) write_text(logs / fmt::format("f{:03}.log", i), "small");
  auto bundle = collect_support_logs(dir.path(), logs, {}).value();
  EXPECT_EQ(bundle.size(), 64u);
  EXPECT_EQ(bundle.front().name.substr(0, 2), "1 ");
  EXPECT_EQ(bundle.back().name.substr(0, 3), "64 ");

  // Quotes double in JSON: each 24,000-byte tail costs about 48 kB of the 1,900,000-byte budget,
  // which stops the walk after 39 entries.
  TempDir big;
  for (int i = 0; i < 90; ++i) write_text(big.path() / "logs" / fmt::format("b{:03}.log", i), std::string(30'000, '"'));
  auto limited = collect_support_logs(big.path(), big.path() / "logs", {}).value();
  EXPECT_EQ(limited.size(), 39u);
}

TEST(DiagnosticsShare, PrecheckBodyAndReply) {
  EXPECT_EQ(diagnostics_share_precheck(std::string("disk full"), false)->message,
            "The app couldn't open its library: disk full");
  EXPECT_EQ(diagnostics_share_precheck(std::nullopt, false)->code, DiagnosticsErrorCode::not_signed_in);
  EXPECT_FALSE(diagnostics_share_precheck(std::nullopt, true).has_value());

  const auto t = platform::parse_rfc3339("2026-03-04T05:06:07.1234567Z").value();
  const auto body = json::to_compact(DiagnosticsShareRequest{"acc", "0.2.12", "inst", {{"1 a", "x"}}, t}.to_value());
  EXPECT_EQ(body, R"({"accountId":"acc","appVersion":"0.2.12","arch":"x86_64","installId":"inst","logs":[{"name":"1 a","text":"x"}],"message":"Shared diagnostic logs","occurredAt":"2026-03-04T05:06:07.123456700Z","os":"linux"})");

  EXPECT_EQ(report_id_from_reply(json::parse(R"({"id":"r1","more":2})").value()).value(), "r1");
  EXPECT_EQ(report_id_from_reply(json::parse(R"({"id":""})").value()).value(), "");
  for (const char* bad : {R"({"id":17})", "{}", "[]", R"("r1")", R"({"reportId":"r1"})"}) {
    EXPECT_EQ(report_id_from_reply(json::parse(bad).value()).error().message,
              "The diagnostics service did not return a report ID.")
        << bad;
  }
}

TEST(DiagnosticsShare, SendsWithTheSessionThroughTheApiClient) {
  FakeApi api;
  platform::Runtime runtime(1, 1);
  auto config = net::ClientConfig::create(api.base_url(), "0.2.12", "stable", "install-1").value();
  auto http = net::build_api_http_client(config, runtime.transfer_executor()).value();
  net::ApiClient client(http, config, std::make_shared<net::FixedTokenSource>(std::string(testing::kToken)));
  api.reply("/v1/crash-reports/diagnostics", R"({"id":"rep-7"})");
  const std::string home = "/home/somebody";
  EnvOverride env{{"HOME", home}, {"USERPROFILE", std::nullopt}};
  const DiagnosticsShareRequest body{"acc", "0.2.12", "install-1",
                                     {{"1 app/x.log", redact_report_text(testing::planted_text(home))}}, platform::now()};
  auto id = platform::run_sync(runtime, send_diagnostics_share(client, body));
  EXPECT_EQ(id.value(), "rep-7");
  const auto seen = api.requests().at(0);
  EXPECT_EQ(seen.headers.find("Authorization")->second, "Bearer " + std::string(testing::kToken));
  testing::expect_no_secret(seen.body, home);

  api.queue("/v1/crash-reports/diagnostics", {500});
  auto failed = platform::run_sync(runtime, send_diagnostics_share(client, body));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, DiagnosticsErrorCode::internal);
  runtime.stop();
}

}  // namespace
}  // namespace qv::diagnostics
