// The jobs that change the game folder, over a real library and the real deploy engine: the deploy
// and its hold on the automatic-deploy state, the undeploy, the automatic deploy job with its start
// signal and version gate, the revocation check before the deploy against a service on
// 127.0.0.1, the restore from the deploy journals without the library, and the links in the game
// folder and the staging root that all of them refuse.
#include "qv/backend/updates/revocation_checks.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../gsd/signing_fixture.hpp"
#include "../../support/loopback_server.hpp"
#include "deploy_job_fixture.hpp"
#include "qv/backend/deploy/deploy_jobs.hpp"
#include "qv/backend/tasks/background_start.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/deploy/storage.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"
#include "../../support/log_line.hpp"

namespace qv::backend {
namespace {
using namespace std::chrono_literals;

class DeployJobs : public jobtest::DeployJobTest {};

TEST_F(DeployJobs, WithoutTheLibraryEveryDeployWorkFailsWithTheCause) {
  auto failed = std::make_shared<RealBackend>(shell_core::StartupConfig{}, std::nullopt, LibraryFailure{"library.db: locked", true}, sink);
  const AppError cause{ErrorCode::Internal, "The app couldn't open its library: library.db: locked", std::nullopt};
  EXPECT_EQ(run_deploy_blocking(failed, ctx()).error(), cause);
  EXPECT_EQ(run_undeploy_blocking(failed, ctx()).error(), cause);
  EXPECT_EQ(run_auto_deploy_blocking(failed, ctx()).error(), cause);
  EXPECT_EQ(failed->auto_deploy().in_flight(), 0u);
}

TEST_F(DeployJobs, AManualDeployWithTheGameStoppedHoldsTheStateAndCoversEarlierChanges) {
  backend->auto_deploy().bump();
  backend->auto_deploy().mark_pending();
  std::vector<std::uint32_t> in_flight_seen;
  sink->on_progress = [&](const JobProgress&) { in_flight_seen.push_back(backend->auto_deploy().in_flight()); };
  ASSERT_TRUE(run_deploy_blocking(backend, ctx()));
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
  ASSERT_FALSE(in_flight_seen.empty());
  EXPECT_EQ(in_flight_seen.front(), 1u);
  EXPECT_EQ(backend->auto_deploy().in_flight(), 0u);
  EXPECT_EQ(backend->auto_deploy().handled(), 1u);
  EXPECT_FALSE(backend->auto_deploy().pending());

  // A failing deploy covers the changes all the same.
  backend->auto_deploy().bump();
  core_types::DeployIssue blocker;
  blocker.message = "Not enough free space.";
  wrapped->extra_preflight = {blocker};
  add_version("ada/more", "v2", {{"data/more.rpf", "more"}});
  use_entries({entry("ada/textures", "v1"), entry("ada/more", "v2")});
  auto result = run_deploy_blocking(backend, ctx());
  ASSERT_FALSE(result);
  EXPECT_EQ(backend->auto_deploy().handled(), 2u);
  EXPECT_EQ(backend->auto_deploy().in_flight(), 0u);
}

TEST_F(DeployJobs, AManualDeployWhileTheGameRunsLeavesTheChangesPending) {
  backend->auto_deploy().bump();
  backend->auto_deploy().mark_pending();
  game->running.insert("i1");
  auto result = run_deploy_blocking(backend, ctx());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::GameRunning);
  EXPECT_EQ(backend->auto_deploy().handled(), 0u);
  EXPECT_TRUE(backend->auto_deploy().pending());
}

TEST_F(DeployJobs, TheUndeployReportsLeftoversOfRemovedModsAfterTakingEverythingOut) {
  ASSERT_TRUE(run_deploy_blocking(backend, ctx()));
  wrapped->leftovers = {core_types::DeployTarget{core_types::TargetRoot::Game, "Data/old.rpf", "data/old.rpf"}};
  auto result = run_undeploy_blocking(backend, ctx(JobKind::restore));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::DeployFailed);
  EXPECT_EQ(result.error().message, "Deploy failed: The game folder still contains 1 file(s) of the removed mods (first: game:/Data/old.rpf).");
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base");
}

TEST_F(DeployJobs, TheAutomaticDeployJobWaitsForItsStartSignalAndReleasesItsHold) {
  for (bool fire : {true, false}) {
    std::remove(in_game("Data/tex.rpf").c_str());
    ASSERT_TRUE(core::DeployService(deploy_ports()).undeploy_all(game_install, {}, no_cancel));
    std::atomic<int> gate_asked{0};
    backend->set_app_version_gate([&]() -> std::expected<void, AppError> {
      ++gate_asked;
      return {};
    });
    std::optional<JobStartSignal> start(std::in_place);
    const std::string id = start_auto_deploy_job(backend, backend->auto_deploy().take(), start->receiver());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gate_asked, 0);  // nothing runs before the signal
    EXPECT_TRUE(sink->progress_of(id).empty());
    if (fire) start->fire();
    start.reset();  // dropped: fired or not, the job goes on
    const JobFinished finished = sink->wait_finished(id);
    EXPECT_TRUE(finished.ok) << (finished.error ? finished.error->message : "");
    EXPECT_EQ(gate_asked, 1);
    EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
    ASSERT_TRUE(jobtest::eventually([&] { return backend->auto_deploy().in_flight() == 0; }));
  }
}

TEST_F(DeployJobs, TheDeployOwedAtTheGamesExitBeginsOnceTheWatcherLetsGo) {
  auto owed = owed_deploy_of(backend);
  EXPECT_FALSE(owed->take_pending());
  backend->auto_deploy().mark_pending();
  EXPECT_TRUE(owed->take_pending());
  EXPECT_FALSE(owed->take_pending());
  EXPECT_FALSE(owed->app_version_unsupported());
  EXPECT_TRUE(owed->should_auto_deploy("i1"));
  OwedDeployStart started = owed->start();
  EXPECT_EQ(backend->auto_deploy().in_flight(), 1u);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(sink->finished().empty());  // the watcher still holds the start
  started.start_guard.reset();
  EXPECT_TRUE(sink->wait_finished(started.job_id).ok);
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
  ASSERT_TRUE(jobtest::eventually([&] { return backend->auto_deploy().in_flight() == 0; }));
}

TEST_F(DeployJobs, AnUnsupportedVersionStopsTheAutomaticDeployBeforeTheRevocationCheck) {
  backend->set_app_version_gate([] {
    return std::unexpected(AppError{ErrorCode::Conflict, "Quorvel VI 1.0.0 is no longer supported (the minimum is 2.0.0).", std::nullopt});
  });
  const std::string id = start_auto_deploy_job(backend, backend->auto_deploy().take(), nullptr);
  const JobFinished finished = sink->wait_finished(id);
  EXPECT_FALSE(finished.ok);
  EXPECT_EQ(finished.error->code, ErrorCode::Conflict);
  EXPECT_EQ(api->asked, 0);
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  ASSERT_TRUE(jobtest::eventually([&] { return backend->auto_deploy().in_flight() == 0; }));
}

TEST_F(DeployJobs, TheDeployJobChecksRevocationsFirstAndNeverFailsOnThem) {
  const std::string id = start_deploy_job(backend);
  EXPECT_TRUE(sink->wait_finished(id).ok);
  EXPECT_EQ(api->asked, 1);
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
}

// Offline, every deploy asks the service again, and the stored list still keeps the version it
// revokes out of the game on both.
TEST_F(DeployJobs, OfflineTheStoredListStillKeepsARevokedVersionOut) {
  core::StoredRevocations stored;
  stored.list.generated_at = "2025-03-07T10:00:00Z";
  stored.list.items = {{"", "v1", "ships malware", core::RevocationSeverity::Critical, "2025-03-02T00:00:00Z", {}}};
  stored.checked_at = clock->time - 7h;  // due: the check asks the service
  ASSERT_TRUE(core::save_stored_revocations(*repo, stored));
  for (int i = 0; i < 2; ++i) {
    const JobFinished finished = sink->wait_finished(start_deploy_job(backend));
    ASSERT_FALSE(finished.ok);
    ASSERT_TRUE(finished.error);
    EXPECT_NE(finished.error->message.find("was revoked by Quorvel (ships malware) and can't be deployed"),
              std::string::npos)
        << finished.error->message;
  }
  EXPECT_EQ(api->asked, 2);
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
}

// A deploy job's log holds the records its steps are known by, and no timing of its steps.
TEST_F(DeployJobs, TheDeployJobLogsNoTimesOfItsSteps) {
  platform::LogCapture log;
  const std::string id = start_deploy_job(backend);
  ASSERT_TRUE(sink->wait_finished(id).ok);
  for (const auto& record : log.records()) {
    EXPECT_NE(record.message, "step finished") << ::qv::testing::log_line(record);
    EXPECT_EQ(record.field("ms"), nullptr) << ::qv::testing::log_line(record);
  }
}

// --- The revocation check before the deploy, against a web service on 127.0.0.1 that answers the
// signed list when the test lets it: a list that comes within the check's limit keeps the versions
// it revokes out of this very deploy, also from a service nothing of this run has heard from yet; a
// list that comes past the limit does so from the next deploy on; a service that never answers
// holds the deploy up no longer than the limit.

class DeployBesideRevocationCheck : public jobtest::DeployJobTest {
 protected:
  void SetUp() override {
    DeployJobTest::SetUp();
    server.server.Get("/v1/revocations", [this](const httplib::Request&, httplib::Response& res) {
      ++asked;
      answer_when.wait();
      res.set_content(signed_list(), "application/json");
    });
    server.start();
    auto config = net::ClientConfig::create("http://127.0.0.1:" + std::to_string(server.port()), "1.0.0", "stable",
                                            "install-test", 10s);
    ASSERT_TRUE(config);
    auto http = net::build_api_http_client(*config, runtime.transfer_executor());
    ASSERT_TRUE(http);
    net::ApiClient client(*http, *config, std::make_shared<net::NoTokenProvider>());
    job_ports.api = std::make_shared<net::PlatformClient>(
        net::PlatformClient(client, platform::Url::parse("https://site.test/").value()).with_trust(keys.trust()));
    backend = make_backend(nullptr);
  }
  void TearDown() override {
    answer();  // a request still waiting is answered, so that the server and the runtime stop
    server.stop();
    DeployJobTest::TearDown();
  }

  // Lets the service answer every request, waiting or to come.
  void answer() {
    std::call_once(answered_once, [this] { answered.set_value(); });
  }
  // The list the service sends: the installed version "v1" revoked.
  std::string signed_list() const {
    return keys.revocation_list_body("2026-06-01T00:00:00Z",
                                     {{"", "v1", "ships malware", "critical", "2026-05-01T00:00:00Z", std::nullopt}});
  }
  bool v1_revoked_in_store() {
    auto stored = core::load_stored_revocations(*repo);
    return stored && *stored && !(*stored)->list.items.empty() && (*stored)->list.items.front().version_id == "v1";
  }
  // The check's switching off of the revoked version, which follows the storing of the list.
  bool v1_switched_off() {
    auto profiles = repo->list_profiles("i1");
    if (!profiles) return false;
    for (const auto& profile : *profiles) {
      for (const auto& e : profile.entries) {
        if (e.version_id == "v1" && e.enabled) return false;
      }
    }
    return true;
  }
  JobFinished deploy() { return sink->wait_finished(start_deploy_job(backend)); }

  gsd::testing::SigningFixture keys;
  qv::testing::LoopbackServer server;
  std::atomic<int> asked{0};
  std::promise<void> answered;
  std::shared_future<void> answer_when = answered.get_future().share();
  std::once_flag answered_once;
};

// The service answers at once: the deploy goes on only after the list is stored and the version
// it revokes is switched off.
TEST_F(DeployBesideRevocationCheck, AListTheCheckFetchesKeepsTheVersionItRevokesOutOfTheGame) {
  answer();
  const JobFinished finished = deploy();
  ASSERT_TRUE(v1_revoked_in_store());
  EXPECT_TRUE(v1_switched_off());
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  EXPECT_TRUE(finished.ok) << (finished.error ? finished.error->message : "");
  EXPECT_EQ(asked, 1);
}

// Nothing of this run has answered yet, and the list comes well within the check's limit: it
// still governs this very deploy.
TEST_F(DeployBesideRevocationCheck, ALateListWithinTheLimitGovernsThisDeploy) {
  std::thread late([this] {
    std::this_thread::sleep_for(400ms);
    answer();
  });
  const JobFinished finished = deploy();
  late.join();
  ASSERT_TRUE(v1_revoked_in_store());
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  EXPECT_TRUE(finished.ok) << (finished.error ? finished.error->message : "");
  EXPECT_EQ(asked, 1);
}

// The service answers only past the check's limit: that deploy goes on under the stored list
// (none), the late list is stored all the same, and the next deploy takes the version out.
TEST_F(DeployBesideRevocationCheck, AListPastTheLimitTakesTheVersionOutFromTheNextDeployOn) {
  platform::LogCapture log;
  const JobFinished first = deploy();
  EXPECT_TRUE(first.ok) << (first.error ? first.error->message : "");
  EXPECT_TRUE(log.has_message("revocation check timed out; using the stored list"));
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
  EXPECT_FALSE(v1_revoked_in_store());
  answer();
  ASSERT_TRUE(jobtest::eventually([this] { return v1_revoked_in_store() && v1_switched_off(); }));
  EXPECT_TRUE(deploy().ok);
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  EXPECT_EQ(asked, 1);
}

// A service that never answers: each deploy's check asks it and runs out of time, and the stored
// list still refuses the version it revokes.
TEST_F(DeployBesideRevocationCheck, WithASilentServiceTheStoredListStillRefusesARevokedVersion) {
  core::StoredRevocations stored;
  stored.list.generated_at = "2025-03-07T10:00:00Z";
  stored.list.items = {{"", "v1", "ships malware", core::RevocationSeverity::Critical, "2025-03-02T00:00:00Z", {}}};
  stored.checked_at = clock->time - 7h;  // due: the check asks the service
  ASSERT_TRUE(core::save_stored_revocations(*repo, stored));
  for (int i = 0; i < 3; ++i) {
    const JobFinished finished = deploy();
    ASSERT_FALSE(finished.ok);
    ASSERT_TRUE(finished.error);
    EXPECT_NE(finished.error->message.find("was revoked by Quorvel (ships malware) and can't be deployed"), std::string::npos)
        << finished.error->message;
  }
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  ASSERT_TRUE(jobtest::eventually([this] { return asked == 3; }));
}

// A list that comes past the check's limit, after a deploy wrote the version it revokes: the check's
// work runs to its end and switches the version off, but its result is dropped: nothing of it is
// logged and no automatic deploy is asked for.
TEST_F(DeployBesideRevocationCheck, AListPastTheLimitIsStoredButItsResultIsDropped) {
  core::StoredRevocations stored;
  stored.list.generated_at = "2026-01-01T00:00:00Z";
  stored.checked_at = clock->time;  // fresh: the deploy asks nothing
  ASSERT_TRUE(core::save_stored_revocations(*repo, stored));
  ASSERT_TRUE(deploy().ok);
  ASSERT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
  ASSERT_EQ(asked, 0);
  stored.checked_at = clock->time - 7h;
  ASSERT_TRUE(core::save_stored_revocations(*repo, stored));

  class Expired final : public platform::Sleeper {
   public:
    asio::awaitable<void> sleep(std::chrono::nanoseconds) override { co_return; }
  };
  const std::uint64_t changes = backend->auto_deploy().generation();
  platform::LogCapture log;
  platform::run_sync(runtime, check_revocations_before_play(backend, runtime, std::make_shared<Expired>()));
  EXPECT_TRUE(log.has_message("revocation check timed out; using the stored list"));
  answer();
  ASSERT_TRUE(jobtest::eventually([&] { return v1_switched_off(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(backend->auto_deploy().generation(), changes);
  EXPECT_FALSE(log.has_message("revocation list checked"));
  EXPECT_FALSE(log.has_message("revoked mod versions were disabled"));
  // The deployed file stays until the next deploy: the late list decides no deploy of its own.
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
}

// --- The restore from the journals, with a restore of the test's choice per folder.

core_types::RestoreReport left_in(std::string game, std::vector<std::string> files) {
  core_types::RestoreReport r;
  r.game_root = std::move(game);
  for (auto& f : files) r.files.emplace_back(std::move(f));
  return r;
}

TEST_F(DeployJobs, TheRestoreVisitsTheFoldersInOrderAndStopsAtTheFirstFailure) {
  using Answer = core_types::CoreResult<std::optional<core_types::RestoreReport>>;
  const struct {
    std::vector<Answer> answers;
    std::size_t visited;
    std::optional<std::string> error;
  } cases[] = {
      {{std::optional<core_types::RestoreReport>{}, std::optional<core_types::RestoreReport>{}}, 2, std::nullopt},
      {{std::optional(left_in("/g1", {"/g1/a", "/g1/b"})), std::optional<core_types::RestoreReport>{},
        std::optional(left_in("/g3", {"/g3/c", "/g3/d", "/g3/e"}))},
       3,
       "The game folder still contains 5 file(s) of removed mods (first: /g1/a)."},
      {{std::optional(left_in("/g1", {})), std::unexpected(core_types::CoreError::internal("journal unreadable")),
        std::optional<core_types::RestoreReport>{}},
       2,
       "journal unreadable"},
  };
  for (const auto& c : cases) {
    std::vector<std::filesystem::path> folders, visited;
    for (std::size_t i = 0; i < c.answers.size(); ++i) folders.push_back(fmt::format("/staging-{}", i + 1));
    auto job = std::make_shared<JobContext>(fmt::format("job_{}", c.answers.size() + c.visited), sink, JobKind::restore);
    auto result = run_restore_from_journals_blocking(
        folders, job, [&](const std::filesystem::path& folder, const JournalStepReport& report) -> Answer {
          visited.push_back(folder);
          report("removing", folder / "x");
          return c.answers[visited.size() - 1];
        });
    EXPECT_EQ(visited.size(), c.visited);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().message.find(*c.error), std::string::npos) << result.error().message;
    } else {
      EXPECT_TRUE(result);
      const auto progress = sink->progress_of(job->job_id());
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.front().message, "Restoring from /staging-1");
      EXPECT_EQ(progress[1].message, "removing /staging-1/x");
      EXPECT_EQ(progress.back().done, 2u);
      EXPECT_EQ(progress.back().total, 2u);
      EXPECT_EQ(progress.back().message, "");
    }
  }
}

TEST_F(DeployJobs, TheRestoreTakesTheModsOutWithTheDeployEngine) {
  ASSERT_TRUE(run_deploy_blocking(backend, ctx()));
  ASSERT_TRUE(std::filesystem::exists(in_game("Data/tex.rpf")));
  platform::LogCapture log;
  auto result = run_restore_from_journals_blocking({game_install.staging_root}, ctx(JobKind::restore));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base");
  bool logged = false;
  for (const auto& r : log.records()) {
    if (r.message == "restored vanilla from the journal") {
      logged = true;
      EXPECT_EQ(*r.field("left"), "0");
    }
  }
  EXPECT_TRUE(logged);
}

// Links in a game folder that someone else can write may lead into the player's home: the deploy
// job, the recovery at start, the undeploy of Restore vanilla and the restore from the journal
// folders refuse every file whose way passes one, name the link, and leave the home as it was.
constexpr std::string_view kMenuInstall = R"([{"from":"data/","to":"game:/Data/"},{"from":"mods/","to":"mods:/"}])";

class DeployLinks : public jobtest::DeployJobTest {
 protected:
  void SetUp() override {
    DeployJobTest::SetUp();
    core::test::write_file(autostart() / ".bashrc", "the player's own");
  }
  std::filesystem::path home() const { return dir.path() / "home"; }
  std::filesystem::path autostart() const { return home() / ".config/autostart"; }

  // Replaces the game's folder `rel` with a link to `to`, what it held moved there.
  void link_into_home(const std::string& rel, const std::filesystem::path& to) {
    const std::filesystem::path folder = in_game(rel);
    std::filesystem::create_directories(to);
    if (std::filesystem::exists(folder)) {
      for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::rename(e.path(), to / e.path().filename());
      std::filesystem::remove(folder);
    }
    std::filesystem::create_directory_symlink(to, folder);
  }
  // A version of `reference` with its files below "mods/" (to the mods root) and "data/".
  void add_menu_version(std::string_view reference, const std::string& id,
                        std::initializer_list<std::pair<std::string, std::string>> files) {
    add_version(reference, id, "1.0.0", files, core::test::package_manifest(reference, "1.0.0", "asset-pack", kMenuInstall));
  }
  // The autostart folder holds the player's file and nothing of the program's.
  void expect_home_untouched(const std::string& label) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(autostart())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{".bashrc"}) << label;
    EXPECT_EQ(core::test::read_file(autostart() / ".bashrc"), "the player's own") << label;
  }
};

::testing::AssertionResult names_link(const std::string& message, const std::filesystem::path& link) {
  if (message.find("target " + link.string() + " is outside the game's known roots") != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "does not name the link " << link << ": " << message;
}

TEST_F(DeployLinks, ADeployIntoLinkedFoldersWritesNothingThereAndNamesTheLink) {
  add_menu_version("ada/menu", "v2", {{"mods/menu.desktop", "[Desktop Entry]"}});
  use_entries({entry("ada/textures", "v1"), entry("ada/menu", "v2")});
  link_into_home("mods", autostart());
  link_into_home("Data", home() / "data");
  auto result = run_deploy_blocking(backend, ctx());
  ASSERT_FALSE(result);
  EXPECT_TRUE(names_link(result.error().message, in_game("Data")) || names_link(result.error().message, in_game("mods")))
      << result.error().message;
  expect_home_untouched("deploy");
  EXPECT_FALSE(std::filesystem::exists(home() / "data/tex.rpf"));
  EXPECT_EQ(core::test::read_file(home() / "data/base.rpf"), "original base");
}

// The recovery at start takes a planted pending journal as unusable: its one op would write through
// the linked folder.
TEST_F(DeployLinks, TheRecoveryAtStartDoesNotRollForwardThroughALink) {
  const std::filesystem::path source = game_install.staging_root / "staging/evil/evil.desktop";
  core::test::write_file(source, "[Desktop Entry]\nExec=evil");
  deploy::PendingDeploy pending;
  pending.deploy_id = "20261217T071500123Z-0a1b2c3d";
  pending.install_id = game_install.id;
  pending.started_at = "2026-12-17T07:15:00.123+00:00";
  deploy::Journal previous;
  previous.install_id = game_install.id;
  previous.game_root = game_install.root;
  previous.updated_at = pending.started_at;
  pending.previous = std::move(previous);
  deploy::DesiredFile file;
  file.root = "mods";
  file.rel = "evil.desktop";
  file.source = source;
  file.size = std::filesystem::file_size(source);
  file.mod_ref = "ada/menu";
  file.version_id = "evil";
  file.method = deploy::DeployMethod::Copy;
  deploy::DeployOp op;
  op.key = deploy::target_key("mods", "evil.desktop");
  op.target = deploy::Path(in_game("mods/evil.desktop"));
  op.new_file = std::move(file);
  op.target_free = true;
  pending.ops.push_back(std::move(op));
  ASSERT_TRUE(deploy::write_pending_deploy(*deploy::linux_fs(), game_install.staging_root / "journal", pending));
  link_into_home("mods", autostart());

  // The start's checks over the library and the real engine, with a data folder of their own.
  shell_core::StartupConfig config;
  config.data_dir = dir.path() / "data";
  config.logs_dir = config.data_dir / "logs";
  std::filesystem::create_directories(config.data_dir);
  WiredServices wired;
  wired.ports = job_ports;
  wired.deploy = std::make_shared<core::DeployService>(job_ports);
  const RealBackend started(config, std::nullopt, std::move(wired), sink);
  platform::LogCapture log;
  run_startup_checks_blocking(started);
  expect_home_untouched("recovery at start");
  bool refused = false;
  for (const auto& r : log.records())
    if (r.message.starts_with("deploy recovery failed: ")) refused = names_link(r.message, in_game("mods"));
  EXPECT_TRUE(refused);
  EXPECT_TRUE(std::filesystem::exists(game_install.staging_root / "journal/pending.json"));
}

// After a deploy, `<game>/mods` becomes a link into the home. Taking the mods out again must
// neither remove the player's file that has the deployed file's size and digest, nor put the
// game's original back there: Restore vanilla through the library and through the journal
// folders alike refuses, naming the link, and the original stays in the backups.
class RestoreThroughLinks : public DeployLinks {
 protected:
  void SetUp() override {
    DeployLinks::SetUp();
    core::test::write_file(in_game("mods/b.desktop"), "the game's own");
    add_menu_version("ada/menu", "v2", {{"mods/.bashrc", "the player's own"}, {"mods/b.desktop", "the mod's"}});
    use_entries({entry("ada/menu", "v2")});
    auto deployed = run_deploy_blocking(backend, ctx());
    ASSERT_TRUE(deployed) << deployed.error().message;
    ASSERT_EQ(core::test::read_file(in_game("mods/b.desktop")), "the mod's");
    std::filesystem::remove(in_game("mods/.bashrc"));
    std::filesystem::remove(in_game("mods/b.desktop"));
    link_into_home("mods", autostart());
  }
  void expect_refused(const JobResult& result) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(names_link(result.error().message, in_game("mods")));
    expect_home_untouched("restore");
    bool backed_up = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(game_install.staging_root / "backups"))
      if (e.path().filename() == "b.desktop") backed_up = core::test::read_file(e.path()) == "the game's own";
    EXPECT_TRUE(backed_up);
  }
};

TEST_F(RestoreThroughLinks, TheUndeployRefusesTheLink) { expect_refused(run_undeploy_blocking(backend, ctx(JobKind::restore))); }

TEST_F(RestoreThroughLinks, TheRestoreFromTheJournalFoldersRefusesTheLink) {
  expect_refused(run_restore_from_journals_blocking({game_install.staging_root}, ctx(JobKind::restore)));
}

// A link inside the staging root leads the deploy nowhere either: a staged version folder that is a
// link is refused, naming it, and nothing it holds reaches the game folder.
TEST_F(DeployLinks, AStagedFolderThatIsALinkIsRefused) {
  const std::filesystem::path staged = staged_at.at("v1");
  const std::filesystem::path elsewhere = home() / "staged";
  std::filesystem::create_directories(elsewhere.parent_path());
  std::filesystem::rename(staged, elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, staged);
  auto result = run_deploy_blocking(backend, ctx());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("target " + staged.string() + " is outside the game's known roots"), std::string::npos)
      << result.error().message;
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
}

}  // namespace
}  // namespace qv::backend
