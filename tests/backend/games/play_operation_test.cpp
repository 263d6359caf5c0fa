// Play over a real library and the real deploy engine, with the game port's fake standing in for
// the game: the refusals before the deploy, the telemetry of each phase reached and the claim on
// the automatic deploy.
#include "library_backend_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "qv/backend/games/play_work.hpp"
#include "qv/diagnostics/telemetry.hpp"

namespace qv::backend::test {
namespace {

class NullPoster final : public diagnostics::TelemetrySender {
 public:
  asio::awaitable<std::expected<void, std::string>> post_telemetry_batch(const diagnostics::TelemetryBatch&) override {
    co_return std::expected<void, std::string>{};
  }
};

class PlayOperation : public LibraryBackendTest {
 protected:
  void SetUp() override {
    LibraryBackendTest::SetUp();
    telemetry->set_enabled(true);
    WiredServices wired = library_wiring(library_ports());
    wired.telemetry = telemetry;
    rewire(std::move(wired));
    stage("a1/bb", "v-a", {{"data/a.rpf", "a"}});
    use_entries({entry("a1/bb", "v-a")});
  }

  // Each recorded event as "name outcome key=value ...", its text properties in key order.
  std::vector<std::string> recorded() {
    std::vector<std::string> out;
    for (const auto& event : telemetry->queued()) {
      std::string line = event.name;
      line += event.outcome == diagnostics::TelemetryOutcome::ok ? " ok" : " error";
      for (const auto& [key, value] : event.props) {
        if (const auto* text = std::get_if<std::string>(&value)) line += " " + key + "=" + *text;
      }
      out.push_back(line);
    }
    return out;
  }

  std::shared_ptr<diagnostics::Telemetry> telemetry =
      std::make_shared<diagnostics::Telemetry>(std::make_shared<NullPoster>(), "install-1", "1.0.0", "stable");
};

TEST_F(PlayOperation, AStartRecordsItsTwoPhasesAndAnswersTheRunningGame) {
  const struct {
    PlayMode mode;
    game::LaunchMode launched;
    bool file_deployed;
    std::vector<std::string> events;
  } cases[] = {
      {PlayMode::modded, game::LaunchMode::Modded, true,
       {"deploy ok mode=modded via=play", "launch ok mode=modded via=play"}},
      {PlayMode::clean, game::LaunchMode::Clean, false,
       {"restore ok mode=clean via=play", "launch ok mode=clean via=play"}},
  };
  for (const auto& c : cases) {
    telemetry->set_enabled(false);  // empties the queue
    telemetry->set_enabled(true);
    game->running.clear();
    auto state = run_play_blocking(backend, c.mode);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->install_id, "i1");
    EXPECT_TRUE(state->running);
    EXPECT_EQ(recorded(), c.events);
    ASSERT_FALSE(game->launches.empty());
    EXPECT_EQ(game->launches.back().mode, c.launched);
    EXPECT_EQ(std::filesystem::exists(in_game("Data/a.rpf")), c.file_deployed);
  }
}

TEST_F(PlayOperation, AModdedStartClaimsTheChangesMadeBeforeIt) {
  backend->auto_deploy().bump();
  backend->auto_deploy().mark_pending();
  ASSERT_TRUE(run_play_blocking(backend, PlayMode::modded));
  EXPECT_EQ(backend->auto_deploy().handled(), backend->auto_deploy().generation());
  EXPECT_FALSE(backend->auto_deploy().pending());
  EXPECT_EQ(backend->auto_deploy().in_flight(), 0u);
}

TEST_F(PlayOperation, AGameAlreadyRunningIsRefusedBeforeAnyPhaseAndClaimsNothing) {
  game->running.insert("i1");
  backend->auto_deploy().bump();
  backend->auto_deploy().mark_pending();
  for (const PlayMode mode : {PlayMode::modded, PlayMode::clean}) {
    auto state = run_play_blocking(backend, mode);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().code, ErrorCode::GameRunning);
    EXPECT_EQ(state.error().message, "GTA VI is running. Close the game first, then try again.");
  }
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(game->launches.empty());
  EXPECT_LT(backend->auto_deploy().handled(), backend->auto_deploy().generation());
  EXPECT_TRUE(backend->auto_deploy().pending());
}

TEST_F(PlayOperation, AFailedLaunchIsRecordedOnTheLaunchPhaseOnly) {
  game->launch_failure = core_types::CoreError::conflict("the launcher refused");
  auto state = run_play_blocking(backend, PlayMode::modded);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().code, ErrorCode::Conflict);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"deploy ok mode=modded via=play",
                                                  "launch error code=CONFLICT mode=modded via=play"}));
}

TEST_F(PlayOperation, OnlyAModdedStartNeedsTheSignIn) {
  sign_out();
  auto modded = run(backend->play(PlayMode::modded));
  ASSERT_FALSE(modded);
  EXPECT_EQ(modded.error().code, ErrorCode::NotSignedIn);
  EXPECT_TRUE(game->launches.empty());
  auto clean = run(backend->play(PlayMode::clean));
  ASSERT_TRUE(clean) << clean.error().message;
  EXPECT_EQ(game->launch_count(), 1u);
}

}  // namespace
}  // namespace qv::backend::test
