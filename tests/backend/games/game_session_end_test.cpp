// The end of a launched game over a real backend: which sessions leave a report and where, the
// loaded plugins read from the runtime log, the cleaned log excerpts, and the consent that holds
// only for the account signed in at launch.
#include "qv/diagnostics/wake_signal.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qv/backend/games/game_session_end.hpp"
#include "session_task_fixture.hpp"

namespace qv::backend {
namespace {
namespace gc = diagnostics::game_crash;
namespace fs = std::filesystem;

class GameSessionEnd : public session_test::SessionTaskFixture {
 protected:
  void SetUp() override { start(); }

  GameLaunchContext launch(std::optional<GameCrashConsent> consent = std::nullopt) {
    GameLaunchContext context;
    context.game.loader = "qv-loader";
    context.game.mods = {gc::Mod{"owner/slug", "1.0.0", "Slug", std::nullopt},
                         gc::Mod{"other/mod", "2.0.0", std::nullopt, false}};
    context.game_folder = "/games/GTA VI";
    context.loader_folder = fs::path("/games/GTA VI/loader");
    context.consent = std::move(consent);
    context.backend = backend;
    return context;
  }
  static game::RunReport ended(std::uint32_t code, std::vector<game::RunOutput> logs = {}) {
    game::RunReport report;
    report.exit_code = code;
    report.elapsed = std::chrono::seconds(90) + std::chrono::nanoseconds(1'500'000);
    report.outputs = std::move(logs);
    return report;
  }
  std::vector<gc::Report> reports(const std::string& folder) {
    std::vector<gc::Report> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(config().logs_dir / folder, ec)) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      auto report = gc::read_game_crash_report(text.str());
      EXPECT_TRUE(report) << entry.path();
      if (report) out.push_back(*report);
    }
    return out;
  }
};

TEST_F(GameSessionEnd, CrashesAndLoggedSessionsLeaveReportsInTheirFolders) {
  const std::vector<game::RunOutput> logs = {{"runtime", "started\n"}};
  const struct {
    std::uint32_t code;
    bool with_logs;
    const char* folder;  // nullptr: nothing written
    const char* reason;
  } cases[] = {
      {0xC0000005u, false, "game-crashes", "exception"},
      {0xE0060001u, false, "game-crashes", "startupRejected"},
      {0xC000013Au, false, nullptr, nullptr},
      {0xC000013Au, true, "game-sessions", "exception"},
      {0u, false, nullptr, nullptr},
      {0u, true, "game-sessions", "exception"},
  };
  for (const auto& c : cases) {
    fs::remove_all(config().logs_dir / "game-crashes");
    fs::remove_all(config().logs_dir / "game-sessions");
    finish_game_session(launch(), ended(c.code, c.with_logs ? logs : std::vector<game::RunOutput>{}));
    const auto crashes = reports("game-crashes");
    const auto sessions = reports("game-sessions");
    if (c.folder == nullptr) {
      EXPECT_TRUE(crashes.empty() && sessions.empty()) << std::hex << c.code;
      continue;
    }
    const auto& written = std::string(c.folder) == "game-crashes" ? crashes : sessions;
    EXPECT_EQ(crashes.size() + sessions.size(), 1u) << std::hex << c.code;
    ASSERT_EQ(written.size(), 1u) << std::hex << c.code;
    EXPECT_EQ(written[0].game.reason, c.reason);
    EXPECT_EQ(written[0].game.exit_code, c.code);
    EXPECT_EQ(written[0].game.duration_ms, 90'001u);
    EXPECT_EQ(written[0].message, fmt::format("qv-loader exited with 0x{:08x}", c.code));
    EXPECT_FALSE(written[0].consent);
  }
  EXPECT_FALSE(backend->game_crash_upload_signal()->pending());  // no consent was captured
}

TEST_F(GameSessionEnd, TheRuntimeLogMarksLoadedModsAndExcerptsAreCleaned) {
  finish_game_session(
      launch(), ended(0xC0000005u,
                      {{"runtime", "[12:00:01] Loaded plugin: owner/slug/plugin.asi\r\n"
                                   "[12:00:02] Loaded plugin: plugin.asi\n"
                                   "[12:00:03] reading /games/gta vi/LOADER/cfg.ini as ada@example.com\n"},
                       {"bootstrap", "C:/Games/unrelated\n"}}));
  const auto crashes = reports("game-crashes");
  ASSERT_EQ(crashes.size(), 1u);
  const gc::Game& game = crashes[0].game;
  ASSERT_EQ(game.mods.size(), 2u);
  EXPECT_EQ(game.mods[0].loaded, true);
  EXPECT_EQ(game.mods[1].loaded, false);  // as the launch gave it
  ASSERT_EQ(game.logs.size(), 2u);
  EXPECT_EQ(game.logs[0].source, "runtime");
  EXPECT_NE(game.logs[0].text.find("reading <loader>/cfg.ini"), std::string::npos) << game.logs[0].text;
  EXPECT_EQ(game.logs[0].text.find("ada@example.com"), std::string::npos) << game.logs[0].text;
  EXPECT_EQ(game.logs[1].source, "bootstrap");
}

TEST_F(GameSessionEnd, TheGamesOwnOutputStaysOutOfReports) {
  // Under Wine nearly every run writes to standard error; that alone leaves no file.
  finish_game_session(launch(), ended(0u, {{"stdout", "fps 60\n"}, {"stderr", "fixme:heap:RtlSetHeapInformation\n"}}));
  EXPECT_TRUE(reports("game-sessions").empty());
  EXPECT_TRUE(reports("game-crashes").empty());

  finish_game_session(launch(), ended(0xC0000005u, {{"stdout", "fps 60\n"},
                                                    {"stderr", "err:seh:crashed at C:/Users/ada\n"},
                                                    {"bootstrap", "hooked\n"},
                                                    {"runtime", "started\n"}}));
  const auto crashes = reports("game-crashes");
  ASSERT_EQ(crashes.size(), 1u);
  ASSERT_EQ(crashes[0].game.logs.size(), 2u);
  EXPECT_EQ(crashes[0].game.logs[0].source, "bootstrap");
  EXPECT_EQ(crashes[0].game.logs[1].source, "runtime");
}

TEST_F(GameSessionEnd, TheConsentHoldsOnlyForTheAccountSignedInAtLaunch) {
  sign_in("user_a");
  const GameCrashConsent consent_a{"user_a", "default"};
  ASSERT_EQ(backend->game_crash_consent(), consent_a);

  finish_game_session(launch(consent_a), ended(0xC0000005u));
  auto crashes = reports("game-crashes");
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(crashes[0].consent, (gc::Consent{"user_a", "default"}));
  EXPECT_TRUE(backend->game_crash_upload_signal()->wait_for(std::chrono::milliseconds(0)));  // the upload is woken

  // A normal end keeps no consent even when it holds.
  finish_game_session(launch(consent_a), ended(0u, {{"runtime", "bye\n"}}));
  ASSERT_EQ(reports("game-sessions").size(), 1u);
  EXPECT_FALSE(reports("game-sessions")[0].consent);
  EXPECT_FALSE(backend->game_crash_upload_signal()->pending());

  // Another account at the exit, or another choice of the same account: no consent, no wake-up.
  fs::remove_all(config().logs_dir / "game-crashes");
  sign_in("user_b");
  finish_game_session(launch(consent_a), ended(0xC0000005u));
  ASSERT_NO_FATAL_FAILURE(sign_in("user_a"));
  finish_game_session(launch(GameCrashConsent{"user_a", "3f1e"}), ended(0xC0000005u));
  crashes = reports("game-crashes");
  ASSERT_EQ(crashes.size(), 2u);
  EXPECT_FALSE(crashes[0].consent);
  EXPECT_FALSE(crashes[1].consent);
  EXPECT_FALSE(backend->game_crash_upload_signal()->pending());
}

TEST_F(GameSessionEnd, AReportThatCannotBeSavedIsLoggedAndWakesNothing) {
  sign_in("user_a");
  fs::create_directories(config().logs_dir);
  std::ofstream(config().logs_dir / "game-crashes") << "a file where the folder belongs";
  platform::LogCapture log;
  finish_game_session(launch(GameCrashConsent{"user_a", "default"}), ended(0xC0000005u));
  EXPECT_TRUE(log.contains("could not save game crash report: "));
  EXPECT_FALSE(backend->game_crash_upload_signal()->pending());
}

}  // namespace
}  // namespace qv::backend
