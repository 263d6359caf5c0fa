// The deploy and play commands through the dispatcher with JSON arguments, over a real backend on a
// real library.db, a game folder and staging root in a temp folder, the real deploy engine (with
// findings a test can add), a game port that records its starts, and real telemetry; answers and
// events compared as the page receives them.
#include "wrapped_deploy_port.hpp"

#include "qv/commands/library/deploy_commands.hpp"

#include <gtest/gtest.h>

#include "fake_desktop_shell.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "../../deploy/world.hpp"
#include "../../gsd/signing_fixture.hpp"
#include "../../support/loopback_server.hpp"
#include "../../support/stub_platform_api.hpp"
#include "command_reply_texts.hpp"
#include "deploy_fixture.hpp"
#include "dispatch_call.hpp"
#include "job_fixture.hpp"
#include "qv/backend/deploy/deploy_journal_folders.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/backend/tasks/background_start.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/desktop/tray_actions.hpp"
#include "qv/commands/program/app_update_gate.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/games/launch_methods.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/http/http_client.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "signed_in_user.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;

class QuietPoster final : public diagnostics::TelemetrySender {
 public:
  asio::awaitable<std::expected<void, std::string>> post_telemetry_batch(const diagnostics::TelemetryBatch&) override {
    co_return std::expected<void, std::string>{};
  }
};

// The page's events, as JSON text, from any thread.
class PageEvents final : public EventSink {
 public:
  void emit(std::string_view event, json::JsonValue payload) override {
    std::string text;
    json::write_compact(payload, text);
    {
      std::lock_guard lock(mutex);
      events.emplace_back(std::string(event), std::move(text));
    }
    changed.notify_all();
  }
  std::vector<std::string> of(std::string_view name) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& [event, text] : events) {
      if (event == name) out.push_back(text);
    }
    return out;
  }
  // The "job://finished" payload of the job, waited for.
  std::string finished(const std::string& job_id) {
    std::unique_lock lock(mutex);
    std::string found;
    changed.wait_for(lock, 20s, [&] {
      for (const auto& [event, text] : events) {
        if (event == "job://finished" && text.find("\"" + job_id + "\"") != std::string::npos) found = text;
      }
      return !found.empty();
    });
    return found.empty() ? "<job " + job_id + " did not finish>" : found;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> events;
};

using reply::failure;

std::string answer(std::string_view value) { return reply::ok(value); }

constexpr std::string_view kNoInstall = "The game could not be found: no game install was added yet";
constexpr std::string_view kGameRunning = "GTA VI is running. Close the game first, then try again.";
constexpr std::string_view kUnsupported =
    "Quorvel VI 1.0.0 is no longer supported (the minimum is 2.0.0). Update the app to install, update or deploy "
    "mods. Restore vanilla still works.";

class DeployCommands : public core::test::DeployTest {
 protected:
  void SetUp() override {
    DeployTest::SetUp();
    reset_update_gate_cache();
    data_dir = dir.path() / "data";
    std::filesystem::create_directories(data_dir);
    config.data_dir = data_dir;
    config.app_version = "1.0.0";

    core::CorePorts p = deploy_ports();
    wrapped = std::make_shared<backend::jobtest::WrappedDeployPort>(engine);
    p.deploy = wrapped;
    p.secrets = std::make_shared<core_types::MemorySecretStore>();
    p.api = std::make_shared<qv::testing::StubPlatformApi>();
    p.events = std::make_shared<backend::UiEventHub>(backend_event_sink(page));
    ports_in_use = p;
    auth = std::make_shared<core::AuthService>(p);
    telemetry->set_enabled(true);
    wire(p);
    sign_in();
    use(backend);
  }
  // The backend over the ports `p`.
  void wire(const core::CorePorts& p) {
    backend::WiredServices wired;
    wired.install_id = "app-install";
    wired.ports = p;
    wired.auth = auth;
    wired.deploy = std::make_shared<core::DeployService>(p);
    wired.telemetry = telemetry;
    backend = std::make_shared<backend::RealBackend>(shell_core::clone_startup_config(config), std::nullopt, std::move(wired),
                                                     backend_event_sink(page));
    backend::jobtest::run_jobs_on(backend, runtime, sleeper);
  }
  void TearDown() override {
    runtime.stop();
    sleeper->drop_all();
    reset_update_gate_cache();
  }

  // The commands over `b`.
  void use(const std::shared_ptr<backend::RealBackend>& b) {
    state = std::make_unique<AppState>(shell_core::clone_startup_config(config), b);
    CommandTable table;
    add_deploy_commands(table, *state);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  void sign_in() {
    ASSERT_TRUE(auth->complete_sign_in(test_accounts::ada_signed_in(clock->time)));
  }
  void sign_out() { auth->set_state(core::session_state::SignedOut{}); }
  void unsupported_version() {
    std::ofstream(data_dir / "app-update.json") << R"({"minSupported":"2.0.0"})";
    reset_update_gate_cache();  // the gate is read once per run
  }

  std::string call(std::string name, std::string_view args = "{}") {
    return test_calls::dispatch_and_wait(*dispatcher, std::move(name), args);
  }
  // The job id of a {"jobId"} answer, or the answer itself when it is none.
  static std::string job_of(const std::string& reply) {
    const std::string prefix = R"({"ok":true,"value":{"jobId":")";
    if (!reply.starts_with(prefix) || reply.size() != prefix.size() + 36 + 3) return reply;
    return reply.substr(prefix.size(), 36);
  }
  std::string finished_ok(const std::string& job) { return fmt::format(R"({{"jobId":"{}","ok":true}})", job); }

  // A mod whose files under "data/" go to `to` in the game, staged and recorded.
  void mod(std::string_view reference, std::string version_id,
           std::initializer_list<std::pair<std::string, std::string>> files, std::string_view to = "game:/Data/") {
    add_version(reference, version_id, "1.0.0", files,
                core::test::package_manifest(reference, "1.0.0", "asset-pack",
                                             fmt::format(R"([{{"from":"data/","to":"{}"}}])", to)));
  }
  // Deploys the active profile through the command and waits for the job.
  void deploy() {
    const std::string job = job_of(call("deploy_run"));
    ASSERT_EQ(job.size(), 36u) << job;
    ASSERT_EQ(page->finished(job), finished_ok(job));
  }
  // The telemetry events so far as "name outcome props".
  std::vector<std::string> telemetry_events() {
    std::vector<std::string> out;
    for (const auto& e : telemetry->queued()) {
      std::string line = e.name + " " + (e.outcome == diagnostics::TelemetryOutcome::ok ? "ok" : "error");
      for (const auto& [key, value] : e.props) {
        if (const auto* text = std::get_if<std::string>(&value)) line += " " + key + "=" + *text;
      }
      out.push_back(line);
    }
    return out;
  }

  std::filesystem::path data_dir;
  shell_core::StartupConfig config;
  core::CorePorts ports_in_use;
  std::shared_ptr<backend::jobtest::WrappedDeployPort> wrapped;
  std::shared_ptr<PageEvents> page = std::make_shared<PageEvents>();
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<diagnostics::Telemetry> telemetry =
      std::make_shared<diagnostics::Telemetry>(std::make_shared<QuietPoster>(), "install-1", "1.0.0", "stable");
  std::shared_ptr<backend::jobtest::ManualSleeper> sleeper = std::make_shared<backend::jobtest::ManualSleeper>();
  platform::Runtime runtime{2, 2};
  std::shared_ptr<backend::RealBackend> backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
  std::mutex mutex;
  std::condition_variable replied;
};

// --- deploy_preview

TEST_F(DeployCommands, ThePreviewCountsTheChangesAndListsConflictsAndIssuesAlsoWhenUpToDate) {
  mod("ada/hud", "v1", {{"data/a.xml", "hud a"}, {"data/hud.rpf", "hud"}}, "game:/update/x64/data/");
  mod("bob/hud", "v2", {{"data/a.xml", "bob a"}}, "game:/update/x64/data/");
  use_entries({entry("ada/hud", "v1"), entry("bob/hud", "v2")});
  const std::string conflict = R"("conflicts":[{"target":"game:/update/x64/data/a.xml","winner":"bob/hud","losers":["ada/hud"]}])";
  EXPECT_EQ(call("deploy_preview"), answer(R"({"upToDate":false,"add":2,"replace":0,"remove":0,)" + conflict + R"(,"issues":[]})"));

  deploy();
  EXPECT_EQ(core::test::read_file(in_game("update/x64/data/a.xml")), "bob a");
  EXPECT_EQ(call("deploy_preview"), answer(R"({"upToDate":true,"add":0,"replace":0,"remove":0,)" + conflict + R"(,"issues":[]})"));

  // A plan issue (hard links asked for where the volume has none) before the preflight's issue,
  // each with its code.
  volumes->volumes[dir.path().string()].hardlink = false;
  game_install.method_preference = core_types::DeployPreference::Hardlink;
  ASSERT_TRUE(repo->save_install(game_install));
  core_types::DeployIssue odd;
  odd.message = "Something the engine noticed.";
  odd.severity = core_types::IssueSeverity::Warning;
  odd.kind = core_types::IssueCode::JournalMismatch;
  wrapped->extra_preflight = {odd};
  const std::string preview = call("deploy_preview");
  EXPECT_TRUE(preview.starts_with(R"({"ok":true,"value":{"upToDate":)")) << preview;
  EXPECT_NE(preview.find(R"("issues":[{"code":"methodFallback","severity":"warning","message":"Hard links need )"),
            std::string::npos)
      << preview;
  EXPECT_TRUE(preview.ends_with(R"(},{"code":"journalMismatch","severity":"warning","message":"Something the engine noticed."}]}})")) << preview;
}

TEST_F(DeployCommands, ThePreviewAndTheCheckNeedAnAccountAndAnInstall) {
  for (const char* name : {"deploy_preview", "deploy_verify", "deploy_run"}) {
    sign_out();
    EXPECT_EQ(call(name), failure("NOT_SIGNED_IN", "Sign in to Quorvel to do this.")) << name;
    sign_in();
  }
  ASSERT_TRUE(repo->delete_install("i1"));
  for (const char* name : {"deploy_preview", "deploy_verify"}) EXPECT_EQ(call(name), failure("GAME_NOT_FOUND", kNoInstall)) << name;
}

// --- deploy_run

TEST_F(DeployCommands, TheDeployRefusesBeforeAnyJobAndOtherwiseDeploysTheProfile) {
  mod("ada/textures", "v1", {{"data/tex.rpf", "new textures"}});
  use_entries({entry("ada/textures", "v1")});

  // The version guard comes first, even signed out.
  unsupported_version();
  sign_out();
  EXPECT_EQ(call("deploy_run"), failure("CONFLICT", kUnsupported));
  std::filesystem::remove(data_dir / "app-update.json");
  reset_update_gate_cache();
  sign_in();

  const std::string reply = call("deploy_run");
  const std::string job = job_of(reply);
  ASSERT_EQ(job.size(), 36u) << reply;
  EXPECT_TRUE(job.starts_with("job_"));
  EXPECT_EQ(job[4 + 12], '4');  // a version-4 UUID
  EXPECT_EQ(page->finished(job), finished_ok(job));
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
  EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base");
  ASSERT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; }));

  // Without an install no job starts.
  ASSERT_TRUE(repo->delete_install("i1"));
  EXPECT_EQ(call("deploy_run"), failure("GAME_NOT_FOUND", kNoInstall));
  EXPECT_EQ(backend->running_jobs.load(), 0u);
  EXPECT_EQ(page->of("job://finished").size(), 1u);
}

// --- deploy_verify

TEST_F(DeployCommands, TheCheckListsMissingModifiedAndUnexpectedFilesInByteOrder) {
  mod("ada/pack", "v1", {{"data/a.dat", "a"}, {"data/b.dat", "b"}, {"data/extra/keep.dat", "k"}}, "game:/");
  use_entries({entry("ada/pack", "v1")});
  deploy();
  EXPECT_EQ(call("deploy_verify"), answer(R"({"ok":true,"changed":[]})"));

  std::filesystem::remove(in_game("a.dat"));
  std::filesystem::remove(in_game("b.dat"));  // a new file in its place: a hard link would change the source too
  core::test::write_file(in_game("b.dat"), "changed by hand");
  core::test::write_file(in_game("extra/c.dat"), "stray");
  EXPECT_EQ(call("deploy_verify"),
            answer(R"({"ok":false,"changed":[{"path":"game:/a.dat","kind":"missing"},{"path":"game:/b.dat","kind":"modified"},)"
               R"({"path":"game:/extra/c.dat","kind":"unexpected"}]})"));
}

// --- restore_vanilla

TEST_F(DeployCommands, RestoringWorksSignedOutOnAnUnsupportedVersionWithTheLibrary) {
  mod("ada/textures", "v1", {{"data/base.rpf", "modded base"}, {"data/tex.rpf", "new textures"}});
  use_entries({entry("ada/textures", "v1")});
  deploy();
  ASSERT_EQ(core::test::read_file(in_game("Data/base.rpf")), "modded base");

  sign_out();
  unsupported_version();
  const std::string job = job_of(call("restore_vanilla"));
  ASSERT_EQ(job.size(), 36u) << job;
  EXPECT_EQ(page->finished(job), finished_ok(job));
  EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base");
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  // Its progress came as a "restore" job.
  bool restore_progress = false;
  for (const auto& p : page->of("job://progress")) restore_progress |= p.find(R"("kind":"restore")") != std::string::npos;
  EXPECT_TRUE(restore_progress);

  // No install and no journal: the failure of the install lookup.
  ASSERT_TRUE(repo->delete_install("i1"));
  EXPECT_EQ(call("restore_vanilla"), failure("GAME_NOT_FOUND", kNoInstall));
}

TEST_F(DeployCommands, InRecoveryModeTheRememberedJournalsRestoreTheGame) {
  mod("ada/textures", "v1", {{"data/base.rpf", "modded base"}});
  use_entries({entry("ada/textures", "v1")});
  deploy();
  const std::string cause = "library.db: file is not a database";
  auto recovering = std::make_shared<backend::RealBackend>(shell_core::clone_startup_config(config), std::nullopt,
                                                           backend::LibraryFailure{cause, true}, backend_event_sink(page));
  backend::jobtest::run_jobs_on(recovering, runtime, sleeper);
  use(recovering);

  // Nothing remembered yet.
  EXPECT_EQ(call("restore_vanilla"), failure("INTERNAL", "The app couldn't open its library: " + cause));

  backend::remember_deploy_journal_folders(data_dir, {game_install});
  platform::LogCapture log;
  const std::string job = job_of(call("restore_vanilla"));
  ASSERT_EQ(job.size(), 36u) << job;
  EXPECT_EQ(page->finished(job), finished_ok(job));
  EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base");
  EXPECT_TRUE(log.has_message("restoring vanilla from the deploy journals without the library: INTERNAL: "
                              "The app couldn't open its library: " + cause));
  for (const char* name : {"deploy_preview", "deploy_verify", "deploy_run"}) {
    EXPECT_EQ(call(name), failure("INTERNAL", "The app couldn't open its library: " + cause)) << name;
  }
}

// --- a deploy stopped after its pending journal was written

// A backend over the same library whose deploy engine's file system fails every call from a few
// after pending.json is in place on, as when the process dies there.
std::shared_ptr<backend::RealBackend> stopping_backend(const core::CorePorts& ports, const std::shared_ptr<core::AuthService>& auth,
                                                       const shell_core::StartupConfig& config,
                                                       const std::shared_ptr<PageEvents>& page, platform::Runtime& runtime,
                                                       const std::shared_ptr<backend::jobtest::ManualSleeper>& sleeper) {
  auto fs = std::make_shared<deploy::FaultFs>(deploy::linux_fs());
  auto stop_at = std::make_shared<std::optional<std::uint64_t>>();
  fs->set_injector([stop_at](std::uint64_t i, deploy::FsCall call, const deploy::Path& p) -> std::optional<deploy::IoError> {
    if (*stop_at && i >= **stop_at) return deploy::IoError::from_errno(EIO);
    if (!*stop_at && call == deploy::FsCall::Rename && p.filename() == "pending.json.tmp") *stop_at = i + 12;
    return std::nullopt;
  });
  core::CorePorts p = ports;
  p.deploy = deploy::new_deploy_port(std::make_shared<core::test::GameNeverRunning>(), fs);
  backend::WiredServices wired;
  wired.install_id = "app-install";
  wired.ports = p;
  wired.auth = auth;
  wired.deploy = std::make_shared<core::DeployService>(p);
  auto b = std::make_shared<backend::RealBackend>(shell_core::clone_startup_config(config), std::nullopt, std::move(wired),
                                                  backend_event_sink(page));
  backend::jobtest::run_jobs_on(b, runtime, sleeper);
  return b;
}

// The program is stopped in the middle of a deploy, after its pending journal was written, and
// deployed.json is then removed, cut short or replaced by an older one. The program's start or
// Restore vanilla settles the interrupted deploy from its pending journal: after the start the
// deploy deploys the profile, and Restore vanilla gives the vanilla game back. A deploy before
// either is refused and leaves the game folder and the pending journal as they were, and Restore
// vanilla then still settles it. A deployed.json cut short stops the start's recovery, the deploy
// and Restore vanilla alike with its error, touching nothing, until it reads again. On each
// deploy method.
TEST_F(DeployCommands, ADeployStoppedAfterItsPendingJournalIsSettledByWhatComesNext) {
  mod("ada/textures", "v1", {{"data/base.rpf", "modded base"}, {"data/tex.rpf", "new textures"}});
  mod("bob/pack", "v2", {{"data/b1.rpf", "b one"}, {"data/deep/b2.rpf", "b two"}, {"data/tex.rpf", "bob textures"}});
  const auto vanilla = [&] {
    EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base");
    EXPECT_EQ(core::test::read_file(in_game("GTA6.exe")), "game program");
    for (const char* gone : {"Data/tex.rpf", "Data/b1.rpf", "Data/deep"}) EXPECT_FALSE(std::filesystem::exists(in_game(gone))) << gone;
  };
  const std::filesystem::path journal = game_install.staging_root / "journal";
  enum class Next { Start, Deploy, Restore };
  for (auto method : {core_types::DeployPreference::Hardlink, core_types::DeployPreference::Copy,
                      core_types::DeployPreference::Symlink}) {
    game_install.method_preference = method;
    ASSERT_TRUE(repo->save_install(game_install));
    for (auto fate : {deploy::test::JournalFate::Removed, deploy::test::JournalFate::CutShort,
                      deploy::test::JournalFate::Older}) {
      for (Next next : {Next::Start, Next::Deploy, Next::Restore}) {
        const std::string label = fmt::format("method {}, {}, then {}", static_cast<int>(method),
                                              deploy::test::fate_name(fate),
                                              next == Next::Start ? "a start" : next == Next::Deploy ? "a deploy" : "a restore");
        use_entries({entry("ada/textures", "v1")});
        use(backend);
        deploy();
        const std::string older = core::test::read_file(journal / "deployed.json");
        use_entries({entry("bob/pack", "v2")});
        auto stopping = stopping_backend(ports_in_use, auth, config, page, runtime, sleeper);
        use(stopping);
        const std::string stopped = job_of(call("deploy_run"));
        ASSERT_EQ(stopped.size(), 36u) << label << ": " << stopped;
        EXPECT_NE(page->finished(stopped), finished_ok(stopped)) << label;
        ASSERT_TRUE(backend::jobtest::eventually([&] { return stopping->running_jobs.load() == 0; })) << label;
        ASSERT_TRUE(std::filesystem::exists(journal / "pending.json")) << label;
        deploy::test::befall(fate, journal, older);

        use(backend);
        const bool unreadable = fate == deploy::test::JournalFate::CutShort;
        const auto game_folder = deploy::test::snapshot(game_install.root);
        const std::string pending = core::test::read_file(journal / "pending.json");
        if (next == Next::Deploy) {
          const std::string refused = job_of(call("deploy_run"));
          ASSERT_EQ(refused.size(), 36u) << label << ": " << refused;
          const std::string finished = page->finished(refused);
          EXPECT_NE(finished.find(R"("ok":false)"), std::string::npos) << label << ": " << finished;
          // A deployed.json cut short already stops the planning.
          const std::string refusal = fate == deploy::test::JournalFate::CutShort
                                          ? "Deploy failed: deployment journal is unreadable: "
                                          : "A previous deploy was interrupted and must be recovered first.";
          EXPECT_NE(finished.find(refusal), std::string::npos) << label << ": " << finished;
          ASSERT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; })) << label;
          EXPECT_EQ(deploy::test::snapshot(game_install.root), game_folder) << label;
          EXPECT_EQ(core::test::read_file(journal / "pending.json"), pending) << label;
        }
        if (next == Next::Start) {
          backend::run_startup_checks_blocking(*backend);
          if (unreadable) {
            EXPECT_EQ(deploy::test::snapshot(game_install.root), game_folder) << label;
            EXPECT_EQ(core::test::read_file(journal / "pending.json"), pending) << label;
          } else {
            deploy();
            EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "bob textures") << label;
            EXPECT_EQ(core::test::read_file(in_game("Data/deep/b2.rpf")), "b two") << label;
            EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base") << label;
          }
        }
        if (unreadable) {
          const std::string refused = job_of(call("restore_vanilla"));
          ASSERT_EQ(refused.size(), 36u) << label << ": " << refused;
          const std::string finished = page->finished(refused);
          EXPECT_NE(finished.find(R"("ok":false)"), std::string::npos) << label << ": " << finished;
          EXPECT_NE(finished.find("Deploy failed: deployment journal is unreadable: "), std::string::npos)
              << label << ": " << finished;
          ASSERT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; })) << label;
          EXPECT_EQ(deploy::test::snapshot(game_install.root), game_folder) << label;
          EXPECT_EQ(core::test::read_file(journal / "pending.json"), pending) << label;
          // deployed.json as it was before the stopped deploy, and Restore vanilla settles it.
          deploy::test::befall(deploy::test::JournalFate::Older, journal, older);
        }
        const std::string restore = job_of(call("restore_vanilla"));
        ASSERT_EQ(restore.size(), 36u) << label << ": " << restore;
        EXPECT_EQ(page->finished(restore), finished_ok(restore)) << label;
        ASSERT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; })) << label;
        vanilla();
        EXPECT_FALSE(std::filesystem::exists(journal / "pending.json")) << label;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A pending journal that no recovery can use: the deploy is refused while it is there, and Restore
// vanilla, whose undeploy starts with the recovery, stops at it with the journal's read failure and
// touches neither the game folder nor the journal.
TEST_F(DeployCommands, APendingJournalThatCantBeUsedStopsRestoreVanillaWithItsReadFailure) {
  mod("ada/textures", "v1", {{"data/base.rpf", "modded base"}, {"data/tex.rpf", "new textures"}});
  use_entries({entry("ada/textures", "v1")});
  deploy();
  const std::filesystem::path journal = game_install.staging_root / "journal";
  const std::string damaged = R"({"formatVersion":3,"deployId":"d9")";
  core::test::write_file(journal / "pending.json", damaged);
  const auto game_folder = deploy::test::snapshot(game_install.root);

  const std::string refused = job_of(call("deploy_run"));
  ASSERT_EQ(refused.size(), 36u) << refused;
  const std::string finished = page->finished(refused);
  EXPECT_NE(finished.find(R"("ok":false)"), std::string::npos) << finished;
  EXPECT_NE(finished.find("A previous deploy was interrupted and must be recovered first."), std::string::npos) << finished;
  ASSERT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; }));

  const std::string restore = job_of(call("restore_vanilla"));
  ASSERT_EQ(restore.size(), 36u) << restore;
  const std::string restored = page->finished(restore);
  EXPECT_NE(restored.find(R"("ok":false)"), std::string::npos) << restored;
  EXPECT_NE(restored.find("Deploy failed: deployment journal is unreadable: "), std::string::npos) << restored;
  EXPECT_EQ(restored.find("Restore vanilla"), std::string::npos) << restored;
  ASSERT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; }));
  EXPECT_EQ(deploy::test::snapshot(game_install.root), game_folder);
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
  EXPECT_EQ(core::test::read_file(journal / "pending.json"), damaged);
  EXPECT_FALSE(std::filesystem::exists(journal / "pending.json.unusable"));
}

// --- a staging root another user could change

// The install's staging root open to every user: another one could rename it and put one of theirs
// in its place. The start, a deploy and Restore vanilla refuse it, saying which folder and what to
// do, and touch nothing; with the folder made safe again they work.
TEST_F(DeployCommands, AStagingRootOthersCanChangeIsRefusedAtStartAtADeployAndAtRestoreVanilla) {
  mod("ada/textures", "v1", {{"data/base.rpf", "modded base"}});
  use_entries({entry("ada/textures", "v1")});
  deploy();
  const std::filesystem::path staging = game_install.staging_root;
  ASSERT_EQ(::chmod(staging.c_str(), 0777), 0);
  const std::string refusal = fmt::format(
      "Permission denied: The library folder {0} can't be used safely: other users can write to {0}, and so change "
      "what the app writes and deletes through it. Move the library folder to a folder of your own, or take their "
      "write access to {0} away (chmod go-w).",
      staging.string());
  std::string reason;
  json::write_string(refusal, reason);
  const std::string deployed = core::test::read_file(staging / "journal/deployed.json");

  {
    platform::LogCapture log;
    backend::run_startup_checks_blocking(*backend);
    EXPECT_TRUE(log.has_message("deploy recovery failed: " + refusal));
  }
  use_entries({});
  for (const char* name : {"deploy_run", "restore_vanilla"}) {
    const std::string job = job_of(call(name));
    ASSERT_EQ(job.size(), 36u) << name << ": " << job;
    const std::string finished = page->finished(job);
    EXPECT_NE(finished.find(R"("code":"PERMISSION_DENIED")"), std::string::npos) << name << ": " << finished;
    EXPECT_NE(finished.find(reason), std::string::npos) << name << ": " << finished;
    ASSERT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; })) << name;
    EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "modded base") << name;
    EXPECT_EQ(core::test::read_file(staging / "journal/deployed.json"), deployed) << name;
  }

  ASSERT_EQ(::chmod(staging.c_str(), 0755), 0);
  const std::string restore = job_of(call("restore_vanilla"));
  ASSERT_EQ(restore.size(), 36u) << restore;
  EXPECT_EQ(page->finished(restore), finished_ok(restore));
  EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base");
}

// --- a root outside the game folder

// The install's documents folder lies outside the game folder. Restore vanilla, with the library
// and without it, takes a mod's files out of it and out of the game folder: without the library,
// the folder is known from core.json or, failing that, from the deployed journal.
TEST_F(DeployCommands, RestoreVanillaTakesTheModsOutOfARootOutsideTheGameFolder) {
  auto definition = game_root_definition();
  definition.roots["mods"] = gsd::model::GsdRoot{"{gameRoot}/mods", gsd::RootStrategy::FileOverlay, {}, {}, {}};
  definition.roots["documents"] =
      gsd::model::GsdRoot{"{documents}/Rockstar Games/GTA VI", gsd::RootStrategy::FileOverlay, {}, {}, {}};
  use_definition(std::move(definition));
  const std::filesystem::path documents = dir.path() / "docs";
  game_install.documents_dir = documents;
  ASSERT_TRUE(repo->save_install(game_install));
  mod("ada/textures", "v1", {{"data/base.rpf", "modded base"}});
  mod("ada/settings", "v2", {{"data/settings.xml", "modded settings"}}, "documents:/Settings/");
  const std::filesystem::path journal = game_install.staging_root / "journal";
  const std::string cause = "library.db: file is not a database";
  struct Case {
    const char* name;
    bool library;
    bool core_json;  // core.json is left in place
  };
  const std::vector<Case> cases = {
      {"with the library", true, true},
      {"without the library", false, true},
      {"without the library and core.json", false, false},
  };
  for (const auto& c : cases) {
    use(backend);
    use_entries({entry("ada/textures", "v1"), entry("ada/settings", "v2")});
    deploy();
    ASSERT_EQ(core::test::read_file(documents / "Settings/settings.xml"), "modded settings") << c.name;
    ASSERT_EQ(core::test::read_file(in_game("Data/base.rpf")), "modded base") << c.name;
    if (!c.core_json) std::filesystem::remove(journal / "core.json");
    std::shared_ptr<backend::RealBackend> recovering;
    if (!c.library) {
      recovering = std::make_shared<backend::RealBackend>(shell_core::clone_startup_config(config), std::nullopt,
                                                          backend::LibraryFailure{cause, true}, backend_event_sink(page));
      backend::jobtest::run_jobs_on(recovering, runtime, sleeper);
      backend::remember_deploy_journal_folders(data_dir, {game_install});
      use(recovering);
    }

    const std::string job = job_of(call("restore_vanilla"));
    ASSERT_EQ(job.size(), 36u) << c.name << ": " << job;
    EXPECT_EQ(page->finished(job), finished_ok(job)) << c.name;
    ASSERT_TRUE(backend::jobtest::eventually([&] {
      return backend->running_jobs.load() == 0 && (!recovering || recovering->running_jobs.load() == 0);
    })) << c.name;
    EXPECT_FALSE(std::filesystem::exists(documents / "Settings/settings.xml")) << c.name;
    EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base") << c.name;
    EXPECT_FALSE(std::filesystem::exists(journal / "pending.json")) << c.name;
    if (HasFailure()) return;
  }
}

// --- play

TEST_F(DeployCommands, AModdedPlayDeploysLaunchesAndCoversTheChangesBeforeIt) {
  mod("ada/textures", "v1", {{"data/tex.rpf", "new textures"}});
  use_entries({entry("ada/textures", "v1")});
  int checks = 0;
  backend->set_auto_deploy_check([&](const std::shared_ptr<backend::RealBackend>&, std::uint64_t) { ++checks; });
  backend->schedule_auto_deploy();  // a change just before the start

  const std::string reply = call("play", R"({"mode":"modded"})");
  EXPECT_EQ(reply, answer(R"({"installId":"i1","running":true,"build":{"version":null,"status":"unknown"}})"));
  EXPECT_EQ(core::test::read_file(in_game("Data/tex.rpf")), "new textures");
  ASSERT_EQ(game->launch_count(), 1u);
  EXPECT_EQ(game->launches[0].mode, game::LaunchMode::Modded);
  EXPECT_EQ(game->launches[0].deployment_install, "i1");
  EXPECT_EQ(game->launches[0].deployed_files, 1u);
  EXPECT_TRUE(game->launches[0].on_exit);
  EXPECT_EQ(telemetry_events(), (std::vector<std::string>{"deploy ok mode=modded via=play", "launch ok mode=modded via=play"}));

  // The change's timer finds it handled: no second deploy.
  sleeper->advance(2s);
  ASSERT_TRUE(backend::jobtest::eventually([&] { return backend->auto_deploy_timers() == 0; }));
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(backend->auto_deploy().in_flight(), 0u);
  // One "game://state", running, also after the watcher's own look at the game (play asked whether
  // the game runs four times: before its claim, before the deploy, in the deploy and for its answer).
  ASSERT_TRUE(backend::jobtest::eventually([&] { return game->running_asked.load() == 5; }));
  EXPECT_EQ(page->of("game://state"),
            (std::vector<std::string>{R"({"build":{"status":"unknown","version":null},"installId":"i1","running":true})"}));
  EXPECT_TRUE(page->of("job://finished").empty());
}

TEST_F(DeployCommands, ACleanPlayRestoresAndWorksSignedOutOnAnUnsupportedVersion) {
  mod("ada/textures", "v1", {{"data/base.rpf", "modded base"}});
  use_entries({entry("ada/textures", "v1")});
  deploy();
  sign_out();
  unsupported_version();
  EXPECT_EQ(call("play", R"({"mode":"modded"})"), failure("CONFLICT", kUnsupported));
  EXPECT_EQ(game->launch_count(), 0u);

  EXPECT_EQ(call("play", R"({"mode":{"clean":null}})"),
            answer(R"({"installId":"i1","running":true,"build":{"version":null,"status":"unknown"}})"));
  EXPECT_EQ(core::test::read_file(in_game("Data/base.rpf")), "original base");
  ASSERT_EQ(game->launch_count(), 1u);
  EXPECT_EQ(game->launches[0].mode, game::LaunchMode::Clean);
  EXPECT_EQ(telemetry_events(), (std::vector<std::string>{"deploy ok", "restore ok mode=clean via=play",
                                                          "launch ok mode=clean via=play"}));

  const std::string refused = "invalid args `mode` for command `play`: ";
  for (const char* bad : {R"({})", R"({"mode":"Modded"})", R"({"mode":1})", R"({"mode":{"clean":1}})"}) {
    EXPECT_TRUE(call("play", bad).starts_with(std::string(R"({"ok":false,"error":")") + refused)) << bad;
  }
}

TEST_F(DeployCommands, APlayThatIsRefusedEarlyClaimsNothingAndRecordsNothing) {
  backend->auto_deploy().bump();
  game->running.insert("i1");
  for (const char* mode : {R"({"mode":"modded"})", R"({"mode":"clean"})"}) {
    EXPECT_EQ(call("play", mode), failure("GAME_RUNNING", kGameRunning)) << mode;
  }
  EXPECT_EQ(backend->auto_deploy().handled(), 0u);
  game->running.clear();

  // A launcher bound without its program, and two blockers of the game layer after that one.
  core_types::StoredVersion launcher = version("i1", "ab/vad", "lv1", "1.0.0");
  launcher.manifest.kind = manifest::PackageKind::Launcher;
  launcher.manifest.name = "Vad Iror";
  manifest::LaunchSpec spec;
  spec.program.file_names = {"VadIror.exe", "VadIror64.exe"};
  spec.program.label = "Vad Iror";
  spec.roots.launcher = "{launcherDir}/modules";
  launcher.manifest.launch = spec;
  ASSERT_TRUE(repo->save_mod(store::test::RepoTest::mod("i1", "ab/vad")));
  ASSERT_TRUE(repo->save_version(launcher, {}));
  game_install.launch = core_types::LaunchBinding{*core::launcher_package_from_manifest(launcher), std::nullopt, {}};
  ASSERT_TRUE(repo->save_install(game_install));
  game->launch_issues_given = {{"Second blocker.", game::LaunchIssueCode::ProgramRunning},
                               {"Third blocker.", game::LaunchIssueCode::CheckFailed}};
  for (const char* mode : {R"({"mode":"modded"})", R"({"mode":"clean"})"}) {
    EXPECT_EQ(call("play", mode), failure("CONFLICT", "Quorvel doesn't know where Vad Iror is installed. Locate "
                                                      "VadIror.exe or VadIror64.exe in Settings › Game installs."))
        << mode;
  }
  EXPECT_EQ(backend->auto_deploy().in_flight(), 0u);
  EXPECT_EQ(backend->auto_deploy().handled(), 1u);  // a modded start with the game stopped claims

  sign_out();
  EXPECT_EQ(call("play", R"({"mode":"modded"})"), failure("NOT_SIGNED_IN", "Sign in to Quorvel to do this."));
  ASSERT_TRUE(repo->delete_install("i1"));
  EXPECT_EQ(call("play", R"({"mode":"clean"})"), failure("GAME_NOT_FOUND", kNoInstall));
  EXPECT_TRUE(telemetry->queued().empty());
  EXPECT_EQ(game->launch_count(), 0u);
  EXPECT_TRUE(page->of("game://state").empty());
}

TEST_F(DeployCommands, AFailedDeployOrLaunchReleasesTheClaimAndIsRecordedWithItsCode) {
  mod("ada/textures", "v1", {{"data/tex.rpf", "new textures"}});
  use_entries({entry("ada/textures", "v1")});
  core_types::DeployIssue blocker;
  blocker.message = "Not enough free space.";
  blocker.kind = core_types::IssueCode::InsufficientSpace;

  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"the deploy fails", [&] { wrapped->extra_preflight = {blocker}; },
       {"deploy error code=DEPLOY_FAILED mode=modded via=play"}},
      {"the launch fails",
       [&] {
         wrapped->extra_preflight.clear();
         game->launch_failure = core_types::CoreError::conflict("Quorvel doesn't know where Vad Iror is installed.");
       },
       {"deploy ok mode=modded via=play", "launch error code=CONFLICT mode=modded via=play"}},
  };
  for (const auto& c : cases) {
    c.arrange();
    telemetry->set_enabled(false);
    telemetry->set_enabled(true);
    const std::uint64_t generation = backend->auto_deploy().bump();
    const std::string reply = call("play", R"({"mode":"modded"})");
    EXPECT_TRUE(reply.starts_with(R"({"ok":false,"error":{"code":")")) << c.name << ": " << reply;
    EXPECT_EQ(telemetry_events(), c.events) << c.name;
    EXPECT_EQ(backend->auto_deploy().in_flight(), 0u) << c.name;
    EXPECT_EQ(backend->auto_deploy().handled(), generation) << c.name;
  }
  EXPECT_EQ(game->launch_count(), 0u);
  EXPECT_TRUE(page->of("game://state").empty());
}

TEST_F(DeployCommands, ACleanPlayWithFilesOfRemovedModsLeftFailsAsIncomplete) {
  mod("ada/textures", "v1", {{"data/base.rpf", "modded base"}});
  use_entries({entry("ada/textures", "v1")});
  deploy();
  wrapped->leftovers = {core_types::DeployTarget{core_types::TargetRoot::Game, "Data/old.rpf", "data/old.rpf"}};
  EXPECT_EQ(call("play", R"({"mode":"clean"})"),
            failure("DEPLOY_FAILED",
                    "Deploy failed: The game folder still contains 1 file(s) of the removed mods (first: game:/Data/old.rpf)."));
  EXPECT_EQ(game->launch_count(), 0u);
  EXPECT_EQ(telemetry_events().back(), "restore error code=DEPLOY_FAILED mode=clean via=play");
}

// The tray's play goes through the same version guard as the command.
TEST_F(DeployCommands, TheTraysModdedPlayHasTheCommandsVersionGuard) {
  unsupported_version();
  testing::FakeDesktopShell desktop;
  TrayHost host{state.get(), &desktop, runtime.executor()};
  auto noticed = [&](std::size_t n) {
    return backend::jobtest::eventually([&] {
      std::lock_guard lock(desktop.mutex);
      return desktop.notifications.size() == n;
    });
  };
  on_tray_menu_event(host, tray_id::play);
  ASSERT_TRUE(noticed(1));
  EXPECT_EQ(desktop.notifications[0].second, kUnsupported);
  EXPECT_EQ(game->launch_count(), 0u);
  on_tray_menu_event(host, tray_id::play_clean);
  ASSERT_TRUE(noticed(2));
  EXPECT_EQ(desktop.notifications[1].second, state->tray_labels().playing);
  EXPECT_EQ(game->launch_count(), 1u);
}

// --- play beside the revocation check, against a web service on 127.0.0.1 that answers a call of
// another kind at once and the signed list (revoking "v1") only when the test lets it.

class PlayBesideRevocationCheck : public DeployCommands {
 protected:
  void SetUp() override {
    DeployCommands::SetUp();
    server.server.Get("/v1/games/gta6/support", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    server.server.Get("/v1/revocations", [this](const httplib::Request&, httplib::Response& res) {
      ++asked;
      list_when.wait();
      res.set_content(keys.revocation_list_body("2026-06-01T00:00:00Z", {{"", "v1", "ships malware", "critical",
                                                                          "2026-05-01T00:00:00Z", std::nullopt}}),
                      "application/json");
    });
    server.start();
    auto api = net::ClientConfig::create("http://127.0.0.1:" + std::to_string(server.port()), "1.0.0", "stable",
                                         "install-test", 10s);
    ASSERT_TRUE(api);
    auto http = net::build_api_http_client(*api, runtime.transfer_executor());
    ASSERT_TRUE(http);
    client = std::make_shared<net::ApiClient>(*http, *api, std::make_shared<net::NoTokenProvider>());
    core::CorePorts p = ports_in_use;
    p.api = std::make_shared<net::PlatformClient>(
        net::PlatformClient(*client, platform::Url::parse("https://site.test/").value()).with_trust(keys.trust()));
    wire(p);
    use(backend);

    mod("ada/textures", "v1", {{"data/tex.rpf", "new textures"}});
    use_entries({entry("ada/textures", "v1")});
  }
  void TearDown() override {
    release_list();  // a request still waiting is answered, so that the server and the runtime stop
    server.stop();
    DeployCommands::TearDown();
  }
  void release_list() {
    std::call_once(released_once, [this] { released.set_value(); });
  }
  bool v1_enabled() {
    const auto profile = repo->get_profile("p1").value().value();
    for (const auto& e : profile.entries) {
      if (e.version_id == "v1") return e.enabled;
    }
    return false;
  }
  std::string play() { return call("play", R"({"mode":"modded"})"); }

  gsd::testing::SigningFixture keys;
  qv::testing::LoopbackServer server;
  std::shared_ptr<net::ApiClient> client;
  std::atomic<int> asked{0};
  std::promise<void> released;
  std::shared_future<void> list_when = released.get_future().share();
  std::once_flag released_once;
};

constexpr std::string_view kRunning = R"({"installId":"i1","running":true,"build":{"version":null,"status":"unknown"}})";

// The list comes within the check's limit, also when nothing of this run has answered yet: it
// revokes the version, which is switched off and stays out of the game; the game starts without it.
TEST_F(PlayBesideRevocationCheck, APlayWaitsForTheDueListWithinTheLimit) {
  std::thread late([this] {
    std::this_thread::sleep_for(400ms);
    release_list();
  });
  const std::string reply = play();
  late.join();
  EXPECT_EQ(reply, answer(kRunning));
  EXPECT_FALSE(std::filesystem::exists(in_game("Data/tex.rpf")));
  EXPECT_FALSE(v1_enabled());
  ASSERT_EQ(game->launch_count(), 1u);
  EXPECT_EQ(game->launches[0].deployed_files, 0u);
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace qv::commands
