// The maintenance commands through the dispatcher, over a real backend started on a temporary data
// folder (a real library.db, a damaged one for recovery mode), the web API as a fake on 127.0.0.1,
// a fake restart and a fake opener. Replies are compared as the page receives them.
#include "qv/backend/jobs/job_events.hpp"

#include "qv/commands/settings/maintenance_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <fmt/ranges.h>

#include "dispatch_call.hpp"
#include "../../net/fake_web_api.hpp"
#include "../../support/rerun_with_mounts.hpp"
#include "../../store/player_library.hpp"
#include "../../store/temp_dir.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/net/downloads/download_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/time.hpp"
#include "qv/store/recovery.hpp"
#include "qv/store/schema.hpp"
#include "qv/store/store_repo.hpp"

namespace qv::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The events the page would receive, kept as "name payload".
class KeptEvents final : public EventSink {
 public:
  void emit(std::string_view event, json::JsonValue payload) override {
    std::lock_guard lock(mutex);
    seen.push_back(std::string(event) + " " + json::to_compact(payload));
    changed.notify_all();
  }
  // Waits for an event that starts with `prefix` and holds `part`.
  bool wait_for(std::string_view prefix, std::string_view part = "") {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] {
      for (const auto& e : seen) {
        if (e.starts_with(prefix) && e.find(part) != std::string::npos) return true;
      }
      return false;
    });
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
};

using MaintenanceAnswer = test_calls::CallAnswer;

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below a folder: relative path to its content ("<dir>", "-> target" for links).
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      out[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[relative] = "<dir>";
    } else if (it->is_fifo()) {
      out[relative] = "<pipe>";
    } else {
      out[relative] = read_text(it->path());
    }
  }
  return out;
}

class MaintenanceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.data_dir = dir.path() / "data";
    config.logs_dir = config.data_dir / "logs";
    config.api_base_url = api.base_url();
    config.app_version = "1.0.0";
    fs::create_directories(config.data_dir);
  }
  void TearDown() override {
    runtime.stop();
  }

  void start() {
    backend::WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    backend = backend::start_real_backend(backend_event_sink(events), config, {}, runtime, options);
    state = std::make_unique<AppState>(config, backend);
    CommandTable table;
    MaintenanceShell shell;
    shell.restart = [this] { ++restarts; };
    shell.open_uri = [this](const std::string& uri) -> std::expected<void, std::string> {
      std::lock_guard lock(events->mutex);
      opened.push_back(uri);
      return {};
    };
    add_maintenance_commands(table, *state, std::move(shell));
    dispatcher = std::make_unique<Dispatcher>(std::move(table), runtime.executor());
  }

  MaintenanceAnswer call(std::string_view name, std::string_view args = "{}") {
    return test_calls::dispatch_for_answer(*dispatcher, name, args);
  }
  MaintenanceAnswer move_to(const fs::path& target) {
    std::string args = R"({"path":)";
    json::write_string(target.string(), args);
    return call("data_dir_move", args + "}");
  }
  // A started move, waited for to its end: its job id, every event seen until then and the job's
  // "job://finished" (empty when the move did not start or did not end).
  struct MoveRun {
    std::string job;
    std::vector<std::string> seen;
    std::string finished;
  };
  MoveRun run_move(const fs::path& target) {
    const auto started = move_to(target);
    EXPECT_TRUE(started.ok) << started.text;
    if (!started.ok) return {};
    MoveRun run{*json::parse(started.text)->find("jobId")->as_string(), {}, {}};
    EXPECT_TRUE(events->wait_for("job://finished", run.job));
    run.seen = events->all();
    for (const auto& e : run.seen) {
      if (e.starts_with("job://finished") && e.find(run.job) != std::string::npos) run.finished = e;
    }
    return run;
  }
  // The move ended ok, said it copies the app data, and asked for a restart.
  static void expect_copied_and_restart_asked(const MoveRun& run) {
    ASSERT_FALSE(run.finished.empty());
    EXPECT_EQ(run.finished, R"(job://finished {"jobId":")" + run.job + R"(","ok":true})");
    EXPECT_TRUE(std::ranges::any_of(run.seen, [](const std::string& e) { return e.find("\"Copying the app data\"") != std::string::npos; }));
    EXPECT_TRUE(std::ranges::any_of(run.seen, [](const std::string& e) {
      return e.starts_with("job://progress") && e.find("\"Restart Quorvel to use the new folder\"") != std::string::npos;
    }));
  }
  static std::string error(std::string_view code, std::string_view message) {
    std::string out = fmt::format(R"({{"code":"{}","message":)", code);
    json::write_string(message, out);
    return out + "}";
  }

  core_types::LibraryRepo& repo() { return *backend->services()->get().ports.repo; }

  // Downloads saved in library.db before the start, as an earlier run leaves them, in the downloads
  // folder of the game install "i1" (an_install with `dir/lib`).
  void saved_downloads(std::initializer_list<core_types::DownloadState> states) {
    auto db = store::open_library_db(config.data_dir / "library.db", store::MIGRATIONS);
    ASSERT_TRUE(db);
    ASSERT_TRUE(store::StoreRepo(*db).save_install(install_of(dir.path() / "lib")));
    net::LibraryDownloadStore saved(*db);
    int n = 0;
    for (auto s : states) {
      net::PersistedDownload d;
      d.entry.id = fmt::format("d{}", ++n);
      d.entry.mod_ref = *manifest::RefParts::from_text("a1/bb");
      d.entry.name = "Alpha";
      d.entry.version = *platform::Version::parse("1.0.0");
      d.entry.version_id = "v1";
      d.entry.state = s;
      d.entry.created_at = platform::now();
      d.request.url = core_types::SecretText("https://cdn.example/a.qorv");
      d.request.file_name = "a.qorv";
      d.download_path = dir.path() / "lib" / "downloads" / fmt::format("d{}.qorv", n);
      saved.save(d);
    }
  }
  // One game install whose library folder is `lib`.
  core_types::StoredInstall install_of(const fs::path& lib) const {
    core_types::StoredInstall install;
    install.id = "i1";
    install.root = dir.path() / "game";
    install.staging_root = lib;
    install.is_active = true;
    return install;
  }
  void an_install(const fs::path& lib) { ASSERT_TRUE(repo().save_install(install_of(lib))); }

  store::test::TempDir dir;
  platform::Runtime runtime{2, 4};
  net::testing::FakeWebApi api;
  std::shared_ptr<KeptEvents> events = std::make_shared<KeptEvents>();
  shell_core::StartupConfig config;
  backend::RealBackendHandle backend;
  std::unique_ptr<AppState> state;
  std::unique_ptr<Dispatcher> dispatcher;
  std::atomic<int> restarts{0};
  std::vector<std::string> opened;
};

TEST_F(MaintenanceCommandsTest, CachesClearLeavesDownloadsAloneWhileOneIsPaused) {
  saved_downloads({core_types::DownloadState::Paused, core_types::DownloadState::Done, core_types::DownloadState::Failed});
  start();
  const fs::path lib = dir.path() / "lib";
  an_install(lib);
  write_file(config.data_dir / "studio" / "builds" / "a.qorv", "12345");
  write_file(lib / "downloads" / "left-over.part", "1234567890");
  write_file(lib / "staging" / "a1" / "bb" / "1.0.0" / "f.txt", "kept");

  // Paused: only the studio's builds go; finished downloads leave the queue all the same.
  EXPECT_EQ(call("caches_clear").text, R"({"freedBytes":5})");
  EXPECT_FALSE(fs::exists(config.data_dir / "studio" / "builds"));
  EXPECT_TRUE(fs::exists(lib / "downloads" / "left-over.part"));
  const auto left = backend->services()->get().ports.downloads->list();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].state, core_types::DownloadState::Paused);
  // The page hears of the list as it now is: the paused download alone.
  // A paused download is no running work.
  EXPECT_FALSE(platform::run_sync(runtime, backend->has_running_work()));
  EXPECT_TRUE(events->wait_for(R"(downloads://changed {"items":[{)", R"("id":"d1","name":"Alpha","receivedBytes":0,"ref":"a1/bb","sizeBytes":0,"speedBps":null,"state":"paused","thumbnailUrl":null,"version":"1.0.0"}]})"))
      << fmt::format("{}", fmt::join(events->all(), "\n"));

  // Idle: every install's downloads folder goes too, and the mods stay.
  ASSERT_TRUE(backend->services()->get().ports.downloads->cancel("d1"));
  EXPECT_EQ(call("caches_clear").text, R"({"freedBytes":10})");
  EXPECT_FALSE(fs::exists(lib / "downloads"));
  EXPECT_TRUE(fs::exists(lib / "staging" / "a1" / "bb" / "1.0.0" / "f.txt"));
  EXPECT_TRUE(backend->services()->get().ports.downloads->list().empty());
  EXPECT_EQ(call("caches_clear").text, R"({"freedBytes":0})");
}

// Clearing the caches deletes every install's downloads folder but one that another user could
// change (open to everyone here, so that its library folder could be put back as a link to the
// user's own files): that one is left, logged, and frees nothing, as a folder that cannot be removed.
TEST_F(MaintenanceCommandsTest, CachesClearLeavesADownloadsFolderOthersCanChangeAlone) {
  start();
  const fs::path lib = dir.path() / "lib";
  an_install(lib);
  write_file(config.data_dir / "studio" / "builds" / "a.qorv", "12345");
  write_file(lib / "downloads" / "left-over.part", "1234567890");
  ASSERT_EQ(::chmod((lib / "downloads").c_str(), 0777), 0);
  platform::LogCapture log;
  EXPECT_EQ(call("caches_clear").text, R"({"freedBytes":5})");
  EXPECT_FALSE(fs::exists(config.data_dir / "studio" / "builds"));
  EXPECT_EQ(read_text(lib / "downloads" / "left-over.part"), "1234567890");
  EXPECT_TRUE(log.has_message(fmt::format("couldn't clear {0}: The downloads folder {0} can't be used safely: other users "
                                          "can write to {0}, and so change what the app writes and deletes there. Move "
                                          "the library folder to a folder of your own, or take their write access to {0} "
                                          "away (chmod go-w).",
                                          (lib / "downloads").string())));
  ASSERT_EQ(::chmod((lib / "downloads").c_str(), 0755), 0);
  EXPECT_EQ(call("caches_clear").text, R"({"freedBytes":10})");
  EXPECT_FALSE(fs::exists(lib / "downloads"));
}

TEST_F(MaintenanceCommandsTest, TheDataFolderMoveChecksItsTargetFirst) {
  start();
  remember_picked_path(dir.path().string());
  fs::create_directories(dir.path() / "outside");
  fs::create_directories(config.data_dir / "sub");
  fs::create_directory_symlink(config.data_dir / "sub", dir.path() / "link-in");
  write_file(dir.path() / "full" / ".hidden", "x");
  for (const auto& p : {config.data_dir, config.data_dir / "sub", dir.path(), dir.path() / "link-in",
                        dir.path() / "link-in" / "deeper", dir.path() / "full", dir.path() / "unpicked"}) {
    if (p != dir.path() / "unpicked") remember_picked_path(p.string());
  }
  const std::string outside = "Pick a folder outside the current data folder.";
  EXPECT_EQ(move_to(dir.path() / "unpicked").text,
            error("PERMISSION_DENIED", "Choose the folder again with the picker (or drop it on the window)."));
  EXPECT_EQ(move_to(config.data_dir).text, error("VALIDATION", outside));
  EXPECT_EQ(move_to(config.data_dir / "sub").text, error("VALIDATION", outside));
  EXPECT_EQ(move_to(dir.path()).text, error("VALIDATION", outside));
  EXPECT_EQ(move_to(dir.path() / "link-in").text, error("VALIDATION", outside));
  EXPECT_EQ(move_to(dir.path() / "full").text, error("CONFLICT", "The target folder must be empty."));
  // The backend checks the path without the blanks around it: the data folder itself, not a
  // relative path.
  auto padded = platform::run_sync(runtime, backend->data_dir_move(" \t" + config.data_dir.string() + "  "));
  ASSERT_FALSE(padded);
  EXPECT_EQ(padded.error().message, outside);
  // Running work refuses every move.
  backend->running_jobs += 1;
  remember_picked_path((dir.path() / "outside").string());
  EXPECT_EQ(move_to(dir.path() / "outside").text,
            error("CONFLICT", "Wait for the running downloads, installs and deploys to finish."));
  backend->running_jobs -= 1;
  EXPECT_EQ(call("data_dir_move", "{}").text,
            "invalid args `path` for command `data_dir_move`: command data_dir_move missing required key path");
}

TEST_F(MaintenanceCommandsTest, TheDataFolderIsCopiedCheckedAndUsedFromTheNextStart) {
  write_file(config.data_dir / "config.json", R"({"apiUrl":"http://127.0.0.1:9","demo":false})");
  start();
  an_install(dir.path() / "lib");
  ASSERT_TRUE(repo().put_setting("app.marker", json::JsonValue("moved")));
  write_file(config.data_dir / "gsd" / "keylist.json", "{}");
  write_file(config.data_dir / "crash-reports" / "crash-1.json", R"({"schema":1})");
  write_file(config.data_dir / "logs" / "quorvel.log", "line 1\n");
  fs::create_symlink("gsd/keylist.json", config.data_dir / "keys-link");
  const fs::path target = dir.path() / "new home";
  remember_picked_path(target.string());
  struct stat before {};
  ASSERT_EQ(::stat((config.data_dir / "config.json").c_str(), &before), 0);

  const auto run = run_move(target);
  ASSERT_NO_FATAL_FAILURE(expect_copied_and_restart_asked(run));

  // "config.json" is written in place: the same file, and no second file beside it.
  struct stat after {};
  ASSERT_EQ(::stat((config.data_dir / "config.json").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  for (const auto& entry : fs::directory_iterator(config.data_dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("config.json.")) << entry.path();
  }

  // Every copied file equals its original; the link stays a link.
  auto original = tree_of(config.data_dir);
  auto copy = tree_of(target);
  for (const auto& [path, content] : copy) {
    if (path.starts_with("library.db") || path == "config.json") continue;
    EXPECT_EQ(original[path], content) << path;
  }
  EXPECT_EQ(copy["config.json"], R"({"apiUrl":"http://127.0.0.1:9","demo":false})");
  EXPECT_EQ(copy["keys-link"], "-> gsd/keylist.json");
  EXPECT_EQ(copy["logs/quorvel.log"].substr(0, 7), "line 1\n");
  // The copied library opens, is whole and holds the library's data.
  {
    auto copied = store::open_library_db(target / "library.db", store::MIGRATIONS);
    ASSERT_TRUE(copied);
    auto problems = store::integrity_problems(**copied);
    ASSERT_TRUE(problems);
    EXPECT_TRUE(problems->empty());
    store::StoreRepo copied_repo(*copied);
    auto marker = copied_repo.get_setting("app.marker");
    ASSERT_TRUE(marker && *marker);
    EXPECT_EQ(json::to_compact(**marker), R"("moved")");
  }
  // "config.json" keeps its members and points at the copy by its real path.
  auto written = json::parse(read_text(config.data_dir / "config.json"));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written->find("apiUrl")->as_string(), "http://127.0.0.1:9");
  EXPECT_EQ(*written->find("demo")->as_bool(), false);
  EXPECT_EQ(*written->find("dataDir")->as_string(), fs::canonical(target).string());
  EXPECT_EQ(shell_core::read_file_config(config.data_dir).data_dir, fs::canonical(target).string());
  // Written as indented JSON and nothing after it.
  std::string expected;
  json::write_pretty(*written, expected);
  EXPECT_EQ(read_text(config.data_dir / "config.json"), expected);
  EXPECT_NE(expected.find("\n  \"dataDir\": "), std::string::npos);
  EXPECT_EQ(backend->running_jobs.load(), 0u);
}

// Without an open library the move job fails with the library's failure and copies nothing, for
// a damaged library and for a data folder other users can change.
TEST_F(MaintenanceCommandsTest, InRecoveryModeTheMoveFailsAndCopiesNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string cause;
  };
  const std::vector<Case> cases{
      {"a damaged library", [this] { write_file(config.data_dir / "library.db", std::string(8192, 'x')); },
       "library.db: "},
      {"a data folder others can change",
       [this] { config.data_dir_refusal = "The data folder can't be used safely: other users can write to it."; },
       "The data folder can't be used safely: other users can write to it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config.data_dir);
    fs::create_directories(config.data_dir);
    config.data_dir_refusal.reset();
    write_file(config.data_dir / "config.json", R"({"demo":false})");
    write_file(config.data_dir / "crash-reports" / "crash-1.json", R"({"schema":1})");
    c.arrange();
    start();
    ASSERT_TRUE(backend->in_recovery_mode());
    const fs::path target = dir.path() / "new home";
    remember_picked_path(target.string());

    const auto run = run_move(target);
    ASSERT_FALSE(run.finished.empty());
    EXPECT_NE(run.finished.find(R"("ok":false)"), std::string::npos) << run.finished;
    EXPECT_NE(run.finished.find(R"("code":"INTERNAL")"), std::string::npos) << run.finished;
    EXPECT_NE(run.finished.find("The app couldn't open its library: " + c.cause), std::string::npos) << run.finished;
    EXPECT_FALSE(std::ranges::any_of(run.seen, [](const std::string& e) { return e.find("Copying the app data") != std::string::npos; }));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(read_text(config.data_dir / "config.json"), R"({"demo":false})");
    EXPECT_EQ(backend->running_jobs.load(), 0u);
    dispatcher.reset();
    state.reset();
    backend.reset();
  }
}

// A "config.json" that holds no object (an array, or text that is not JSON) is written again as an
// object that holds "dataDir" alone.
TEST_F(MaintenanceCommandsTest, AConfigThatIsNoObjectBecomesOneWithTheDataFolderAlone) {
  start();
  int n = 0;
  for (const std::string_view old : {R"([{"demo":true}])", "not json {"}) {
    write_file(config.data_dir / "config.json", std::string(old));
    const fs::path target = dir.path() / fmt::format("home {}", ++n);
    remember_picked_path(target.string());
    const auto run = run_move(target);
    ASSERT_NO_FATAL_FAILURE(expect_copied_and_restart_asked(run)) << old;
    auto written = json::parse(read_text(config.data_dir / "config.json"));
    ASSERT_TRUE(written && written->as_object() != nullptr) << old;
    EXPECT_EQ(written->as_object()->size(), 1u) << old;
    EXPECT_EQ(*written->find("dataDir")->as_string(), fs::canonical(target).string()) << old;
  }
}

// The next start holds the new data folder to the folder rule; the move holds its target to it
// first, before anything is copied.
TEST_F(MaintenanceCommandsTest, ATargetOtherUsersCanChangeIsRefusedBeforeTheMove) {
  start();
  struct Case {
    std::string name;
    bool needs_root;
    std::function<void(const fs::path& shared)> arrange;  // `shared` exists; the target is shared/Quorvel
    std::string because;  // in the refusal, after the target
  };
  const std::vector<Case> cases{
      {"a folder above everyone may write", false, [](const fs::path& shared) { fs::permissions(shared, fs::perms::all); },
       "other users can write to {shared}"},
      {"an ACL entry of another user", false,
       [](const fs::path& shared) {
         fs::create_directories(shared / "Quorvel");
         const std::string command = "setfacl -m u:nobody:rwx '" + (shared / "Quorvel").string() + "'";
         ASSERT_EQ(std::system(command.c_str()), 0);
       },
       "other users can write to {shared}/Quorvel through its ACL entry user:nobody:rwx"},
      // Another user made it first, empty and open to all.
      {"another user's empty folder", true,
       [](const fs::path& shared) {
         fs::create_directories(shared / "Quorvel");
         fs::permissions(shared / "Quorvel", fs::perms::all);
         ASSERT_EQ(::chown((shared / "Quorvel").c_str(), 65534, 65534), 0);
       },
       "{shared}/Quorvel belongs to another user"},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    const fs::path shared = dir.path() / fmt::format("shared{}", n++);
    fs::create_directories(shared);
    c.arrange(shared);
    if (::testing::Test::HasFatalFailure()) return;
    const fs::path target = shared / "Quorvel";
    remember_picked_path(target.string());
    std::string because = c.because;
    because.replace(because.find("{shared}"), 8, shared.string());
    const auto refused = move_to(target);
    EXPECT_FALSE(refused.ok) << c.name;
    EXPECT_TRUE(refused.text.starts_with(R"({"code":"PERMISSION_DENIED","message":"The data folder )" + target.string() +
                                         " can't be used safely: " + because))
        << c.name << ": " << refused.text;
    EXPECT_EQ(read_text(config.data_dir / "config.json"), "") << c.name;
    EXPECT_EQ(backend->running_jobs.load(), 0u);
  }
  if (::geteuid() != 0) GTEST_SKIP() << "the folder of another user takes root";
}

// On a disk mounted with fixed modes (ntfs-3g or vfat with uid=, gid=, umask=022) a folder stays
// open to other users whatever chmod does: a move there is refused before anything is copied, the
// folders made for it are removed again, and the data folder stays the one in use. The disk is a
// bindfs mount that ignores chmod and shows every folder 0755, in a mount namespace of the test's
// own (root only).
TEST_F(MaintenanceCommandsTest, ATargetWhoseModeDoesNotChangeIsRefusedBeforeAnythingIsCopied) {
  if (auto folder = qv::testing::mounts_folder()) {
    write_file(config.data_dir / "config.json", R"({"apiUrl":"http://127.0.0.1:9"})");
    start();
    const fs::path target = *folder / "disk" / "games" / "Quorvel";
    remember_picked_path(target.string());
    const auto run = run_move(target);
    ASSERT_FALSE(run.finished.empty());
    EXPECT_NE(run.finished.find("The data folder " + target.string() + " can't be used safely: other users can read " +
                             target.string() + ", and its file system keeps it so: its mode stays 0755 after a chmod "
                             "to 0700. Pick a folder of your own, or mount that file system with modes that keep other "
                             "users out (umask=077 for ntfs-3g or vfat)."),
              std::string::npos)
        << run.finished;
    EXPECT_FALSE(fs::exists(*folder / "disk" / "games"));
    EXPECT_EQ(read_text(config.data_dir / "config.json"), R"({"apiUrl":"http://127.0.0.1:9"})");
    return;
  }
  fs::create_directories(dir.path() / "backing");
  fs::create_directories(dir.path() / "disk");
  auto rerun = qv::testing::rerun_with_mounts(dir.path(),
                                              "bindfs --chmod-ignore --perms=u=rwD:go=rD " + (dir.path() / "backing").string() +
                                                  " " + (dir.path() / "disk").string(),
                                              "umount " + (dir.path() / "disk").string());
  if (!rerun) GTEST_SKIP() << rerun.error();
  EXPECT_EQ(*rerun, 0) << "the move to the disk of fixed modes was not refused (above)";
}

// A pipe in the data folder is no file to copy: the copy fails there, the target folder goes with
// everything copied into it so far, and the data folder with its "config.json" stays as it was.
TEST_F(MaintenanceCommandsTest, AFailedCopyTakesTheTargetFolderWithIt) {
  write_file(config.data_dir / "config.json", R"({"apiUrl":"http://127.0.0.1:9"})");
  for (int i = 0; i < 5; ++i) write_file(config.data_dir / "gsd" / fmt::format("f{}.json", i), fmt::format("{}", i));
  ASSERT_EQ(::mkfifo((config.data_dir / "gsd" / "pipe").c_str(), 0600), 0);
  start();
  const fs::path target = dir.path() / "empty";
  fs::create_directories(target);
  remember_picked_path(target.string());
  const auto before = tree_of(config.data_dir);

  const auto run = run_move(target);
  ASSERT_FALSE(run.finished.empty());
  EXPECT_NE(run.finished.find(R"("ok":false)"), std::string::npos) << run.finished;
  EXPECT_FALSE(fs::exists(target));
  auto after = tree_of(config.data_dir);
  auto expected = before;
  for (auto* tree : {&after, &expected}) {
    std::erase_if(*tree, [](const auto& entry) { return entry.first.starts_with("library.db") || entry.first.starts_with("logs"); });
  }
  EXPECT_EQ(after, expected);
  EXPECT_EQ(read_text(config.data_dir / "config.json"), R"({"apiUrl":"http://127.0.0.1:9"})");
}

TEST_F(MaintenanceCommandsTest, OutsideRecoveryTheLibraryIsHealthyAndNotReset) {
  start();
  EXPECT_EQ(call("library_health").text, R"({"mode":"ok"})");
  EXPECT_EQ(call("library_reset").text, error("VALIDATION", "The library can only be reset in recovery mode."));
  EXPECT_TRUE(fs::exists(config.data_dir / "library.db"));
  EXPECT_EQ(restarts.load(), 0);
  // The logs folder is made again when it is gone and handed to the file browser as a URI.
  fs::remove_all(config.logs_dir);
  EXPECT_EQ(call("logs_open").text, "null");
  EXPECT_TRUE(fs::is_directory(config.logs_dir));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "file://" + config.logs_dir.string());
}

TEST_F(MaintenanceCommandsTest, RecoveryModeReportsItsReasonAndResetsToAnEmptyLibrary) {
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  write_file(config.data_dir / "library.db", std::string(8192, 'x'));
  // One staging folder that still holds a deploy journal.
  const fs::path journal_folder = dir.path() / "lib";
  write_file(journal_folder / "journal" / "deployed.json", "{}");
  std::string journals = "[";
  json::write_string(journal_folder.string(), journals);
  write_file(config.data_dir / "deploy-journals.json", journals + "]");
  start();
  ASSERT_TRUE(backend->in_recovery_mode());

  EXPECT_EQ(call("library_health").text,
            R"({"mode":"recovery","reason":"damaged","message":"library.db: database error: file is not a database","journals":1})");
  {
    // A cause that names the user's home folder is answered without it.
    auto named = std::make_shared<backend::RealBackend>(
        config, std::nullopt,
        backend::LibraryFailure{"library.db: " + (dir.path() / "data" / "library.db").string() + " is locked", true,
                                backend::RecoveryReason::unavailable},
        nullptr);
    named->attach_runtime(runtime);
    auto health = platform::run_sync(runtime, named->library_health());
    ::setenv("HOME", saved_home.c_str(), 1);
    ASSERT_TRUE(health);
    EXPECT_EQ(library_health_to_json(*health),
              R"({"mode":"recovery","reason":"unavailable","message":"library.db: %USERPROFILE%/data/library.db is locked","journals":1})");
  }

  EXPECT_FALSE(call("caches_clear").ok);

  // The reset moves the database and its log aside, then asks for the restart.
  write_file(config.data_dir / "library.db-wal", "wal");
  EXPECT_EQ(call("library_reset").text, "null");
  EXPECT_EQ(restarts.load(), 1);
  EXPECT_FALSE(fs::exists(config.data_dir / "library.db"));
  EXPECT_FALSE(fs::exists(config.data_dir / "library.db-wal"));
  auto aside = store::list_moved_aside_copies(config.data_dir / "library.db", "reset");
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(std::ranges::count_if(aside, [](const auto& c) { return c.path.string().ends_with("-wal"); }), 1);

  // The next start opens an empty library.
  dispatcher.reset();
  state.reset();
  backend.reset();
  start();
  ASSERT_FALSE(backend->in_recovery_mode());
  auto installs = repo().list_installs();
  ASSERT_TRUE(installs);
  EXPECT_TRUE(installs->empty());
  EXPECT_EQ(call("library_health").text, R"({"mode":"ok"})");
}

TEST_F(MaintenanceCommandsTest, ADatabaseRestoredFromASnapshotReportsTheSnapshotsTime) {
  {
    auto db = store::open_library_db(config.data_dir / "library.db", store::MIGRATIONS);
    ASSERT_TRUE(db);
    store::test::add_install_row(**db);
    ASSERT_TRUE(store::write_library_snapshot(**db, std::chrono::seconds(0)));
  }
  const auto snapshots = store::list_snapshots(config.data_dir / "library.db");
  ASSERT_EQ(snapshots.size(), 1u);
  const fs::file_time_type written = fs::last_write_time(snapshots[0].path);
  fs::remove(config.data_dir / "library.db-wal");
  fs::remove(config.data_dir / "library.db-shm");
  write_file(config.data_dir / "library.db", std::string(8192, 'x'));
  start();
  ASSERT_FALSE(backend->in_recovery_mode());
  const auto at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written));
  EXPECT_EQ(call("library_health").text,
            fmt::format(R"({{"mode":"restored","backupAt":"{}"}})", platform::format_rfc3339_auto(at, platform::UtcSuffix::offset)));
  EXPECT_NE(call("library_health").text.find(R"(+00:00"})"), std::string::npos);

  // A restore whose snapshot has no known time answers null.
  backend::WiredServices wired;
  wired.restored = std::make_shared<const store::RestoredFrom>(
      store::RestoredFrom{config.data_dir / "library.db.bak", config.data_dir / "library.db.damaged", "damaged", std::nullopt});
  auto untimed = std::make_shared<backend::RealBackend>(config, std::nullopt, std::move(wired), nullptr);
  untimed->attach_runtime(runtime);
  auto health = platform::run_sync(runtime, untimed->library_health());
  ASSERT_TRUE(health);
  EXPECT_EQ(library_health_to_json(*health), R"({"mode":"restored","backupAt":null})");
}

TEST(LibraryHealthReply, EachModeInItsForm) {
  EXPECT_EQ(library_health_to_json({backend::LibraryHealthOk{}}), R"({"mode":"ok"})");
  EXPECT_EQ(library_health_to_json({backend::LibraryHealthRestored{}}), R"({"mode":"restored","backupAt":null})");
  EXPECT_EQ(library_health_to_json({backend::LibraryHealthRestored{"2026-12-14T08:30:00+00:00"}}),
            R"({"mode":"restored","backupAt":"2026-12-14T08:30:00+00:00"})");
  EXPECT_EQ(library_health_to_json({backend::LibraryHealthRecovery{backend::RecoveryReason::too_new, "library.db: new", 4}}),
            R"({"mode":"recovery","reason":"tooNew","message":"library.db: new","journals":4})");
  EXPECT_EQ(library_health_to_json({backend::LibraryHealthRecovery{backend::RecoveryReason::unsafe_data_folder, "The data folder", 0}}),
            R"({"mode":"recovery","reason":"unsafeDataFolder","message":"The data folder","journals":0})");
}

}  // namespace
}  // namespace qv::commands
