// The library calls as the player makes them on a large library: the program's own wiring of the
// real backend (library.db and the staging folder where the program puts them, in a data folder
// of its own), the game folder added with `games_add`, every mod installed from its package file
// with `install_file`, and the library deployed with `deploy_run`, as a player's library is. Each
// call goes through the command dispatcher with the page's JSON arguments and is timed from the
// command to its answer (for an install: to its "job://finished" event). Each mod is a package of
// five files: four of its own and one that every mod puts in the same place, so that the file
// conflicts have one file that all mods share.
//
// Each call is timed four ways, and each of the last three is the first call after a change, as
// the page asks again after every change: repeated on an unchanged library (`ms`), right after one
// mod is switched off or on (`toggle_ms`), right after one mod is moved to the top of the load
// order or back to its end (`reorder_ms`), and right after one more mod is installed from its
// file through `install_file` to its "job://finished" (`install_ms`): the library grows by one mod
// with each of those. Each figure is the median of the rounds; the changes are not timed.
// The same calls after a start (the `AfterStart` benchmarks): as when the player starts the
// program again, each round is a fresh process on the same data folder, so that nothing the last
// process kept in memory is there. The benchmark lets its own backend go and starts itself again
// (its own program file, with a hidden argument); that process starts the program's own wiring of
// the real backend on the data folder, makes the call at once, while the start-up work runs, as
// the page makes it (`first_ms`, with that process's CPU time over the call, its threads together,
// in `first_cpu_ms`), then again (`again_ms`), hands the figures back on a pipe and ends.
// Goals, printed beside each figure: every call within 250 ms at 10,000 mods (`goal_ms`, `met`:
// the repeated call, the first call after a start and the first call after each kind of change
// alike), and the install of one more mod at 10,000 mods within 2x its time at 100 (`ratio` beside
// `goal_ratio`, each side the median of many installs: see BM_InstallOneMore), and the same for
// installs that follow one another (BM_InstallBurst: 200 installs back to back, each side's
// median and mean).
// Each call's answer weighs `answer_kib`. `cpu_ms` (repeated) and `first_cpu_ms` (the first calls
// after a change, all kinds together) are the process's CPU time over the call (its threads
// together), which the machine's other work does not inflate as it does the wall time.
//
// Setting up 10,000 mods takes the time of 10,000 installs and a deploy. The library built once
// is kept as a template beside the work folder (QV_BENCH_DIR, default the temporary folder, a disk
// file system) and copied back into the work folder before each run, at the same path, so the
// paths library.db records stay true; QV_BENCH_REBUILD=1 builds it again. QV_BENCH_LIBRARY_MODS
// sets the number of mods (default 10000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_definition.hpp"
#include "qv/archive/writer.hpp"
#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/mods_query.hpp"
#include "qv/backend/real_backend/real_backend.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/library/deploy_commands.hpp"
#include "qv/commands/library/install_commands.hpp"
#include "qv/commands/library/library_commands.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/commands/settings/game_commands.hpp"
#include "qv/commands/settings/settings_commands.hpp"
#include "qv/commands/startup_task.hpp"
#include "qv/core/clock.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../tests/support/memory_secret_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace fs = std::filesystem;
using namespace qv;

namespace {

// Raised when the library the benchmark builds changes shape, so that an older template is built again.
constexpr int kFixtureVersion = 2;
constexpr double kCallGoalMs = 250.0;
constexpr double kInstallGoalRatio = 2.0;

int library_mods() {
  const char* env = std::getenv("QV_BENCH_LIBRARY_MODS");
  return env ? std::max(1, std::atoi(env)) : 10'000;
}

fs::path bench_base() {
  const char* env = std::getenv("QV_BENCH_DIR");
  return env ? fs::path(env) : fs::temp_directory_path();
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The CPU time of the whole process so far: the backend's threads do a call's work, so the growth
// over one call is what the call cost, whatever else the machine runs meanwhile.
double process_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The page's events: the finished jobs, by id.
class JobEvents final : public commands::EventSink {
 public:
  void emit(std::string_view event, json::JsonValue payload) override {
    if (event != "job://finished") return;
    const auto* id = payload.find("jobId");
    if (id == nullptr || id->as_string() == nullptr) return;
    std::lock_guard lock(mutex_);
    finished_[*id->as_string()] = json::to_compact(payload);
    changed_.notify_all();
  }
  // The finished event's JSON.
  std::string wait(const std::string& job_id) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::minutes(5), [&] { return finished_.contains(job_id); })) {
      throw std::runtime_error("no job://finished for " + job_id);
    }
    return finished_.extract(job_id).mapped();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> finished_;
};

struct Reply {
  bool ok = false;
  std::string json;
};

// The mod packages of the library: "bench{m % 97}/mod-{m}".
std::string mod_ref(int m) { return fmt::format("bench{:02}/mod-{:05}", m % 97, m); }

void write_mod_package(const fs::path& file, int m) {
  const std::string ref = mod_ref(m);
  const std::string manifest = fmt::format(
      R"({{"schemaVersion":1,"id":"{}","name":"Mod {}","version":"1.0.0","summary":"A mod of the library benchmark.",)"
      R"("authors":[{{"name":"Bench"}}],"license":"MIT","kind":"asset-pack","categories":["visuals"],)"
      R"("game":{{"id":"gta6","builds":"*"}},"install":[{{"from":"data/","to":"mods:/"}}]}})",
      ref, m);
  std::vector<archive::WriterEntry> entries;
  for (int f = 0; f < 4; ++f) {
    entries.push_back({fmt::format("data/mod-{:05}/file-{}.ini", m, f), archive::BytesSource{fmt::format("mod {} file {}\n", m, f)}});
  }
  entries.push_back({"data/shared/common.ini", archive::BytesSource{fmt::format("written by mod {}\n", m)}});
  auto written = archive::write_package(manifest, std::move(entries), file, {});
  if (!written) throw std::runtime_error("package not written: " + written.error().message());
}

// A data folder with the real backend over it, the commands the page calls, and a game folder.
class Library {
 public:
  explicit Library(fs::path root) : root_(std::move(root)) {}
  ~Library() { stop(); }

  const fs::path& root() const { return root_; }
  fs::path packages() const { return root_ / "packages"; }

  void start() {
    shell_core::StartupConfig config;
    config.data_dir = root_ / "data";
    config.logs_dir = root_ / "data" / "logs";
    config.api_base_url = "http://127.0.0.1:9";  // nothing answers there: the library works offline
    config.app_version = "1.0.0";
    backend::WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    backend_ = backend::start_real_backend(commands::backend_event_sink(events_), config, {}, runtime_, options);
    if (backend_->in_recovery_mode()) throw std::runtime_error("the backend is in recovery mode");
    bench::put_definition_in_force(*backend_);
    auto& auth = *backend_->services()->get().auth;
    core::AuthUser user;
    user.id = "user_bench";
    user.handle = "bench";
    const auto now = core::SystemClock().now();
    if (!auth.complete_sign_in(core::SignInResult{
            user, core::CachedToken{core_types::SecretText("at"), core_types::SecretText("rt"), now, now + std::chrono::hours(24)}})) {
      throw std::runtime_error("not signed in");
    }
    state_ = std::make_unique<commands::AppState>(config, backend_);
    commands::CommandTable table;
    commands::add_library_commands(table, *state_);
    commands::add_deploy_commands(table, *state_);
    commands::add_install_commands(table, *state_);
    commands::add_game_commands(table, *state_);
    commands::add_settings_commands(table, *state_);
    dispatcher_ = std::make_unique<commands::Dispatcher>(std::move(table), runtime_.executor());
  }

  // The work the program starts once its window is up (the stored settings' switches, then the
  // backend's background work), started the same way: detached on the runtime.
  void start_up_work() {
    platform::spawn_detached(runtime_.executor(), "start-up", commands::start_backend_services(*state_));
  }

  void stop() {
    dispatcher_.reset();
    state_.reset();
    backend_.reset();
  }

  backend::RealBackend& backend() { return *backend_; }
  platform::Runtime& runtime() { return runtime_; }

  // One command, waited for.
  Reply call(const std::string& name, std::string_view args = "{}") {
    auto value = json::parse(args);
    if (!value) throw std::runtime_error("bad arguments");
    struct Wait {
      std::mutex mutex;
      std::condition_variable replied;
      std::optional<Reply> reply;
    };
    auto wait = std::make_shared<Wait>();
    const bool known = dispatcher_->dispatch_command(commands::CommandCall{name, commands::CallArgs(std::move(*value)),
                                                                   [wait](commands::CommandReply r) {
                                                                     std::lock_guard lock(wait->mutex);
                                                                     wait->reply = Reply{r.ok, r.json_text()};
                                                                     wait->replied.notify_all();
                                                                   },
                                                                   nullptr});
    if (!known) throw std::runtime_error("unknown command " + name);
    std::unique_lock lock(wait->mutex);
    wait->replied.wait(lock, [&] { return wait->reply.has_value(); });
    return std::move(*wait->reply);
  }
  Reply must(const std::string& name, std::string_view args = "{}") {
    auto reply = call(name, args);
    if (!reply.ok) throw std::runtime_error(name + " failed: " + reply.json);
    return reply;
  }

  // The game folder as a store installs it, added as the player picks it.
  void add_game() {
    const fs::path game = root_ / "game" / "Grand Theft Auto VI";
    fs::create_directories(game);
    std::ofstream(game / "GTA6.exe") << "MZ not a real game\n";
    commands::picked_paths().remember_picked_path(game.string());
    std::string args = R"({"path":)";
    json::write_string(game.string(), args);
    args += '}';
    must("games_add", args);
    // The calls are timed alone: no automatic deploy after each change.
    must("settings_set", R"({"patch":{"autoDeploy":false}})");
  }

  // A command that starts a job, and its job's end: the time from the command to its "job://finished".
  double job(const std::string& name, std::string_view args = "{}") {
    const auto start = std::chrono::steady_clock::now();
    auto reply = must(name, args);
    auto parsed = json::parse(reply.json);
    const auto* id = parsed ? parsed->find("jobId") : nullptr;
    if (id == nullptr || id->as_string() == nullptr) throw std::runtime_error(name + ": " + reply.json);
    const std::string finished = events_->wait(*id->as_string());
    const double ms = ms_since(start);
    if (finished.find(R"("ok":true)") == std::string::npos) throw std::runtime_error(name + " failed: " + finished);
    return ms;
  }

  // Installs mod `m` from its package file: the time from the command to the job's end.
  double install(int m) {
    const fs::path file = packages() / fmt::format("mod-{:05}.qorv", m);
    if (!fs::exists(file)) write_mod_package(file, m);
    commands::picked_paths().remember_picked_path(file.string());
    std::string args = R"({"path":)";
    json::write_string(file.string(), args);
    args += '}';
    return job("install_file", args);
  }

 private:
  fs::path root_;
  platform::Runtime runtime_;
  std::shared_ptr<JobEvents> events_ = std::make_shared<JobEvents>();
  backend::RealBackendHandle backend_;
  std::unique_ptr<commands::AppState> state_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
};

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A library of `mods` mods, each installed from its file; the template of a large one is kept.
struct BuiltLibrary {
  std::unique_ptr<Library> library;
  std::vector<double> install_ms;  // the installs of this run (none when the template was reused)
  int lock_fd = -1;
  ~BuiltLibrary() {
    library.reset();
    if (lock_fd >= 0) ::close(lock_fd);
  }
};

std::unique_ptr<BuiltLibrary> build_library(int mods, bool keep_template) {
  auto built = std::make_unique<BuiltLibrary>();
  const std::string name = fmt::format("qv-library-scale-{}-{}", mods, ::getuid());
  const fs::path work = bench_base() / name;
  const fs::path kept = bench_base() / fmt::format("{}-template-v{}", name, kFixtureVersion);
  // Two runs at once take turns: the work folder is one per user and size.
  built->lock_fd = ::open((bench_base() / (name + ".lock")).c_str(), O_CREAT | O_RDWR, 0600);
  if (built->lock_fd < 0 || ::flock(built->lock_fd, LOCK_EX) != 0) throw std::runtime_error("no lock");
  run(fmt::format("rm -rf {}", quoted(work)));
  const bool rebuild = std::getenv("QV_BENCH_REBUILD") != nullptr;
  if (keep_template && !rebuild && fs::exists(kept / "complete")) {
    // The staged files are only read: linked, not copied. The data folder (library.db) is copied.
    fs::create_directories(work / "packages");
    run(fmt::format("cp -al {} {}", quoted(kept / "game"), quoted(work / "game")));
    run(fmt::format("cp -a {} {}", quoted(kept / "data"), quoted(work / "data")));
    built->library = std::make_unique<Library>(work);
    built->library->start();
    return built;
  }
  fs::create_directories(work / "packages");
  built->library = std::make_unique<Library>(work);
  built->library->start();
  built->library->add_game();
  for (int m = 0; m < mods; ++m) {
    built->install_ms.push_back(built->library->install(m));
    if ((m + 1) % 1000 == 0) std::fprintf(stderr, "library: %d mods installed\n", m + 1);
  }
  if (keep_template) {
    // A player's library is deployed: the preview then compares the plan with what is in place.
    const double ms = built->library->job("deploy_run");
    std::fprintf(stderr, "library: deployed in %.0f ms\n", ms);
  }
  if (keep_template) {
    // The packages are not kept: a run writes those of the mods it installs.
    built->library->stop();
    fs::remove_all(kept);
    fs::create_directories(kept);
    run(fmt::format("cp -a {} {} {}", quoted(work / "game"), quoted(work / "data"), quoted(kept)));
    std::ofstream(kept / "complete") << "built\n";
    built->library->start();
  }
  return built;
}

BuiltLibrary& large_library() {
  static std::unique_ptr<BuiltLibrary> built = build_library(library_mods(), true);
  return *built;
}

// The number of the next mod the large library gets: its installs come after the template's mods.
int next_large_mod() {
  static int next = library_mods();
  return next++;
}

// The changes a timed call can follow, as the page makes them.
void toggle_mod(Library& library) {
  static bool enabled = true;
  enabled = !enabled;
  library.must("mods_set_enabled", fmt::format(R"({{"refs":["{}"],"enabled":{}}})", mod_ref(7), enabled ? "true" : "false"));
}

// One mod to the top of the load order, then back to its end, where it wins the file that every
// mod writes: each move changes who wins it.
void reorder_mod(Library& library) {
  static bool to_top = false;
  to_top = !to_top;
  const int position = to_top ? 1 : 1'000'000;
  library.must("load_order_move", fmt::format(R"({{"modRef":"{}","position":{}}})", mod_ref(13), position));
}

struct CallTimes {
  std::vector<double> ms, cpu;
  void add(double wall, double cpu_ms) {
    ms.push_back(wall);
    cpu.push_back(cpu_ms);
  }
};

// Times rounds of one command: each round calls it on the library as the last call left it, then
// after a toggle, after a reorder and after one more install, and reports the median of each
// against the call goal.
void time_call(benchmark::State& state, const std::string& name, std::string_view args) {
  auto& library = *large_library().library;
  CallTimes repeated, toggled, reordered, installed;
  std::vector<double> first_cpu;
  std::size_t bytes = 0;
  auto timed = [&](CallTimes& into) {
    const double cpu_start = process_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    auto reply = library.call(name, args);
    const double ms = ms_since(start);
    if (!reply.ok) {
      state.SkipWithError((name + ": " + reply.json).c_str());
      return false;
    }
    into.add(ms, process_cpu_ms() - cpu_start);
    bytes = reply.json.size();
    return true;
  };
  // The first repeated call follows another command: the call once before, untimed.
  if (!library.call(name, args).ok) {
    state.SkipWithError((name + " failed").c_str());
    return;
  }
  for (auto _ : state) {
    if (!timed(repeated)) return;
    toggle_mod(library);
    if (!timed(toggled)) return;
    reorder_mod(library);
    if (!timed(reordered)) return;
    library.install(next_large_mod());
    if (!timed(installed)) return;
    state.SetIterationTime((repeated.ms.back() + toggled.ms.back() + reordered.ms.back() + installed.ms.back()) / 1000.0);
  }
  for (const CallTimes* first : {&toggled, &reordered, &installed}) {
    first_cpu.insert(first_cpu.end(), first->cpu.begin(), first->cpu.end());
  }
  const double worst = std::max({median(repeated.ms), median(toggled.ms), median(reordered.ms), median(installed.ms)});
  state.counters["mods"] = library_mods();
  state.counters["ms"] = median(repeated.ms);
  state.counters["toggle_ms"] = median(toggled.ms);
  state.counters["reorder_ms"] = median(reordered.ms);
  state.counters["install_ms"] = median(installed.ms);
  state.counters["cpu_ms"] = median(repeated.cpu);
  state.counters["first_cpu_ms"] = median(first_cpu);
  state.counters["goal_ms"] = kCallGoalMs;
  state.counters["met"] = worst <= kCallGoalMs ? 1 : 0;
  state.counters["answer_kib"] = static_cast<double>(bytes) / 1024.0;
}

void BM_ModsList(benchmark::State& state) { time_call(state, "mods_list", R"({"query":{}})"); }
void BM_LoadOrderGet(benchmark::State& state) { time_call(state, "load_order_get", "{}"); }
void BM_ConflictsGet(benchmark::State& state) { time_call(state, "conflicts_get", "{}"); }
void BM_DeployPreview(benchmark::State& state) { time_call(state, "deploy_preview", "{}"); }
void BM_LoadOrderAutoSort(benchmark::State& state) { time_call(state, "load_order_auto_sort", "{}"); }

// The hidden argument that makes this program one round after a start: the data folder's root,
// the command and its arguments follow; the figures go out on descriptor 3.
constexpr std::string_view kAfterStartRound = "--after-start-round";
constexpr int kRoundOut = 3;

// One round after a start, in a process of its own: the program's wiring of the real backend on
// the data folder, the start-up work started as the program starts it, the call made at once (the
// start-up work running meanwhile, as when the page asks), then once more. Writes "first_ms
// first_cpu_ms again_ms answer_bytes" or "error <why>".
int after_start_round(const fs::path& root, const std::string& name, std::string_view args) {
  std::string out;
  try {
    // Kept to the end of the process: the start-up work holds the backend while it runs, and the
    // process ends with _Exit once its figures are handed back.
    auto* library = new Library(root);
    library->start();
    library->start_up_work();
    const double cpu_start = process_cpu_ms();
    auto start = std::chrono::steady_clock::now();
    auto reply = library->call(name, args);
    const double first = ms_since(start);
    const double first_cpu = process_cpu_ms() - cpu_start;
    if (!reply.ok) throw std::runtime_error(name + ": " + reply.json);
    start = std::chrono::steady_clock::now();
    if (!library->call(name, args).ok) throw std::runtime_error(name + " failed");
    const double again = ms_since(start);
    out = fmt::format("{} {} {} {}\n", first, first_cpu, again, reply.json.size());
  } catch (const std::exception& e) {
    out = fmt::format("error {}\n", e.what());
  }
  for (std::size_t done = 0; done < out.size();) {
    const auto n = ::write(kRoundOut, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  std::fflush(stderr);
  std::_Exit(out.starts_with("error") ? 1 : 0);
}

struct RoundFigures {
  double first_ms = 0, first_cpu_ms = 0, again_ms = 0;
  std::size_t bytes = 0;
};

// Starts this program again for one round on the data folder and reads its figures back.
std::expected<RoundFigures, std::string> run_round_process(const fs::path& root, const std::string& name, std::string_view args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("no pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], kRoundOut);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag(kAfterStartRound), root_arg = root.string(), name_arg = name, args_arg(args);
  char* argv[] = {self.data(), flag.data(), root_arg.data(), name_arg.data(), args_arg.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[512];
    for (;;) {
      const auto n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fds[0]);
  if (spawned != 0) return std::unexpected(std::string("not started again: ") + std::strerror(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.starts_with("error ")) return std::unexpected(text.substr(6));
  RoundFigures figures;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf %lf %zu", &figures.first_ms, &figures.first_cpu_ms, &figures.again_ms, &figures.bytes) != 4) {
    return std::unexpected(fmt::format("the round ended without its figures (status {}): {}", status, text));
  }
  return figures;
}

// Rounds of one command after a start, each in a fresh process on the large library's data
// folder: the benchmark's own backend is let go meanwhile and started again after the rounds.
void time_after_start(benchmark::State& state, const std::string& name, std::string_view args) {
  auto& library = *large_library().library;
  std::vector<double> first, again, first_cpu;
  std::size_t bytes = 0;
  library.stop();
  std::optional<std::string> failed;
  for (auto _ : state) {
    auto round = run_round_process(library.root(), name, args);
    if (!round) {
      failed = round.error();
      break;
    }
    first.push_back(round->first_ms);
    first_cpu.push_back(round->first_cpu_ms);
    again.push_back(round->again_ms);
    bytes = round->bytes;
    state.SetIterationTime((first.back() + again.back()) / 1000.0);
  }
  library.start();
  if (failed) {
    state.SkipWithError(failed->c_str());
    return;
  }
  state.counters["mods"] = library_mods();
  state.counters["first_ms"] = median(first);
  state.counters["first_cpu_ms"] = median(first_cpu);
  state.counters["again_ms"] = median(again);
  state.counters["goal_ms"] = kCallGoalMs;
  state.counters["met"] = std::max(median(first), median(again)) <= kCallGoalMs ? 1 : 0;
  state.counters["answer_kib"] = static_cast<double>(bytes) / 1024.0;
}

void BM_AfterStart_ModsList(benchmark::State& state) { time_after_start(state, "mods_list", R"({"query":{}})"); }
void BM_AfterStart_LoadOrderGet(benchmark::State& state) { time_after_start(state, "load_order_get", "{}"); }
void BM_AfterStart_ConflictsGet(benchmark::State& state) { time_after_start(state, "conflicts_get", "{}"); }
void BM_AfterStart_DeployPreview(benchmark::State& state) { time_after_start(state, "deploy_preview", "{}"); }
void BM_AfterStart_LoadOrderAutoSort(benchmark::State& state) { time_after_start(state, "load_order_auto_sort", "{}"); }

// The records that carry every mod, as the commands write them into their answers: the time of
// the writing alone and the answer's size (the list of every mod, the load order of every entry).
void BM_AnswerWriting(benchmark::State& state) {
  auto& library = *large_library().library;
  auto list = platform::run_sync(library.runtime(), library.backend().mods_list(backend::ModsQuery{}));
  auto order = platform::run_sync(library.runtime(), library.backend().load_order_get(std::nullopt));
  if (!list || !order) {
    state.SkipWithError("the records were not read");
    return;
  }
  std::vector<double> list_ms, order_ms;
  std::size_t list_bytes = 0, order_bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    list_bytes = backend::write_mods_list_answer(*list).size();
    list_ms.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    order_bytes = commands::load_order_to_json(*order).size();
    order_ms.push_back(ms_since(start));
    state.SetIterationTime((list_ms.back() + order_ms.back()) / 1000.0);
  }
  state.counters["mods_list_write_ms"] = median(list_ms);
  state.counters["mods_list_kib"] = static_cast<double>(list_bytes) / 1024.0;
  state.counters["load_order_write_ms"] = median(order_ms);
  state.counters["load_order_kib"] = static_cast<double>(order_bytes) / 1024.0;
}

// One more mod into the large library, against one more into a small library built in the same
// run: installs into the one and the other by turns, so that whatever else the machine does falls
// on both alike. The small library starts at half its size and grows by one mod with each install,
// so that its median install is made at about 100 mods. QV_BENCH_INSTALL_ROUNDS sets the number of
// installs on each side (default 100); each figure is their median.
int install_rounds() {
  const char* env = std::getenv("QV_BENCH_INSTALL_ROUNDS");
  return env ? std::max(1, std::atoi(env)) : 100;
}

void BM_InstallOneMore(benchmark::State& state) {
  constexpr int kSmall = 100;
  const int rounds = install_rounds();
  auto& large = *large_library().library;
  std::vector<double> large_ms, small_ms, large_cpu, small_cpu;
  for (auto _ : state) {
    const int small_start = std::max(1, kSmall - rounds / 2);
    auto small = build_library(small_start, false);
    for (int i = 0; i < rounds; ++i) {
      double cpu = process_cpu_ms();
      small_ms.push_back(small->library->install(small_start + i));
      small_cpu.push_back(process_cpu_ms() - cpu);
      cpu = process_cpu_ms();
      large_ms.push_back(large.install(next_large_mod()));
      large_cpu.push_back(process_cpu_ms() - cpu);
    }
    state.SetIterationTime(median(large_ms) / 1000.0);
  }
  const double large_median = median(large_ms);
  const double small_median = median(small_ms);
  state.counters["mods"] = library_mods();
  state.counters["installs"] = static_cast<double>(large_ms.size());
  state.counters["ms"] = large_median;
  state.counters["cpu_ms"] = median(large_cpu);
  state.counters["ms_at_100"] = small_median;
  state.counters["cpu_ms_at_100"] = median(small_cpu);
  state.counters["ratio"] = small_median > 0 ? large_median / small_median : 0;
  state.counters["goal_ratio"] = kInstallGoalRatio;
  state.counters["met"] = large_median <= kInstallGoalRatio * small_median ? 1 : 0;
  state.counters["goal_ms"] = kCallGoalMs;
}

// Installs that follow one another: 200 installs from files back to back, each timed from
// `install_file` to its "job://finished", into a library of 100 mods built in the same run and
// then into the large one, whatever the program does after each install (the events, the
// background work a change starts) running as it runs for the player. Each side's median and
// mean; the goal holds both at 10,000 mods within 2x those at 100. QV_BENCH_BURST sets the number
// of installs (default 200).
int burst_installs() {
  const char* env = std::getenv("QV_BENCH_BURST");
  return env ? std::max(1, std::atoi(env)) : 200;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

void BM_InstallBurst(benchmark::State& state) {
  constexpr int kSmall = 100;
  const int installs = burst_installs();
  auto& large = *large_library().library;
  std::vector<double> large_ms, small_ms;
  for (auto _ : state) {
    {
      auto small = build_library(kSmall, false);
      for (int i = 0; i < installs; ++i) small_ms.push_back(small->library->install(kSmall + i));
    }
    for (int i = 0; i < installs; ++i) large_ms.push_back(large.install(next_large_mod()));
    state.SetIterationTime(mean(large_ms) / 1000.0);
  }
  const double median_ratio = median(small_ms) > 0 ? median(large_ms) / median(small_ms) : 0;
  const double mean_ratio = mean(small_ms) > 0 ? mean(large_ms) / mean(small_ms) : 0;
  state.counters["mods"] = library_mods();
  state.counters["installs"] = static_cast<double>(large_ms.size());
  state.counters["ms"] = median(large_ms);
  state.counters["mean_ms"] = mean(large_ms);
  state.counters["max_ms"] = large_ms.empty() ? 0.0 : *std::max_element(large_ms.begin(), large_ms.end());
  state.counters["ms_at_100"] = median(small_ms);
  state.counters["mean_ms_at_100"] = mean(small_ms);
  state.counters["ratio"] = median_ratio;
  state.counters["mean_ratio"] = mean_ratio;
  state.counters["goal_ratio"] = kInstallGoalRatio;
  state.counters["met"] = std::max(median_ratio, mean_ratio) <= kInstallGoalRatio ? 1 : 0;
}

// The changes the player makes, each timed through the dispatcher from the command to its answer
// (an install: to its "job://finished" event): one mod switched off or on with `mods_set_enabled`
// (`toggle_ms`), one mod moved to the top of the load order or back to its end with
// `load_order_move` (`reorder_ms`), and one more mod installed from its file (`install_ms`). Each
// writes the active profile of every mod in the library; each figure is the median of the rounds
// (QV_BENCH_ROUNDS, default 15), with the process's CPU time over the call beside it (`*_cpu_ms`).
int rounds() {
  const char* env = std::getenv("QV_BENCH_ROUNDS");
  return env ? std::max(1, std::atoi(env)) : 15;
}

struct Times {
  std::vector<double> ms, cpu;
  template <class F>
  void time(F&& change) {
    const double cpu_start = process_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    change();
    ms.push_back(ms_since(start));
    cpu.push_back(process_cpu_ms() - cpu_start);
  }
};

void BM_ProfileChanges(benchmark::State& state) {
  Library& library = *large_library().library;
  bool enabled = true, to_top = false;
  Times toggled, reordered, installed;
  // Once before, untimed: the first change after the start reads the library.
  library.must("mods_set_enabled", fmt::format(R"({{"refs":["{}"],"enabled":true}})", mod_ref(7)));
  for (auto _ : state) {
    for (int r = 0; r < rounds(); ++r) {
      enabled = !enabled;
      toggled.time([&] {
        library.must("mods_set_enabled", fmt::format(R"({{"refs":["{}"],"enabled":{}}})", mod_ref(7), enabled ? "true" : "false"));
      });
      to_top = !to_top;
      reordered.time([&] {
        library.must("load_order_move", fmt::format(R"({{"modRef":"{}","position":{}}})", mod_ref(13), to_top ? 1 : 1'000'000));
      });
      installed.time([&] { library.install(next_large_mod()); });
    }
    state.SetIterationTime((median(toggled.ms) + median(reordered.ms) + median(installed.ms)) / 1000.0);
  }
  state.counters["mods"] = library_mods();
  state.counters["toggle_ms"] = median(toggled.ms);
  state.counters["toggle_cpu_ms"] = median(toggled.cpu);
  state.counters["reorder_ms"] = median(reordered.ms);
  state.counters["reorder_cpu_ms"] = median(reordered.cpu);
  state.counters["install_ms"] = median(installed.ms);
  state.counters["install_cpu_ms"] = median(installed.cpu);
}

}  // namespace

BENCHMARK(BM_AfterStart_ModsList)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AfterStart_LoadOrderGet)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AfterStart_ConflictsGet)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AfterStart_DeployPreview)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AfterStart_LoadOrderAutoSort)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModsList)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOrderGet)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConflictsGet)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeployPreview)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOrderAutoSort)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerWriting)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallOneMore)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallBurst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileChanges)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The benchmarks, or one round after a start when started again with the hidden argument.
int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == kAfterStartRound) return after_start_round(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
