#include "test_env.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "fake_api.hpp"
#include "qv/diagnostics/game_crash_report.hpp"
#include "qv/diagnostics/game_crash_upload.hpp"
#include "qv/diagnostics/redaction.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "store/repo_fixture.hpp"

namespace qv::diagnostics {
namespace {

using namespace game_crash;
using testing::FakeApi;
using testing::TempDir;

platform::TimePoint at(std::string_view text) { return platform::parse_rfc3339(text).value(); }

SessionSnapshot snapshot(std::optional<Consent> consent = std::nullopt) {
  SessionSnapshot s;
  s.game.loader = "maker1/loader";
  s.game.loader_version = "1.2.0";
  s.game.mode = Mode::modded;
  s.game.mods = {Mod{"maker1/fast-cars", "1.0.0", std::nullopt, std::nullopt},
                 Mod{"maker1/zeta", "2.0.0", "Zeta", std::nullopt}};
  s.consent = std::move(consent);
  return s;
}

TEST(GameCrashReport, SessionEndRules) {
  const auto now = at("2026-12-15T18:31:12.026789100Z");
  SessionSnapshot direct;
  direct.game.mode = Mode::clean;
  SessionEnd end;
  end.exit_code = 0xC0000005u;
  end.ran = std::chrono::milliseconds(61'234);
  auto crash = finish_game_session(direct, end, "0.2.12", now).value();
  EXPECT_EQ(crash.game.reason, "exception");
  EXPECT_TRUE(crash.game.logs.empty());
  EXPECT_EQ(crash.message, "direct exited with 0xc0000005");
  EXPECT_EQ(crash.game.duration_ms, 61'234u);
  EXPECT_EQ(crash.id.size(), 36u);
  EXPECT_TRUE(game_crash_file_name(crash).starts_with("20261215T183112026Z-"));
  const std::string json = game_crash_report_json(crash);
  EXPECT_NE(json.find("\"occurredAt\":\"2026-12-15T18:31:12.026789100Z\""), std::string::npos);
  EXPECT_EQ(json.find("loaderVersion"), std::string::npos);
  EXPECT_NE(json.find("\"mods\":[]"), std::string::npos);
  EXPECT_NE(json.find("\"consent\":null}"), std::string::npos);
  EXPECT_EQ(read_game_crash_report(json).value(), crash);

  for (std::uint32_t code : {0xC000013Au, 0u}) {
    end.exit_code = code;
    EXPECT_FALSE(finish_game_session(direct, end, "0.2.12", now).has_value()) << code;
  }
  end.exit_code = kStartupRejected;
  EXPECT_EQ(finish_game_session(direct, end, "0.2.12", now)->game.reason, "startupRejected");

  // Exit 0 with runtime text: a session report without consent; loaded marks from the raw log.
  const Consent mine{"acc-1", "default"};
  end.exit_code = 0;
  end.raw_logs = {{"runtime", "[12:00:01] Loaded plugin: maker1/fast-cars/FastCars.dll\r\n[12:00:02] Loaded plugin: maker1\n"}};
  end.excerpts = {{"runtime", "Loaded plugin: ..."}};
  end.consent_now = mine;
  auto session = finish_game_session(snapshot(mine), end, "0.2.12", now).value();
  EXPECT_FALSE(session.consent.has_value());
  EXPECT_EQ(session.message, "maker1/loader exited with 0x00000000");
  ASSERT_EQ(session.game.mods.size(), 2u);
  EXPECT_EQ(session.game.mods[0].id, "maker1/fast-cars");
  EXPECT_EQ(session.game.mods[0].loaded, std::optional<bool>(true));
  EXPECT_EQ(session.game.mods[1].name, std::optional<std::string>("Zeta"));
  EXPECT_FALSE(session.game.mods[1].loaded.has_value());

  // A crash keeps its consent only while the same account and revision hold at the exit.
  end.exit_code = 0xC0000005u;
  EXPECT_EQ(finish_game_session(snapshot(mine), end, "0.2.12", now)->consent, mine);
  end.consent_now = Consent{"acc-1", "5b0c…"};
  EXPECT_FALSE(finish_game_session(snapshot(mine), end, "0.2.12", now)->consent.has_value());
  end.consent_now.reset();
  EXPECT_FALSE(finish_game_session(snapshot(mine), end, "0.2.12", now)->consent.has_value());
}

TEST(GameCrashReport, ReadingAndStoring) {
  TempDir dir;
  SessionEnd end;
  end.exit_code = 0xC0000005u;
  end.excerpts = {{"runtime", "x"}};
  end.consent_now = Consent{"acc-1", "default"};
  auto report = finish_game_session(snapshot(end.consent_now), end, "0.2.12", at("2026-12-15T18:31:12Z")).value();
  auto stored = store_game_session_report(dir.path() / "logs", report).value();
  EXPECT_TRUE(stored.wake_upload);
  EXPECT_EQ(stored.path.parent_path().filename(), "game-crashes");
  EXPECT_EQ(read_game_crash_report(testing::read_text(stored.path)).value(), report);
  for (const auto& entry : std::filesystem::directory_iterator(stored.path.parent_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp"));
  }
  std::string text = game_crash_report_json(report);
  EXPECT_TRUE(read_game_crash_report(text.substr(0, text.size() - 15) + "}").has_value() == false);
  auto modded = text;
  modded.replace(modded.find("\"modded\""), 8, "\"Modded\"");
  EXPECT_FALSE(read_game_crash_report(modded).has_value());
  auto extra = text;
  extra.insert(1, "\"extra\":{\"a\":1},");
  EXPECT_TRUE(read_game_crash_report(extra).has_value());
  auto no_consent = text.substr(0, text.find(",\"consent\"")) + "}";
  EXPECT_FALSE(read_game_crash_report(no_consent)->consent.has_value());
}

TEST(GameCrashReport, UploadBodyShrinksLogsBeforeMods) {
  Report r;
  r.id = "id";
  r.occurred_at = at("2026-01-02T03:04:05.120Z");
  r.message = "m";
  r.game.logs = {{"bootstrap", std::string(40000, 'a')}, {"runtime", std::string(40000, 'b')}};
  for (int i = 0; i < 900; ++i) {
    r.game.mods.push_back(Mod{"maker/mod-" + std::to_string(1000 + i), std::string(60, 'v'), std::nullopt, std::nullopt});
  }
  auto body = game_crash_upload_body(r, "acc", "inst").value();
  EXPECT_LE(body.size(), 65536u);
  auto v = json::parse(body).value();
  EXPECT_EQ(body.find("{\"accountId\":\"acc\",\"appVersion\""), 0u);
  const auto& game = *v.find("game");
  for (const auto& log : *game.find("logs")->as_array()) EXPECT_TRUE(log.find("text")->as_string()->empty());
  EXPECT_EQ(*(*game.find("mods")->as_array())[0].find("id")->as_string(), "maker/mod-1000");
  EXPECT_EQ(v.find("id"), nullptr);
  EXPECT_EQ(v.find("consent"), nullptr);
  EXPECT_EQ(*v.find("occurredAt")->as_string(), "2026-01-02T03:04:05.120Z");
}

TEST(GameCrashRetention, KeepsThirtyNewestOfTheLastThirtyDays) {
  TempDir dir;
  const auto now = at("2026-12-15T12:00:00Z");  // cut-off day 2026-11-15
  for (const char* name : {"20261114T235959999Z-a.json", "20261115T000000000Z-b.json", "a.json", "x.JSON", "readme.txt"}) {
    testing::write_text(dir.path() / name, "{}");
  }
  auto kept = prune_game_crash_days(dir.path(), now);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "20261114T235959999Z-a.json"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "x.JSON"));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].filename(), "20261115T000000000Z-b.json");
  EXPECT_EQ(kept[1].filename(), "a.json");
  for (int i = 10; i < 45; ++i) testing::write_text(dir.path() / fmt::format("202612{:02}T000000000Z-x.json", i % 28 + 1), "{}");
  for (int i = 0; i < 35; ++i) testing::write_text(dir.path() / fmt::format("20261201T0000{:02}000Z-y.json", i), "{}");
  kept = prune_game_crash_days(dir.path(), now);
  EXPECT_EQ(kept.size(), 30u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.json"));  // its name sorts above every date
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "20261201T000000000Z-y.json"));
}

// The game's reports are read back, sent and pruned from their folder: one that another user could
// change is neither listed nor pruned, a new report is not stored there, and the warning or the
// failure says which folder and what to do.
TEST(GameCrashRetention, AFolderOthersCouldChangeIsNeitherReadNorPrunedNorWritten) {
  TempDir dir;
  const auto logs = dir.path() / "logs";
  const auto folder = logs / "game-crashes";
  testing::write_text(folder / "20200101T000000000Z-old.json", "{}");
  ::chmod(folder.c_str(), 0777);
  const std::string sentence = fmt::format(
      "The crash reports folder {0} can't be used safely: other users can write to {0}, and so change which reports "
      "the app sends and deletes there. Move the data folder to a folder of your own, or take their write access to "
      "{0} away (chmod go-w).",
      folder.string());
  platform::LogCapture log;
  EXPECT_TRUE(prune_game_crash_days(folder, at("2026-12-15T12:00:00Z")).empty());
  EXPECT_TRUE(std::filesystem::exists(folder / "20200101T000000000Z-old.json"));
  const auto records = log.records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
    return r.message == "not reading the game crash reports" && r.field("error") && *r.field("error") == sentence;
  }));
  SessionEnd end;
  end.exit_code = 0xC0000005u;
  end.excerpts = {{"runtime", "x"}};
  auto report = finish_game_session(snapshot(), end, "0.2.12", at("2026-12-15T18:31:12Z")).value();
  auto stored = store_game_session_report(logs, report);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message, sentence);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);
  ::chmod(folder.c_str(), 0700);
  EXPECT_TRUE(store_game_session_report(logs, report));
  EXPECT_FALSE(std::filesystem::exists(folder / "20200101T000000000Z-old.json"));
}

class StubSession final : public GameCrashSession {
 public:
  std::optional<std::string> user = "acc-1";
  std::optional<std::string> token = std::string(testing::kToken);
  int refreshes = 0;
  std::optional<std::string> current_user_id() override { return user; }
  asio::awaitable<std::optional<std::string>> access_token() override { co_return token; }
  asio::awaitable<void> refresh_session() override {
    ++refreshes;
    co_return;
  }
};

class GameCrashUploadTest : public store::test::RepoTest {
 protected:
  std::filesystem::path folder() { return dir.path() / "logs" / "game-crashes"; }
  std::filesystem::path add(std::optional<Consent> consent, int minute, std::string log = "x") {
    SessionEnd end;
    end.exit_code = 0xC0000005u;
    end.excerpts = {{"runtime", std::move(log)}};
    end.consent_now = consent;
    auto now = platform::now() - std::chrono::hours(1) + std::chrono::minutes(minute);
    auto r = finish_game_session(snapshot(consent), end, "0.2.12", now).value();
    return store_game_session_report(dir.path() / "logs", r).value().path;
  }
  GameCrashUploadTarget target() { return {api.http(), api.base_url(), "install-1"}; }
  // One pass, run as the upload task runs it: a task of the runtime.
  std::expected<void, std::string> pass() {
    return platform::run_sync(runtime, upload_game_crash_report(folder(), *repo, target(), session));
  }
  FakeApi api;
  StubSession session;
  platform::Runtime runtime{1, 1};
};

TEST_F(GameCrashUploadTest, SendsMatchingConsentOnlyAndSettlesReports) {
  add(Consent{"acc-1", "default"}, 1);
  add(Consent{"acc-1", "0f6e6c1a-aaaa-4bbb-8ccc-123456789abc"}, 2);
  add(Consent{"acc-2", "default"}, 3);
  add(std::nullopt, 4);
  ASSERT_TRUE(pass().has_value());
  ASSERT_EQ(api.count("/v1/crash-reports/game"), 1u);
  const auto request = api.requests()[0];
  EXPECT_EQ(request.headers.find("Authorization")->second, "Bearer " + std::string(testing::kToken));
  EXPECT_EQ(request.headers.find("Idempotency-Key")->second.size(), 36u);
  EXPECT_EQ(request.headers.find("x-install-id")->second, "install-1");
  // Settled: a second pass sends nothing.
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(api.count("/v1/crash-reports/game"), 1u);

  // Switched off (null), then on again with a new revision: the earlier reports never match.
  ASSERT_TRUE(repo->put_setting("app.gameCrashReports.acc-1", json::JsonValue(nullptr)));
  add(Consent{"acc-1", "default"}, 5);
  ASSERT_TRUE(pass().has_value());
  ASSERT_TRUE(repo->put_setting("app.gameCrashReports.acc-1", json::JsonValue("0f6e6c1a-aaaa-4bbb-8ccc-123456789abc")));
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(api.count("/v1/crash-reports/game"), 2u);
}

TEST_F(GameCrashUploadTest, NobodySignedInAndStatuses) {
  add(Consent{"acc-1", "default"}, 1);
  add(Consent{"acc-1", "default"}, 2);
  session.user.reset();
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(api.count("/v1/crash-reports/game"), 0u);
  session.user = "acc-1";

  api.queue("/v1/crash-reports/game", {401});
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(session.refreshes, 1);
  api.queue("/v1/crash-reports/game", {503});
  ASSERT_TRUE(pass().has_value());
  api.queue("/v1/crash-reports/game", {418});
  auto failed = pass();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "game crash report not accepted (HTTP 418)");
  const auto seen = api.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].headers.find("Idempotency-Key")->second, seen[2].headers.find("Idempotency-Key")->second);
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(api.count("/v1/crash-reports/game"), 5u);
  session.token.reset();
  add(Consent{"acc-1", "default"}, 3);
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(api.count("/v1/crash-reports/game"), 5u);
}

TEST_F(GameCrashUploadTest, TenResponsesAPassAndPlantedSecretsNeverLeave) {
  const std::string home = (dir.path() / "home").string();
  testing::EnvOverride env{{"HOME", home}, {"USERPROFILE", std::nullopt}};
  for (int i = 0; i < 11; ++i) add(Consent{"acc-1", "default"}, i, redact_report_text(testing::planted_text(home)));
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(api.count("/v1/crash-reports/game"), 10u);
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(api.count("/v1/crash-reports/game"), 11u);
  for (const auto& r : api.requests()) testing::expect_no_secret(r.body, home);
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    testing::expect_no_secret(testing::read_text(entry.path()), home);
  }
}

// Only the first 256 KiB of a report file are read, and white space may stand around the document:
// a report whose text begins past that mark never parses, is never sent and stays as it was.
TEST_F(GameCrashUploadTest, OnlyTheFirst256KiBOfAReportAreRead) {
  const auto padded = add(Consent{"acc-1", "default"}, 1);
  const auto long_text = add(Consent{"acc-1", "default"}, 2);
  const std::string padded_text = " \t\r\n" + testing::read_text(padded) + "\n\n ";
  testing::write_text(padded, padded_text);
  const std::string far_text = std::string(300'000, ' ') + testing::read_text(long_text);
  testing::write_text(long_text, far_text);
  ASSERT_TRUE(pass().has_value());
  ASSERT_EQ(api.count("/v1/crash-reports/game"), 1u);
  EXPECT_NE(testing::read_text(padded), padded_text);  // sent, its consent cleared
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(api.count("/v1/crash-reports/game"), 1u);
  EXPECT_EQ(testing::read_text(long_text), far_text);
}


}  // namespace
}  // namespace qv::diagnostics
