// A library restored from an older snapshot, on the player's road through the commands: the real
// backend started by the program's own wiring on a data folder, a game folder added with
// `games_add`, mods installed from their package files with `install_file` and deployed with
// `deploy_run`, then library.db damaged and the program started again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../../store/temp_dir.hpp"
#include "dispatch_call.hpp"
#include "qv/archive/writer.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/backend/tasks/background_start.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/library/deploy_commands.hpp"
#include "qv/commands/library/install_commands.hpp"
#include "qv/commands/library/library_commands.hpp"
#include "qv/commands/settings/game_commands.hpp"
#include "qv/commands/settings/maintenance_commands.hpp"
#include "qv/commands/settings/settings_commands.hpp"
#include "qv/core/clock.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../gsd/signing_fixture.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The finished jobs the page would be told of, by id.
class FinishedJobs final : public EventSink {
 public:
  void emit(std::string_view event, json::JsonValue payload) override {
    if (event != "job://finished") return;
    const auto* id = payload.find("jobId");
    if (id == nullptr || id->as_string() == nullptr) return;
    std::lock_guard lock(mutex_);
    finished_[*id->as_string()] = json::to_compact(payload);
    changed_.notify_all();
  }
  std::string wait(const std::string& job_id) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 60s, [&] { return finished_.contains(job_id); })) return "<not finished>";
    return finished_.at(job_id);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> finished_;
};

std::string json_text(const fs::path& path) {
  std::string out;
  json::write_string(path.string(), out);
  return out;
}

class LibraryRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    config.data_dir = dir.path() / "data";
    config.logs_dir = dir.path() / "logs";
    config.api_base_url = "http://127.0.0.1:9";  // nothing answers there: the library works offline
    config.app_version = "1.0.0";
    game = dir.path() / "games" / "Grand Theft Auto VI";
    fs::create_directories(game);
    std::ofstream(game / "GTA6.exe") << "MZ not a real game\n";
  }
  void TearDown() override { stop(); }

  void start() {
    backend::WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    backend = backend::start_real_backend(backend_event_sink(jobs), config, {}, runtime, options);
    ASSERT_FALSE(backend->in_recovery_mode()) << backend->services().error().message;
    ASSERT_EQ(definition_keys.put_carried_in_force(*backend->services()->get().definitions), "");
    auto& auth = *backend->services()->get().auth;
    core::AuthUser user;
    user.id = "user_1";
    user.handle = "ada";
    const auto now = core::SystemClock().now();
    ASSERT_TRUE(auth.complete_sign_in(core::SignInResult{
        user, core::CachedToken{core_types::SecretText("at"), core_types::SecretText("rt"), now, now + 24h}}));
    auth.mark_restored();
    state = std::make_unique<AppState>(config, backend);
    CommandTable table;
    add_library_commands(table, *state);
    add_deploy_commands(table, *state);
    add_install_commands(table, *state);
    add_game_commands(table, *state);
    add_settings_commands(table, *state);
    add_maintenance_commands(table, *state, MaintenanceShell{});
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }
  // Ends this run of the program: its timers are let go before the library is closed.
  void stop() {
    if (!backend) return;
    for (int i = 0; i < 500 && backend->auto_deploy_timers() > 0; ++i) std::this_thread::sleep_for(10ms);
    dispatcher.reset();
    state.reset();
    backend.reset();
  }

  // "ok <reply>" or "err <reply>".
  std::string call(std::string_view name, std::string_view args = "{}") {
    return test_calls::dispatch_for_text(*dispatcher, std::string(name), args);
  }
  // Runs a command that starts a job and waits for the job's end: its finished event.
  std::string run_job(std::string_view name, std::string_view args = "{}") {
    const std::string reply = call(name, args);
    auto parsed = json::parse(std::string_view(reply).substr(reply.find(' ') + 1));
    const auto* id = parsed ? parsed->find("jobId") : nullptr;
    if (!reply.starts_with("ok ") || id == nullptr || id->as_string() == nullptr) return reply;
    return jobs->wait(*id->as_string());
  }

  void add_game() {
    picked_paths().remember_picked_path(game.string());
    ASSERT_TRUE(call("games_add", fmt::format(R"({{"path":{}}})", json_text(game))).starts_with("ok ")) << "games_add";
    // Deploys are the test's own.
    ASSERT_TRUE(call("settings_set", R"({"patch":{"autoDeploy":false}})").starts_with("ok "));
  }

  // The package of mod `n`: "ada/mod-<n>", named "Mod <n>", with two files of its own for the
  // game's mods folder.
  fs::path package(int n) {
    const fs::path file = dir.path() / "packages" / fmt::format("mod-{}.qorv", n);
    fs::create_directories(file.parent_path());
    const std::string manifest = fmt::format(
        R"({{"schemaVersion":1,"id":"ada/mod-{0}","name":"Mod {0}","version":"1.{0}.0","summary":"A mod.",)"
        R"("authors":[{{"name":"Ada"}}],"license":"MIT","kind":"asset-pack","categories":["visuals"],)"
        R"("game":{{"id":"gta6","builds":"*"}},"install":[{{"from":"data/","to":"mods:/"}}]}})",
        n);
    std::vector<archive::WriterEntry> entries;
    entries.push_back({fmt::format("data/mod-{}/a.ini", n), archive::BytesSource{fmt::format("mod {} a\n", n)}});
    entries.push_back({fmt::format("data/mod-{}/b.ini", n), archive::BytesSource{fmt::format("mod {} b\n", n)}});
    EXPECT_TRUE(archive::write_package(manifest, std::move(entries), file, archive::WriteOptions{}));
    return file;
  }
  std::string install(int n) {
    const fs::path file = package(n);
    picked_paths().remember_picked_path(file.string());
    return run_job("install_file", fmt::format(R"({{"path":{}}})", json_text(file)));
  }

  store::LibraryDb& library() { return *backend->services()->get().library; }
  std::vector<std::string> mod_refs() {
    std::vector<std::string> out;
    auto installs = backend->services()->get().ports.repo->list_installs();
    if (!installs || installs->empty()) return out;
    auto mods = backend->services()->get().ports.repo->list_mods(installs->front().id);
    if (mods) {
      for (const auto& m : *mods) out.push_back(m.mod_ref.to_string());
    }
    return out;
  }

  store::test::TempDir dir;
  fs::path game;
  platform::Runtime runtime{2, 4};
  shell_core::StartupConfig config;
  std::shared_ptr<FinishedJobs> jobs = std::make_shared<FinishedJobs>();
  backend::RealBackendHandle backend;
  gsd::testing::SigningFixture definition_keys;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

const std::vector<std::string> kSixMods = {"ada/mod-1", "ada/mod-2", "ada/mod-3", "ada/mod-4", "ada/mod-5", "ada/mod-6"};

// The library comes back as the snapshot held it: the day's mods are not in it, and the notice
// names the backup's time alone. Nothing of theirs is lost: the deploy takes their copies out of the
// game, their staged folders stay as they were, and installing a package again takes its folder
// over, so that the mod comes back and an uninstall removes the folder.
TEST_F(LibraryRestore, ASnapshotFromBeforeTheDaysInstallsForgetsThemAndNothingOfThemIsLost) {
  start();
  ASSERT_FALSE(HasFatalFailure());
  add_game();
  ASSERT_FALSE(HasFatalFailure());
  // The start of the day writes its snapshot: the game alone.
  backend::run_startup_checks_blocking(*backend);
  ASSERT_EQ(store::list_snapshots(config.data_dir / "library.db").size(), 1u);
  for (int n = 1; n <= 6; ++n) ASSERT_NE(install(n).find(R"("ok":true)"), std::string::npos) << n;
  ASSERT_NE(run_job("deploy_run").find(R"("ok":true)"), std::string::npos);
  ASSERT_EQ(mod_refs(), kSixMods);
  const fs::path mods_folder = game / "mods";
  for (int n = 1; n <= 6; ++n) ASSERT_TRUE(fs::exists(mods_folder / fmt::format("mod-{}", n) / "a.ini")) << n;
  auto installs = backend->services()->get().ports.repo->list_installs();
  ASSERT_TRUE(installs && installs->size() == 1u);
  const fs::path staging = installs->front().staging_root / "staging" / "ada";
  auto staged = [&](int n) { return staging / fmt::format("mod-{}", n) / fmt::format("1.{}.0", n); };
  stop();

  for (const char* side : {"library.db-wal", "library.db-shm"}) fs::remove(config.data_dir / side);
  std::ofstream(config.data_dir / "library.db", std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
  start();
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_TRUE(mod_refs().empty());
  const std::string health = call("library_health");
  EXPECT_TRUE(health.starts_with(R"(ok {"mode":"restored","backupAt":")")) << health;
  EXPECT_TRUE(health.ends_with(R"(+00:00"})")) << health;
  // The start's snapshot keeps to its day: the one restored is less than a day old.
  backend::run_startup_checks_blocking(*backend);
  EXPECT_EQ(store::list_snapshots(config.data_dir / "library.db").size(), 1u);

  const std::string preview = call("deploy_preview");
  EXPECT_TRUE(preview.starts_with(R"(ok {"upToDate":false,"add":0,"replace":0,"remove":12,)")) << preview;
  ASSERT_NE(run_job("deploy_run").find(R"("ok":true)"), std::string::npos);
  for (int n = 1; n <= 6; ++n) {
    EXPECT_FALSE(fs::exists(mods_folder / fmt::format("mod-{}", n) / "a.ini")) << n;
    EXPECT_TRUE(fs::exists(staged(n) / "data" / fmt::format("mod-{}", n) / "a.ini")) << n;
  }

  // Installed again, a mod takes its folder back and deploys as before.
  ASSERT_NE(install(1).find(R"("ok":true)"), std::string::npos);
  EXPECT_EQ(mod_refs(), std::vector<std::string>{"ada/mod-1"});
  ASSERT_NE(run_job("deploy_run").find(R"("ok":true)"), std::string::npos);
  EXPECT_TRUE(fs::exists(mods_folder / "mod-1" / "b.ini"));
  // Uninstalled, its folder goes with it.
  EXPECT_TRUE(call("mods_uninstall", R"({"refs":["ada/mod-1"]})").starts_with("ok ")) << "mods_uninstall";
  EXPECT_FALSE(fs::exists(staged(1)));
  EXPECT_TRUE(fs::exists(staged(2)));
}

}  // namespace
}  // namespace qv::commands
