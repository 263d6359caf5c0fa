// The game-install commands through the dispatcher with JSON arguments, over a real backend and a
// real library.db in a temp folder, the game layer's detection and identification over a fake
// system environment (a Steam library and a Rockstar default folder holding game executables),
// and fakes for the definition, volumes, deploy state and downloads.
#include "qv/commands/settings/game_commands.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "../../support/rerun_with_mounts.hpp"
#include "command_reply_texts.hpp"
#include "core_ports_fixture.hpp"
#include "dispatch_call.hpp"
#include "fake_launcher.hpp"
#include "job_fixture.hpp"
#include "pe_builder.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/jobs/ui_event_hub.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/games/game_adapters.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/game/game_port.hpp"
#include "qv/game/game_service.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "test_support.hpp"

namespace qv::commands {
namespace {

namespace fs = std::filesystem;

class FixedGameDefinition final : public game::DefinitionSource {
 public:
  game::DefinitionPtr current() const override { return definition; }
  game::DefinitionPtr definition;
};

// Lists fixed downloads; nothing else is asked of it here.
class ListedGameDownloads final : public core::DownloadQueue {
 public:
  core_types::CoreResult<std::string> enqueue(core::DownloadRequest) override { return unused(); }
  core_types::CoreResult<void> pause(const std::string&) override { return unused(); }
  core_types::CoreResult<void> resume(const std::string&) override { return unused(); }
  core_types::CoreResult<void> cancel(const std::string&) override { return unused(); }
  std::vector<core::DownloadEntry> list() override {
    std::lock_guard lock(mutex);
    return entries;
  }
  core_types::CoreResult<std::optional<std::string>> reuse(const core::DownloadRequest&) override { return unused(); }
  core_types::CoreResult<fs::path> wait(const std::string&, std::shared_ptr<const std::atomic<bool>>) override { return unused(); }

  void put(core_types::DownloadState state) {
    std::lock_guard lock(mutex);
    core::DownloadEntry entry;
    entry.id = "d" + std::to_string(entries.size() + 1);
    entry.state = state;
    entries.push_back(entry);
  }

  std::mutex mutex;
  std::vector<core::DownloadEntry> entries;

 private:
  static std::unexpected<core_types::CoreError> unused() { return std::unexpected(core_types::CoreError::internal("not in tests")); }
};

// The deploy port's report of an install's deployed files waits while `hold` is set, from its
// `hold_from`-th call on; the test lets it go on.
class GatedDeployPort final : public core::test::FakeDeployPort {
 public:
  core_types::CoreResult<core_types::DeployedState> deployed_files(const core_types::GameInstallRecord& install) override {
    {
      std::unique_lock lock(mutex);
      if (++calls >= hold_from) {
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
      }
    }
    return FakeDeployPort::deployed_files(install);
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
  bool wait_held() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  int hold_from = 1 << 30;
  bool hold = true;
  bool held = false;
};

// A JSON string's text, quotes included.
std::string json_quoted(const fs::path& path) {
  std::string out;
  json::write_string(path.string(), out);
  return out;
}

class GameCommands : public core::test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    // What the game layer finds: a Steam library and the Rockstar default folder.
    steam_game = dir.path() / "Steam/steamapps/common/Grand Theft Auto VI";
    rockstar_game = dir.path() / "Rockstar/GTA VI";
    auto found = std::make_shared<game::Definition>();
    found->executables = {"GTA6.exe"};
    found->stores.steam = gsd::doc::SteamStore{};
    found->stores.steam->install_dir_names = {"Grand Theft Auto VI"};
    found->stores.rockstar = gsd::doc::RockstarStore{};
    found->stores.rockstar->default_paths = {rockstar_game.string()};
    definitions->definition = found;
    env->steam = {dir.path() / "Steam"};
    make_game(steam_game);
    make_game(rockstar_game);

    // The definition the core evaluates: revision 7, build 1.0.4 supported, the game root.
    auto definition = game_root_definition();
    definition.revision = 7;
    gsd::model::GsdBuild supported;
    supported.version = {1, 0, 4};
    supported.status = gsd::model::GsdBuildStatus::Supported;
    definition.builds = {supported};
    use_definition(std::move(definition));
    volumes->volumes[dir.path().string()] = core_types::VolumeInfo{"vol-1", 1u << 30, true, true};

    core::CorePorts p = ports();
    p.deploy = deploy_port;
    p.game_host = std::make_shared<core::GameHostAdapter>(std::make_shared<game::GameHost>(games));
    p.events = hub;
    p.downloads = downloads;
    backend::WiredServices wired;
    wired.ports = p;
    wired.hub = hub;
    wired.deploy = std::make_shared<core::DeployService>(p);
    config.data_dir = dir.path() / "data";
    fs::create_directories(config.data_dir);
    backend = std::make_shared<backend::RealBackend>(config, std::nullopt, std::move(wired), sink);
    backend::jobtest::run_jobs_on(backend, runtime, sleeper);
    dispatch_over(backend);
  }
  void TearDown() override {
    deploy_port->release();
    runtime.stop();
    sleeper->drop_all();
  }

  void dispatch_over(backend::BackendHandle served) {
    state = std::make_unique<AppState>(config, std::move(served));
    CommandTable table;
    add_game_commands(table, *state, rules);
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  void make_game(const fs::path& folder) {
    game::testing::write_file(folder / "GTA6.exe", game::testing::PeBuilder::build({.file_version = {{1, 0, 4, 0}}}));
  }

  // The reply of one call, as the page receives it.
  std::string call(std::string name, std::string_view args = "{}") {
    return test_calls::dispatch_and_wait(*dispatcher, std::move(name), args);
  }
  std::string call_with_path(std::string name, const std::string& id, const fs::path& path) {
    return call(std::move(name), fmt::format(R"({{"id":"{}","path":{}}})", id, json_quoted(path)));
  }
  std::string add(const fs::path& folder) { return call("games_add", fmt::format(R"({{"path":{}}})", json_quoted(folder))); }

  // One member of the reply's value.
  static std::string member(const std::string& reply, std::string_view key) {
    auto parsed = json::parse(reply);
    const json::JsonValue* value = parsed ? parsed->find("value") : nullptr;
    const json::JsonValue* found = value ? value->find(key) : nullptr;
    return found ? json::to_compact(*found) : "<missing>";
  }

  // A registered install of the library, saved directly.
  core_types::StoredInstall stored(std::string id, bool active, int hour) {
    core_types::StoredInstall i = install(std::move(id), active, core::test::time_at(hour));
    fs::create_directories(i.staging_root);
    EXPECT_TRUE(repo->save_install(i));
    return i;
  }
  std::optional<core_types::StoredInstall> stored_install(const std::string& id) { return repo->get_install(id).value(); }

  // How often the automatic deploy was asked for since its count stood at `since`.
  std::size_t deploy_requests(std::uint64_t since) const { return static_cast<std::size_t>(backend->auto_deploy().generation() - since); }

  std::chrono::steady_clock::time_point now{};
  PickedPaths picks{[this] { return now; }};
  PathRules rules{picks, [] { return std::vector<MountEntry>{}; }};
  fs::path steam_game;
  fs::path rockstar_game;
  std::shared_ptr<game::testing::FakeEnv> env = std::make_shared<game::testing::FakeEnv>();
  std::shared_ptr<FixedGameDefinition> definitions = std::make_shared<FixedGameDefinition>();
  std::shared_ptr<game::GameService> games =
      std::make_shared<game::GameService>(env, definitions, std::make_shared<game::testing::FakeLauncher>());
  std::shared_ptr<GatedDeployPort> deploy_port = std::make_shared<GatedDeployPort>();
  std::shared_ptr<ListedGameDownloads> downloads = std::make_shared<ListedGameDownloads>();
  std::shared_ptr<backend::jobtest::RecordingJobSink> sink = std::make_shared<backend::jobtest::RecordingJobSink>();
  std::shared_ptr<backend::UiEventHub> hub = std::make_shared<backend::UiEventHub>(sink);
  std::shared_ptr<backend::jobtest::ManualSleeper> sleeper = std::make_shared<backend::jobtest::ManualSleeper>();
  platform::Runtime runtime{2, 3};
  shell_core::StartupConfig config;
  std::shared_ptr<backend::RealBackend> backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(GameCommands, ListingInTheOrderAddedWithAbsentValuesLeftOutOrNull) {
  EXPECT_EQ(call("games_list"), reply::ok("[]"));
  // i3's game folder lies on no volume the probe knows.
  core_types::StoredInstall elsewhere = install("i3", false, core::test::time_at(11));
  elsewhere.root = "/qv-nowhere/GTA VI";
  ASSERT_TRUE(repo->save_install(elsewhere));
  stored("i1", true, 9);
  core_types::StoredInstall known = install("i2", false, core::test::time_at(10));
  known.root = steam_game;
  known.build_version = manifest::build_version_from_parts({1, 0, 4}).value();
  known.build_status = core_types::BuildStatus::Known;
  known.last_seen_build = manifest::build_version_from_parts({1, 0, 3}).value();
  ASSERT_TRUE(repo->save_install(known));

  const std::string listed = call("games_list");
  const auto base = dir.path();
  EXPECT_EQ(listed,
            reply::ok(fmt::format(
                R"([{{"id":"i1","store":"steam","root":{},"build":{{"version":null,"status":"unknown"}},"deployMethod":"auto",)"
                R"("active":true,"ready":false,"running":false,"gsdRevision":7,"stagingRoot":{},"stagingSameVolume":true}},)"
                R"({{"id":"i2","store":"steam","root":{},"build":{{"version":"1.0.4","status":"known"}},"deployMethod":"auto",)"
                R"("active":false,"ready":true,"running":false,"gsdRevision":7,"previousBuild":"1.0.3","stagingRoot":{},)"
                R"("stagingSameVolume":true}},)"
                R"({{"id":"i3","store":"steam","root":{},"build":{{"version":null,"status":"unknown"}},"deployMethod":"auto",)"
                R"("active":false,"ready":false,"running":false,"gsdRevision":7,"stagingRoot":{}}}])",
                json_quoted(base / "game-i1"), json_quoted(base / "staging-i1"), json_quoted(steam_game), json_quoted(base / "staging-i2"),
                json_quoted(elsewhere.root), json_quoted(base / "staging-i3"))));
}

TEST_F(GameCommands, WithoutADefinitionTheRevisionIsNullAndNothingIsReady) {
  core_types::StoredInstall known = install("i1", true);
  known.build_version = manifest::build_version_from_parts({1, 0, 4}).value();
  known.build_status = core_types::BuildStatus::Known;
  ASSERT_TRUE(repo->save_install(known));
  gsd->failure = core_types::CoreError::not_found("game support definition", "gta6 (stable)");
  const std::string listed = call("games_list");
  EXPECT_NE(listed.find(R"("ready":false,"running":false,"gsdRevision":null,)"), std::string::npos) << listed;
}

TEST_F(GameCommands, DetectingFlagsStoredFoldersAndCountsAsAPick) {
  // Stored with a trailing "/": the same folder as the one detected.
  core_types::StoredInstall kept = install("i1", true);
  kept.root = steam_game.string() + "/";
  ASSERT_TRUE(repo->save_install(kept));

  // Not picked yet.
  EXPECT_EQ(add(rockstar_game),
            reply::failure("PERMISSION_DENIED", "Choose the game folder again with the picker (or drop it on the window)."));
  const std::string detected = call("games_detect");
  EXPECT_EQ(detected, reply::ok(fmt::format(R"([{{"store":"steam","root":{},"build":{{"version":"1.0.4","status":"known"}},)"
                                          R"("alreadyAdded":true}},)"
                                          R"({{"store":"rockstar","root":{},"build":{{"version":"1.0.4","status":"known"}},)"
                                          R"("alreadyAdded":false}}])",
                                          json_quoted(steam_game), json_quoted(rockstar_game))));
  // Every answered folder counts as picked, the one already added too.
  EXPECT_TRUE(picks.is_picked_path(steam_game.string()));
  EXPECT_EQ(add(steam_game), reply::failure("CONFLICT", "This game folder was already added."));

  // 900 seconds later the pick is gone; detecting again renews it.
  now += std::chrono::seconds(900);
  EXPECT_EQ(add(rockstar_game),
            reply::failure("PERMISSION_DENIED", "Choose the game folder again with the picker (or drop it on the window)."));
  ASSERT_EQ(call("games_detect"), detected);
  const std::string added = add(rockstar_game);
  EXPECT_EQ(member(added, "store"), R"("rockstar")");
  EXPECT_EQ(member(added, "active"), "false");
  // Accepted once, the folder stays accepted for the run.
  now += std::chrono::seconds(3600);
  ASSERT_EQ(member(added, "id").size(), 34u);  // 32 hexadecimal digits in quotes
  ASSERT_TRUE(repo->delete_install(member(added, "id").substr(1, 32)));
  EXPECT_EQ(member(add(rockstar_game), "store"), R"("rockstar")");
}

// Linux tells "GTA VI" from "gta vi": folders whose names differ only in letter case are two game
// folders, each detected, and each added as an install of the store that names it.
TEST_F(GameCommands, FoldersThatDifferOnlyInLetterCaseAreDetectedAndAddedApart) {
  const fs::path lower = dir.path() / "Rockstar/gta vi";
  make_game(lower);
  auto found = std::make_shared<game::Definition>(*definitions->definition);
  found->stores.rockstar->default_paths.push_back(lower.string());
  definitions->definition = found;

  const std::string rockstar = R"({{"store":"rockstar","root":{},"build":{{"version":"1.0.4","status":"known"}},"alreadyAdded":{}}})";
  EXPECT_EQ(call("games_detect"),
            reply::ok(fmt::format("[{},{},{}]",
                                  fmt::format(R"({{"store":"steam","root":{},"build":{{"version":"1.0.4","status":"known"}},)"
                                              R"("alreadyAdded":false}})",
                                              json_quoted(steam_game)),
                                  fmt::format(fmt::runtime(rockstar), json_quoted(rockstar_game), "false"),
                                  fmt::format(fmt::runtime(rockstar), json_quoted(lower), "false"))));
  ASSERT_EQ(member(add(rockstar_game), "store"), R"("rockstar")");
  const std::string second = add(lower);
  EXPECT_EQ(member(second, "store"), R"("rockstar")");
  EXPECT_EQ(member(second, "root"), json_quoted(lower));
  const std::string again = call("games_detect");
  EXPECT_NE(again.find(fmt::format(fmt::runtime(rockstar), json_quoted(rockstar_game), "true")), std::string::npos) << again;
  EXPECT_NE(again.find(fmt::format(fmt::runtime(rockstar), json_quoted(lower), "true")), std::string::npos) << again;
}

TEST_F(GameCommands, NothingDetectedAndNothingRegisteredInRecoveryMode) {
  definitions->definition.reset();
  EXPECT_EQ(call("games_detect"), reply::ok("[]"));

  auto broken = std::make_shared<backend::RealBackend>(config, std::nullopt, backend::LibraryFailure{"library.db: locked"}, sink);
  broken->attach_runtime(runtime);
  dispatch_over(broken);
  const std::string refused = reply::failure("INTERNAL", "The app couldn't open its library: library.db: locked");
  EXPECT_EQ(call("games_detect"), refused);
  EXPECT_EQ(call("games_list"), refused);
  EXPECT_FALSE(picks.is_picked_path(steam_game.string()));
}

TEST_F(GameCommands, AddingTheFirstAndASecondInstall) {
  picks.remember_picked_path(rockstar_game.string());
  picks.remember_picked_path(steam_game.string());
  const std::string first = add(rockstar_game);
  EXPECT_EQ(first, reply::ok(fmt::format(R"({{"id":"00000000000040008000000000000001","store":"rockstar","root":{},)"
                                       R"("build":{{"version":"1.0.4","status":"known"}},"deployMethod":"auto","active":true,)"
                                       R"("ready":true,"running":false,"gsdRevision":7,"stagingRoot":{},"stagingSameVolume":true}})",
                                       json_quoted(rockstar_game),
                                       json_quoted(dir.path() / "Rockstar/QuorvelData/00000000000040008000000000000001"))));
  // White space around the text is not part of the folder.
  const std::string second = call("games_add", fmt::format(R"({{"path":{}}})", json_quoted("  " + steam_game.string() + " ")));
  EXPECT_EQ(member(second, "active"), "false");
  EXPECT_EQ(member(second, "store"), R"("steam")");
  EXPECT_EQ(member(second, "root"), json_quoted(steam_game));
  EXPECT_EQ(member(second, "stagingRoot"),
            json_quoted(dir.path() / "Steam/steamapps/common/QuorvelData/00000000000040008000000000000003"));
  // The first install stays the active one; each has its profile "Default".
  EXPECT_TRUE(stored_install("00000000000040008000000000000001")->is_active);
  auto profiles = repo->list_profiles("00000000000040008000000000000003").value();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].name, "Default");

  // One "library://changed" a success, with no references.
  ASSERT_EQ(sink->library_changes.size(), 2u);
  EXPECT_EQ(sink->library_changes[0].first, "00000000000040008000000000000001");
  EXPECT_TRUE(sink->library_changes[0].second.empty());
  // The journal folders of both installs, in the library's order.
  std::ifstream journals(config.data_dir / "deploy-journals.json");
  auto text = json::parse(std::string((std::istreambuf_iterator<char>(journals)), {}));
  ASSERT_TRUE(text);
  EXPECT_EQ(json::to_compact(*text), fmt::format("[{},{}]",
                              json_quoted(dir.path() / "Rockstar/QuorvelData/00000000000040008000000000000001"),
                              json_quoted(dir.path() / "Steam/steamapps/common/QuorvelData/00000000000040008000000000000003")));
}

TEST_F(GameCommands, RefusedAddsChangeNothing) {
  picks.remember_picked_path(rockstar_game.string());
  ASSERT_NE(member(add(rockstar_game), "id"), "<missing>");
  sink->library_changes.clear();

  game::testing::write_file(dir.path() / "dropped.txt", "x");
  const fs::path missing = dir.path() / "gone";
  fs::create_directories(dir.path() / "NoGame");
  for (const std::string& p : {rockstar_game.string() + "/", (dir.path() / "dropped.txt").string(), missing.string(),
                            (dir.path() / "NoGame").string()}) {
    picks.remember_picked_path(p);
  }
  struct Case {
    std::string path;
    std::string reply;
  } cases[] = {
      {rockstar_game.string() + "/", reply::failure("CONFLICT", "This game folder was already added.")},
      {(dir.path() / "dropped.txt").string(),
       reply::failure("GAME_NOT_FOUND", "Folder not found: " + (dir.path() / "dropped.txt").string())},
      {missing.string(), reply::failure("GAME_NOT_FOUND", "Folder not found: " + missing.string())},
      {(dir.path() / "NoGame").string(),
       reply::failure("GAME_NOT_FOUND", "The game could not be found: " + (dir.path() / "NoGame").string() +
                                          ": none of GTA6.exe found")},
      {"relative/folder", reply::failure("VALIDATION", "Pick a file or folder on this PC.")},
      {"  ", reply::failure("VALIDATION", "Pick a file or folder on this PC.")},
  };
  for (const auto& c : cases) EXPECT_EQ(add(c.path), c.reply) << c.path;
  EXPECT_EQ(call("games_add", "{}"),
            reply::args_error("invalid args `path` for command `games_add`: command games_add missing required key path"));
  EXPECT_EQ(repo->list_installs().value().size(), 1u);
  EXPECT_TRUE(sink->library_changes.empty());
}

// Without a definition in use the game folder cannot be identified: the reply is the internal error
// the page tells apart as the support file not downloaded yet, and nothing is stored.
TEST_F(GameCommands, AddingWithoutADefinitionChangesNothing) {
  definitions->definition.reset();
  picks.remember_picked_path(rockstar_game.string());
  EXPECT_EQ(add(rockstar_game), reply::failure("INTERNAL", "Internal error: game support definition not loaded"));
  EXPECT_TRUE(repo->list_installs().value().empty());
  EXPECT_TRUE(sink->library_changes.empty());
}

// The install's library folder goes next to the game folder, inside "QuorvelData": a folder there
// that another user could change (open to everyone, theirs, or writable by a group of others) is
// refused before anything is stored, naming the folder and what to do; a sticky folder such as
// /tmp above folders of the user's, and folders above the game folder's parent, are fine; an ACL
// entry that lets another user write counts as the mode bits do. The
// cases with another user's folders run as root, who can give them to uid 65534.
TEST_F(GameCommands, AddingRefusesALibraryFolderAnotherUserCouldChange) {
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string name;
    bool needs_root;
    std::function<void(const fs::path& games)> arrange;  // `games` holds the game folder
    std::string refused;                                  // below `games`; empty: added
    std::string why;
  };
  auto chmod_to = [](const fs::path& p, mode_t m) { ASSERT_EQ(::chmod(p.c_str(), m), 0) << p; };
  auto chown_to = [](const fs::path& p, uid_t u, gid_t g) { ASSERT_EQ(::chown(p.c_str(), u, g), 0) << p; };
  const std::string open_to_all = "other users can write to {1}, and so change what the app writes and deletes "
                                  "through it. Move the library folder to a folder of your own, or take their write "
                                  "access to {1} away (chmod go-w).";
  const std::string theirs = "{1} belongs to another user, who could change what the app writes and deletes through "
                             "it. Move the library folder to a folder of your own, or make {1} yours (chown).";
  const std::vector<Case> cases = {
      {"QuorvelData open to everyone", false,
       [&](const fs::path& g) { fs::create_directories(g / "QuorvelData"); chmod_to(g / "QuorvelData", 0777); },
       "QuorvelData", open_to_all},
      {"the game folder's parent open to everyone", false, [&](const fs::path& g) { chmod_to(g, 0777); }, ".",
       open_to_all},
      {"a sticky parent, QuorvelData not there yet", false, [&](const fs::path& g) { chmod_to(g, 01777); }, "", ""},
      {"a sticky parent above the user's QuorvelData", false,
       [&](const fs::path& g) { chmod_to(g, 01777); fs::create_directories(g / "QuorvelData"); }, "", ""},
      // As a shared games disk is: every user may write there through an ACL entry, while the mode
      // bits (the mask) read as the owner's alone.
      {"the game folder's parent shared through its ACL", false,
       [&](const fs::path& g) {
         const std::string command = "setfacl -R -m u:nobody:rwx,d:u:nobody:rwx '" + g.string() + "'";
         ASSERT_EQ(std::system(command.c_str()), 0) << command;
       },
       ".", open_to_all},
      {"a folder above the parent open to everyone", false,
       [&](const fs::path& g) { chmod_to(g.parent_path(), 0777); }, "", ""},
      {"another user's QuorvelData", true,
       [&](const fs::path& g) { fs::create_directories(g / "QuorvelData"); chown_to(g / "QuorvelData", kNobody, kNobody); },
       "QuorvelData", theirs},
      {"another user's QuorvelData in a sticky parent", true,
       [&](const fs::path& g) {
         chmod_to(g, 01777);
         fs::create_directories(g / "QuorvelData");
         chown_to(g / "QuorvelData", kNobody, kNobody);
       },
       "QuorvelData", theirs},
      {"a parent writable by a group of other users", true,
       [&](const fs::path& g) { chown_to(g, 0, kNobody); chmod_to(g, 0775); }, ".", open_to_all},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    const fs::path games = dir.path() / ("case-" + std::to_string(n++)) / "games";
    const fs::path game = games / "Grand Theft Auto VI";
    make_game(game);
    c.arrange(games);
    if (HasFatalFailure()) return;
    picks.remember_picked_path(game.string());
    const std::size_t stored_before = repo->list_installs().value().size();
    const std::size_t changes_before = sink->library_changes.size();
    const std::string id = fmt::format("00000000000040008000{:012d}", ids->next);
    const std::string reply = add(game);
    if (c.refused.empty()) {
      EXPECT_EQ(member(reply, "stagingRoot"), json_quoted(games / "QuorvelData" / id)) << c.name << ": " << reply;
      continue;
    }
    const fs::path folder = c.refused == "." ? games : games / c.refused;
    EXPECT_EQ(reply, reply::failure("PERMISSION_DENIED",
                                    "Permission denied: " +
                                        fmt::format(fmt::runtime("The library folder {0} can't be used safely: " + c.why),
                                                    (games / "QuorvelData" / id).string(), folder.string())))
        << c.name;
    EXPECT_EQ(repo->list_installs().value().size(), stored_before) << c.name;
    EXPECT_EQ(sink->library_changes.size(), changes_before) << c.name;
    EXPECT_FALSE(fs::exists(games / "QuorvelData" / id)) << c.name;
  }
  if (!root) GTEST_SKIP() << "the cases with another user's folders run as root";
}

// The user's own group counts as one of other users when a second entry of its number (groupadd
// -o, usermod -aG) has another member: the kernel gives that member the group, so a games folder
// writable by the group is refused as the library folder's place, naming the entry. The group
// database is bound over /etc/group in a mount namespace of the test's own (root only).
TEST_F(GameCommands, AddingRefusesAGamesFolderOfTheUsersGroupSharedUnderASecondName) {
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const gid_t gid = pw->pw_gid;
  const std::string mates = std::string(pw->pw_name) + "mates";
  auto arrange = [&](const fs::path& games) {
    make_game(games / "Grand Theft Auto VI");
    ASSERT_EQ(::chown(games.c_str(), ::geteuid(), gid), 0);
    ASSERT_EQ(::chmod(games.c_str(), 0775), 0);
  };
  if (auto folder = qv::testing::mounts_folder()) {
    const fs::path games = dir.path() / "games";
    arrange(games);
    if (HasFatalFailure()) return;
    const fs::path game = games / "Grand Theft Auto VI";
    picks.remember_picked_path(game.string());
    const std::string id = fmt::format("00000000000040008000{:012d}", ids->next);
    EXPECT_EQ(add(game),
              reply::failure("PERMISSION_DENIED",
                             fmt::format("Permission denied: The library folder {0}/QuorvelData/{1} can't be used safely: "
                                         "other users can write to {0} (nobody is in the group {2} (gid {3})), and so "
                                         "change what the app writes and deletes through it. Move the library folder "
                                         "to a folder of your own, or take their write access to {0} away (chmod go-w).",
                                         games.string(), id, mates, gid)));
    EXPECT_TRUE(repo->list_installs().value().empty());
    EXPECT_FALSE(fs::exists(games / "QuorvelData"));
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "a group database of its own takes root";
  // Without the second entry the user's private group is the user's alone: the game is added.
  const fs::path games = dir.path() / "alone" / "games";
  arrange(games);
  if (HasFatalFailure()) return;
  picks.remember_picked_path((games / "Grand Theft Auto VI").string());
  if (member(add(games / "Grand Theft Auto VI"), "stagingRoot") == "<missing>")
    GTEST_SKIP() << "this user's primary group is shared";
  const fs::path group = dir.path() / "group";
  fs::copy_file("/etc/group", group);
  std::ofstream(group, std::ios::app) << mates << ":x:" << gid << ":nobody\n";
  ::chmod(group.c_str(), 0644);
  auto rerun = qv::testing::rerun_with_mounts(dir.path(), "mount --bind " + group.string() + " /etc/group");
  if (!rerun) GTEST_SKIP() << rerun.error();
  EXPECT_EQ(*rerun, 0) << "the add with the second group entry was not refused (above)";
}

TEST_F(GameCommands, RemovingAnInstall) {
  const auto first = stored("i1", true, 9);
  stored("i2", false, 10);
  stored("i3", false, 11);
  game::testing::write_file(first.staging_root / "kept.bin", "x");

  backend->running_jobs.fetch_add(1);
  EXPECT_EQ(call("games_remove", R"({"id":"i2"})"),
            reply::failure("CONFLICT", "Wait until the running deploy, install or download finishes."));
  backend->running_jobs.fetch_sub(1);

  core_types::DeployedState deployed;
  deployed.install_id = "i2";
  deployed.backups.push_back(core_types::BackupEntry{core_types::DeployTarget{core_types::TargetRoot::Game, "a.rpf", "a.rpf"}, "set-1", 4});
  deploy_port->deployed_by_install["i2"] = deployed;
  EXPECT_EQ(call("games_remove", R"({"id":"i2"})"),
            reply::failure("CONFLICT", "Mods are still deployed to this game. Restore the vanilla game before removing it."));
  EXPECT_EQ(call("games_remove", R"({"id":"x"})"), reply::failure("NOT_FOUND", "Game install `x` was not found."));
  EXPECT_EQ(repo->list_installs().value().size(), 3u);

  // The active one goes: the first of the others becomes active; its files stay on disk.
  EXPECT_EQ(call("games_remove", R"({"id":"i1"})"), reply::ok("null"));
  EXPECT_FALSE(stored_install("i1"));
  EXPECT_TRUE(stored_install("i2")->is_active);
  EXPECT_FALSE(stored_install("i3")->is_active);
  EXPECT_TRUE(fs::exists(first.staging_root / "kept.bin"));
  EXPECT_FALSE(fs::exists(config.data_dir / "deploy-journals.json"));
  EXPECT_TRUE(sink->library_changes.empty());
}

TEST_F(GameCommands, ChoosingTheActiveInstall) {
  stored("i1", true, 9);
  stored("i2", false, 10);
  EXPECT_EQ(call("games_set_active", R"({"id":"I2"})"), reply::failure("NOT_FOUND", "Game install `I2` was not found."));
  EXPECT_TRUE(stored_install("i1")->is_active);
  const std::string chosen = call("games_set_active", R"({"id":"i2"})");
  EXPECT_EQ(member(chosen, "id"), R"("i2")");
  EXPECT_EQ(member(chosen, "active"), "true");
  EXPECT_FALSE(stored_install("i1")->is_active);
}

TEST_F(GameCommands, SettingTheDeployMethodStoresItAndAsksForTheAutomaticDeploy) {
  stored("i1", true, 9);
  const std::uint64_t asked = backend->auto_deploy().generation();
  for (const auto* method : {R"("hardlink")", R"({"copy":null})"}) {
    const std::string answer = call("games_set_deploy_method", fmt::format(R"({{"id":"i1","method":{}}})", method));
    EXPECT_EQ(member(answer, "deployMethod"), method[0] == '"' ? std::string(method) : R"("copy")") << answer;
  }
  EXPECT_EQ(stored_install("i1")->method_preference, core_types::DeployPreference::Copy);
  EXPECT_EQ(deploy_requests(asked), 2u);

  const std::string refused = "invalid args `method` for command `games_set_deploy_method`: ";
  for (const auto* bad : {R"("Copy")", R"({"copy":true})", R"({"copy":null,"auto":null})", R"(3)"}) {
    const std::string answer = call("games_set_deploy_method", fmt::format(R"({{"id":"i1","method":{}}})", bad));
    EXPECT_TRUE(answer.starts_with(R"({"ok":false,"error":")" + refused)) << bad << ": " << answer;
  }
  EXPECT_EQ(call("games_set_deploy_method", R"({"id":"x","method":"auto"})"),
            reply::failure("NOT_FOUND", "Game install `x` was not found."));
  EXPECT_EQ(stored_install("i1")->method_preference, core_types::DeployPreference::Copy);
  EXPECT_EQ(deploy_requests(asked), 2u);
}

// A library over the test's one that runs `hook` once, at the first look-up of an install.
class HookedRepo final : public core_types::LibraryRepo {
 public:
  HookedRepo(core_types::LibraryRepo& inner, std::function<void()> hook) : inner_(inner), hook_(std::move(hook)) {}
#define QV_HOOKED(ret, name, params, args) \
  ret name params override { return inner_.name args; }
  QV_HOOKED(core_types::CoreResult<void>, backup_native_storage, (), ())
  QV_HOOKED(core_types::CoreResult<std::vector<core_types::StoredInstall>>, list_installs, (), ())
  QV_HOOKED(core_types::CoreResult<void>, save_install, (const core_types::StoredInstall& a), (a))
  QV_HOOKED(core_types::CoreResult<void>, delete_install, (const std::string& a), (a))
  QV_HOOKED(core_types::CoreResult<std::vector<core_types::StoredMod>>, list_mods, (const std::string& a), (a))
  QV_HOOKED(core_types::CoreResult<std::optional<core_types::StoredMod>>, find_mod, (const std::string& a, const manifest::RefParts& b), (a, b))
  QV_HOOKED(core_types::CoreResult<void>, save_mod, (const core_types::StoredMod& a), (a))
  QV_HOOKED(core_types::CoreResult<void>, delete_mod, (const std::string& a, const manifest::RefParts& b), (a, b))
  QV_HOOKED(core_types::CoreResult<std::vector<core_types::StoredVersion>>, list_versions,
            (const std::string& a, const manifest::RefParts& b), (a, b))
  QV_HOOKED(core_types::CoreResult<std::vector<core_types::StoredVersion>>, list_install_versions, (const std::string& a), (a))
  QV_HOOKED(core_types::CoreResult<std::optional<core_types::StoredVersion>>, get_version, (const std::string& a, const std::string& b),
            (a, b))
  QV_HOOKED(core_types::CoreResult<void>, save_version,
            (const core_types::StoredVersion& a, const std::vector<core_types::StoredVersionFile>& b), (a, b))
  QV_HOOKED(core_types::CoreResult<void>, set_remote_meta,
            (const std::string& a, const std::string& b, const std::optional<core_types::RemoteMeta>& c), (a, b, c))
  QV_HOOKED(core_types::CoreResult<void>, delete_version, (const std::string& a, const std::string& b), (a, b))
  QV_HOOKED(core_types::CoreResult<std::vector<core_types::StoredVersionFile>>, list_version_files,
            (const std::string& a, const std::string& b), (a, b))
  QV_HOOKED(core_types::CoreResult<std::vector<core_types::StoredProfile>>, list_profiles, (const std::string& a), (a))
  QV_HOOKED(core_types::CoreResult<std::optional<core_types::StoredProfile>>, get_profile, (const std::string& a), (a))
  QV_HOOKED(core_types::CoreResult<void>, save_profile, (const core_types::StoredProfile& a), (a))
  QV_HOOKED(core_types::CoreResult<void>, delete_profile, (const std::string& a), (a))
  QV_HOOKED(core_types::CoreResult<std::optional<json::JsonValue>>, get_setting, (const std::string& a), (a))
  QV_HOOKED(core_types::CoreResult<void>, put_setting, (const std::string& a, const json::JsonValue& b), (a, b))
  QV_HOOKED(core_types::CoreResult<std::optional<std::uint64_t>>, data_version, (), ())
#undef QV_HOOKED
  core_types::CoreResult<std::optional<core_types::StoredInstall>> get_install(const std::string& id) override {
    if (auto hook = std::exchange(hook_, nullptr)) hook();
    return inner_.get_install(id);
  }
  core_types::CoreResult<void> transaction(const TransactionBody& body) override {
    return inner_.transaction([&](core_types::LibraryRepo& tx) {
      HookedRepo bound(tx, std::exchange(hook_, nullptr));
      return body(bound);
    });
  }

 private:
  core_types::LibraryRepo& inner_;
  std::function<void()> hook_;
};

TEST_F(GameCommands, AMovedLibraryFolderIsNotOverwrittenByTheDeployMethod) {
  const auto first = stored("i1", true, 9);
  const fs::path new_folder = dir.path() / "moved";
  // The move records its folder from a copy read before the method changed, right after the
  // method's look-up of the install: whichever lands first, both changes stay.
  std::thread mover;
  std::mutex mutex;
  std::condition_variable changed;
  bool switched = false;
  HookedRepo hooked(*repo, [&] {
    mover = std::thread([&, moved = first] mutable {
      moved.staging_root = new_folder;
      EXPECT_TRUE(core::record_library_folder_switch(*repo, moved, first.staging_root, new_folder));
      std::lock_guard lock(mutex);
      switched = true;
      changed.notify_all();
    });
    // Inside the method's transaction the switch must wait for its end.
    std::unique_lock lock(mutex);
    EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return switched; }));
  });
  core::CorePorts p = backend->services()->get().ports;
  p.repo = std::shared_ptr<core_types::LibraryRepo>(std::shared_ptr<void>(), &hooked);
  backend::WiredServices wired;
  wired.ports = p;
  auto interleaved = std::make_shared<backend::RealBackend>(config, std::nullopt, std::move(wired), sink);
  backend::jobtest::run_jobs_on(interleaved, runtime, sleeper);
  dispatch_over(interleaved);

  EXPECT_EQ(member(call("games_set_deploy_method", R"({"id":"i1","method":"symlink"})"), "deployMethod"), R"("symlink")");
  mover.join();
  const auto after = stored_install("i1");
  EXPECT_EQ(after->method_preference, core_types::DeployPreference::Symlink);
  EXPECT_EQ(after->staging_root, new_folder);
}

class StagingCommands : public GameCommands {
 protected:
  void SetUp() override {
    GameCommands::SetUp();
    game_install = stored("i1", true, 9);
    game::testing::write_file(game_install.staging_root / "one.bin", "1");
    fs::create_directories(game_install.root);
  }
  // A folder the user picked.
  fs::path picked(const fs::path& folder) {
    picks.remember_picked_path(folder.string());
    return folder;
  }
  std::string check(const fs::path& folder) { return call_with_path("games_staging_check", "i1", picked(folder)); }
  std::string move(const fs::path& folder) { return call_with_path("games_staging_move", "i1", picked(folder)); }
  // The deployment is read once by each of the next `checks` folder checks; the report after
  // them (the move job's) waits until the test releases it.
  void hold_job_after_checks(int checks) {
    std::lock_guard lock(deploy_port->mutex);
    deploy_port->hold_from = deploy_port->calls + checks + 1;
  }
  core_types::StoredInstall game_install;
};

TEST_F(StagingCommands, CheckingAFolder) {
  game::testing::write_file(dir.path() / "full/one.txt", "x");
  fs::create_directories(dir.path() / "shared");
  ::chmod((dir.path() / "shared").c_str(), 0777);  // another user could put a library folder of theirs there
  struct Case {
    fs::path folder;
    std::string reply;
  } cases[] = {
      {dir.path() / "full", reply::failure("CONFLICT", "The target folder must be empty.")},
      {dir.path() / "full/one.txt", reply::failure("CONFLICT", "The target folder must be empty.")},
      {game_install.root / "mods",
       reply::failure("VALIDATION", "Pick a folder outside the game folder: game updates and file checks could delete the library.")},
      {game_install.staging_root, reply::failure("VALIDATION", "Pick a folder outside the current library folder.")},
      {dir.path() / "shared/library",
       reply::failure("PERMISSION_DENIED",
                      fmt::format("Permission denied: The library folder {0}/library can't be used safely: other users "
                                  "can write to {0}, and so change what the app writes and deletes through it. Move the "
                                  "library folder to a folder of your own, or take their write access to {0} away "
                                  "(chmod go-w).",
                                  (dir.path() / "shared").string()))},
      {"/etc/library", reply::failure("VALIDATION", "Pick a folder outside Windows, Program Files and ProgramData.")},
      {dir.path() / "new",
       reply::ok(fmt::format(R"({{"from":{},"to":{},"sameVolume":true,"sizeBytes":1,"freeBytes":{},"redeploy":false}})",
                           json_quoted(game_install.staging_root), json_quoted(dir.path() / "new"), 1u << 30))},
      // A volume that cannot be examined leaves both facts out.
      {"/qv-nowhere/library",
       reply::ok(fmt::format(R"({{"from":{},"to":"/qv-nowhere/library","sizeBytes":1,"redeploy":false}})",
                           json_quoted(game_install.staging_root)))},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.folder), c.reply) << c.folder;
  EXPECT_EQ(call_with_path("games_staging_check", "i1", dir.path() / "not-picked"),
            reply::failure("PERMISSION_DENIED", "Choose the folder again with the picker (or drop it on the window)."));
  EXPECT_EQ(call_with_path("games_staging_check", "x", picked(dir.path() / "new")),
            reply::failure("NOT_FOUND", "Game install `x` was not found."));
}

TEST_F(StagingCommands, FreeSpaceCountsOffTheGamesVolumeUnlessTheFolderCanBeRenamed) {
  // The library on a volume of its own, with no room left; the game on vol-1, with none either.
  volumes->volumes[dir.path().string()] = core_types::VolumeInfo{"vol-1", 0, true, true};
  volumes->volumes[game_install.staging_root.string()] = core_types::VolumeInfo{"vol-lib", 0, true, true};
  volumes->volumes[(dir.path() / "other").string()] = core_types::VolumeInfo{"vol-2", 1u << 20, true, true};
  volumes->volumes[(dir.path() / "small").string()] = core_types::VolumeInfo{"vol-3", 0, true, true};
  // Another volume too small: refused with the size needed.
  EXPECT_EQ(move(dir.path() / "small/library"), reply::failure("CONFLICT", "Not enough free space there: the library needs 1 MB."));
  // Beside the game: no room is tested on the game's volume, and the move starts.
  const fs::path beside_game = dir.path() / "beside";
  EXPECT_EQ(member(check(beside_game), "sameVolume"), "true");
  const std::string beside = move(beside_game);
  ASSERT_NE(member(beside, "jobId"), "<missing>") << beside;
  EXPECT_EQ(sink->wait_finished(member(beside, "jobId").substr(1, 36)).ok, true);
  EXPECT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; }));
  volumes->volumes[beside_game.string()] = core_types::VolumeInfo{"vol-1", 0, true, true};
  // Enough room on another volume.
  const std::string started = move(dir.path() / "other/library");
  EXPECT_TRUE(std::regex_match(member(started, "jobId"), std::regex(R"("job_[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")")))
      << started;
  EXPECT_EQ(sink->wait_finished(member(started, "jobId").substr(1, 36)).ok, true);
  EXPECT_EQ(stored_install("i1")->staging_root, dir.path() / "other/library");
  EXPECT_TRUE(fs::exists(dir.path() / "other/library/one.bin"));
}

TEST_F(StagingCommands, RenameOnTheLibrarysVolumeNeedsNoRoom) {
  volumes->volumes[dir.path().string()] = core_types::VolumeInfo{"vol-1", 0, true, true};
  const std::string started = move(dir.path() / "renamed");
  ASSERT_NE(member(started, "jobId"), "<missing>") << started;
  EXPECT_TRUE(sink->wait_finished(member(started, "jobId").substr(1, 36)).ok);
  EXPECT_EQ(stored_install("i1")->staging_root, dir.path() / "renamed");
}

TEST_F(StagingCommands, UnfinishedDownloadsAndRunningWorkRefuseTheMove) {
  downloads->put(core_types::DownloadState::Done);
  downloads->put(core_types::DownloadState::Paused);
  const fs::path target = dir.path() / "new";
  EXPECT_EQ(member(check(target), "sizeBytes"), "1");
  EXPECT_EQ(move(target), reply::failure("CONFLICT", "Finish or cancel the downloads first: they are saved in the library folder."));
  downloads->put(core_types::DownloadState::Downloading);
  EXPECT_EQ(move(target), reply::failure("CONFLICT", "Wait for the running downloads, installs and deploys to finish."));
  downloads->entries.clear();

  // The move waits exactly when the backend says work is running; a paused download is not
  // running work, it keeps the move for its own reason.
  const std::string waits = reply::failure("CONFLICT", "Wait for the running downloads, installs and deploys to finish.");
  for (const auto state : {core_types::DownloadState::Queued, core_types::DownloadState::Downloading,
                           core_types::DownloadState::Paused, core_types::DownloadState::Verifying,
                           core_types::DownloadState::Installing}) {
    downloads->put(state);
    const bool running = platform::run_sync(runtime, backend->has_running_work());
    EXPECT_EQ(move(target) == waits, running) << static_cast<int>(state);
    downloads->entries.clear();
  }

  // The first move's job holds its slot from the busy test on; a second move is refused while
  // it runs, and the slot is given back when it ends.
  hold_job_after_checks(1);
  const std::string started = move(target);
  ASSERT_NE(member(started, "jobId"), "<missing>") << started;
  ASSERT_TRUE(deploy_port->wait_held());
  EXPECT_EQ(move(dir.path() / "second"), reply::failure("CONFLICT", "Wait for the running downloads, installs and deploys to finish."));
  EXPECT_EQ(call("games_remove", R"({"id":"i1"})"),
            reply::failure("CONFLICT", "Wait until the running deploy, install or download finishes."));
  deploy_port->release();
  EXPECT_TRUE(sink->wait_finished(member(started, "jobId").substr(1, 36)).ok);
  EXPECT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; }));
  // A refused move gives its slot back too.
  EXPECT_EQ(move(game_install.root / "x"),
            reply::failure("VALIDATION", "Pick a folder outside the game folder: game updates and file checks could delete the library."));
  EXPECT_EQ(backend->running_jobs.load(), 0u);
}

TEST_F(StagingCommands, TwoMovesAtTheSameMomentStartOneJob) {
  hold_job_after_checks(1);  // the move that gets the slot checks once; its job then waits
  std::string a;
  std::string b;
  std::thread first([&] { a = move(dir.path() / "a"); });
  std::thread second([&] { b = move(dir.path() / "b"); });
  first.join();
  second.join();
  const std::string refused = reply::failure("CONFLICT", "Wait for the running downloads, installs and deploys to finish.");
  EXPECT_TRUE((a == refused) != (b == refused)) << a << "\n" << b;
  deploy_port->release();
  EXPECT_TRUE(backend::jobtest::eventually([&] { return backend->running_jobs.load() == 0; }));
}

}  // namespace
}  // namespace qv::commands
