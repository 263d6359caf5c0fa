// The changes the player makes on a large library, each timed through the command dispatcher from
// the command to its answer (an install: to its "job://finished" event): one mod switched off or on
// with `mods_set_enabled` (`toggle_ms`), one mod moved to the top of the load order or back to its
// end with `load_order_move` (`reorder_ms`), and one more mod installed from its file with
// `install_file` (`install_ms`). Each writes the active profile of every mod in the library; each
// figure is the median of the rounds (QV_BENCH_ROUNDS, default 15), with the process's CPU time
// over the call beside it (`*_cpu_ms`).
//
// It works on the library that library_scale_bench keeps as its template (10,000 mods, each
// installed from its package file; QV_BENCH_LIBRARY_MODS sets the number), copied into the same
// work folder under the same lock, and builds that template the same way when it is missing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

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
#include "qv/core/clock.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core_types/common/memory_secret_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace fs = std::filesystem;
using namespace qv;

namespace {

// Raised when the library the benchmark builds changes shape, so that an older template is built again.
// The template that library_scale_bench builds and keeps (its fixture version); built here the
// same way when it is missing.
constexpr int kFixtureVersion = 2;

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
  void emit(std::string_view event, json::Value payload) override {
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

  // Installs mod `m` from its package file: the time from the command to the job's end.
  double install(int m) {
    const fs::path file = packages() / fmt::format("mod-{:05}.qorv", m);
    if (!fs::exists(file)) write_mod_package(file, m);
    commands::picked_paths().remember_picked_path(file.string());
    std::string args = R"({"path":)";
    json::write_string(file.string(), args);
    args += '}';
    const auto start = std::chrono::steady_clock::now();
    auto reply = must("install_file", args);
    auto parsed = json::parse(reply.json);
    const auto* id = parsed ? parsed->find("jobId") : nullptr;
    if (id == nullptr || id->as_string() == nullptr) throw std::runtime_error("install_file: " + reply.json);
    const std::string finished = events_->wait(*id->as_string());
    const double ms = ms_since(start);
    if (finished.find(R"("ok":true)") == std::string::npos) throw std::runtime_error("install failed: " + finished);
    return ms;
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

std::unique_ptr<Library> open_library(int mods) {
  const std::string name = fmt::format("qv-library-scale-{}-{}", mods, ::getuid());
  const fs::path work = bench_base() / name;
  const fs::path kept = bench_base() / fmt::format("{}-template-v{}", name, kFixtureVersion);
  static int lock_fd = -1;
  lock_fd = ::open((bench_base() / (name + ".lock")).c_str(), O_CREAT | O_RDWR, 0600);
  if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX) != 0) throw std::runtime_error("no lock");
  run(fmt::format("rm -rf {}", quoted(work)));
  if (fs::exists(kept / "complete")) {
    fs::create_directories(work / "packages");
    run(fmt::format("cp -al {} {}", quoted(kept / "game"), quoted(work / "game")));
    run(fmt::format("cp -a {} {}", quoted(kept / "data"), quoted(work / "data")));
    auto library = std::make_unique<Library>(work);
    library->start();
    return library;
  }
  fs::create_directories(work / "packages");
  auto library = std::make_unique<Library>(work);
  library->start();
  library->add_game();
  for (int m = 0; m < mods; ++m) {
    library->install(m);
    if ((m + 1) % 1000 == 0) std::fprintf(stderr, "library: %d mods installed\n", m + 1);
  }
  library->stop();
  fs::remove_all(kept);
  fs::create_directories(kept);
  run(fmt::format("cp -a {} {} {}", quoted(work / "game"), quoted(work / "data"), quoted(kept)));
  std::ofstream(kept / "complete") << "built\n";
  library->start();
  return library;
}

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
  const int mods = library_mods();
  auto library = open_library(mods);
  int next = mods;
  bool enabled = true, to_top = false;
  Times toggled, reordered, installed;
  // Once before, untimed: the first change after the start reads the library.
  library->must("mods_set_enabled", fmt::format(R"({{"refs":["{}"],"enabled":true}})", mod_ref(7)));
  for (auto _ : state) {
    for (int r = 0; r < rounds(); ++r) {
      enabled = !enabled;
      toggled.time([&] {
        library->must("mods_set_enabled",
                      fmt::format(R"({{"refs":["{}"],"enabled":{}}})", mod_ref(7), enabled ? "true" : "false"));
      });
      to_top = !to_top;
      reordered.time([&] {
        library->must("load_order_move",
                      fmt::format(R"({{"modRef":"{}","position":{}}})", mod_ref(13), to_top ? 1 : 1'000'000));
      });
      installed.time([&] { library->install(next++); });
    }
    state.SetIterationTime((median(toggled.ms) + median(reordered.ms) + median(installed.ms)) / 1000.0);
  }
  state.counters["mods"] = mods;
  state.counters["toggle_ms"] = median(toggled.ms);
  state.counters["toggle_cpu_ms"] = median(toggled.cpu);
  state.counters["reorder_ms"] = median(reordered.ms);
  state.counters["reorder_cpu_ms"] = median(reordered.cpu);
  state.counters["install_ms"] = median(installed.ms);
  state.counters["install_cpu_ms"] = median(installed.cpu);
  library.reset();
}

}  // namespace

BENCHMARK(BM_ProfileChanges)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
