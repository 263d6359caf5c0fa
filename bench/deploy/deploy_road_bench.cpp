// The deploy as the player runs it, timed from outside: the program's own wiring of the real
// backend over a fresh data folder (library.db, the staging folder, the game folder and the
// journals where the program puts them), the game folder added and a package of many files
// installed from a file through the commands, then the `deploy_run` command timed from the call
// to the job's "job://finished" event, and `restore_vanilla` the same way. Beside each, in the same
// run and on the same file system, the tool a user would run on the same tree: `cp -al` of the
// staged files for the deploy, `rm -rf` of such a tree for the restore.
//
// Each benchmark's arguments are the number of files, the file system: 0 a folder on the disk
// (QV_BENCH_DISK_DIR, else QV_BENCH_DIR, else the system's temporary folder), 1 tmpfs
// (QV_BENCH_TMPFS_DIR, else /dev/shm), and the web service the signed-in player cannot reach: 0
// a port on this machine that refuses connections, 1 one that accepts them and never answers; and
// the install's deploy method: 0 as the program chooses it, 1 copy (set with
// `games_set_deploy_method`), beside `cp -r` of the staged files instead of `cp -al`.
// The player's access token is due for renewal, as after a start without a connection, and the
// identity provider is the same unreachable service. Counters: `deploy_s`, `cp_al_s` and their `deploy_ratio`; `restore_s`, `rm_rf_s` and
// their `restore_ratio`; `deploy_peak_mib`, the growth of the process's peak resident memory during
// the deploy job (the whole program's, threads and all) from a baseline read once every thread of
// the program's runtime gave back what it freed; the medians of the iterations. The goals
// are printed beside the figures on standard error. `first_deploy_s` is the first deploy after the start alone, the one that may wait for
// the service up to the check's limit; `first_deploy_peak_mib` that deploy's peak growth alone, the
// one a player meets after a start: the later ones start from what the earlier deploy and restore
// left resident (about 100 MiB more at 100,000 files), which they take again without growing.

#include "bench_definition.hpp"
#include "bench_folders.hpp"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "process_memory.hpp"
#include "qv/archive/writer.hpp"
#include "qv/backend/real_backend/real_backend_start.hpp"
#include "qv/backend/updates/revocation_checks.hpp"
#include "qv/commands/app_state.hpp"
#include "qv/commands/backend_event_sink.hpp"
#include "qv/commands/desktop/picked_paths.hpp"
#include "qv/commands/dispatcher.hpp"
#include "qv/commands/library/deploy_commands.hpp"
#include "qv/commands/library/install_commands.hpp"
#include "qv/commands/settings/game_commands.hpp"
#include "qv/commands/ui_events.hpp"
#include "qv/core/session/auth_service.hpp"
#include "../../tests/support/memory_secret_store.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/time.hpp"

namespace fs = std::filesystem;
using namespace qv;
using Clock = std::chrono::steady_clock;
using qv::bench::base_folder;
using qv::bench::fs_type_of;
using qv::bench::print_goal;

namespace {

constexpr std::size_t kFilesPerFolder = 200;

// A port on this machine that nothing listens on: the web API of a player without a connection.
int closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 9;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

// A port on this machine that accepts connections and never answers: a service that hangs.
class SilentService {
 public:
  SilentService() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no listening socket");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0) return;  // the listener was shut down
        std::lock_guard lock(mutex_);
        held_.push_back(c);
      }
    });
  }
  ~SilentService() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    for (int c : held_) ::close(c);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> held_;
};

// The page's side of the events: the time each "job://finished" arrived, by job id.
class FinishedJobs {
 public:
  std::shared_ptr<commands::EventSink> sink() {
    return commands::emit_event_value([this](std::string_view event, const std::string& text) -> std::expected<void, std::string> {
      if (event != "job://finished") return {};
      const auto at = Clock::now();
      auto parsed = json::parse(text);
      std::string id, error;
      if (parsed) {
        if (const auto* v = parsed->find("jobId"); v && v->as_string()) id = *v->as_string();
        if (const auto* ok = parsed->find("ok"); ok && ok->as_bool() && !*ok->as_bool()) error = text;
      }
      std::lock_guard lock(mutex_);
      done_[id] = Done{at, error};
      wake_.notify_all();
      return {};
    });
  }
  // When the job ended; throws when it failed or did not end within `limit`.
  Clock::time_point wait(const std::string& id, std::chrono::seconds limit = std::chrono::seconds(600)) {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, limit, [&] { return done_.contains(id); })) throw std::runtime_error("job " + id + " did not end");
    Done d = done_.at(id);
    if (!d.error.empty()) throw std::runtime_error("job " + id + " failed: " + d.error);
    return d.at;
  }

 private:
  struct Done {
    Clock::time_point at;
    std::string error;
  };
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Done> done_;
};

// The program over a fresh data folder in `base`, with the game folder added and one package of
// `files` files installed from a file; the player signed in with a token due for renewal, the web
// service and the identity provider at `service_port`.
class Road {
  // The folders and files the run made, removed also when setting up fails half way.
  struct Made {
    fs::path root, link, package;
    ~Made() {
      std::error_code ec;
      if (!link.empty()) fs::remove(link, ec);
      if (!package.empty()) fs::remove(package, ec);
      fs::remove_all(root, ec);
    }
  };

 public:
  Road(const fs::path& base, std::size_t files, int service_port, bool copy) {
    root_ = base / fmt::format("qv-deploy-road-{}-{}", files, ::getpid());
    made_.root = root_;
    fs::remove_all(root_);
    game_ = root_ / "Grand Theft Auto VI";
    fs::create_directories(game_);
    std::ofstream(game_ / "GTA6.exe") << "MZ not a real game\n";
    if (is_kernel_folder(root_)) {
      // The program takes no game folder below /dev (tmpfs's /dev/shm is there): its parent is
      // reached through a link in the temporary folder, the files staying on tmpfs.
      link_ = fs::temp_directory_path() / root_.filename();
      fs::remove(link_);
      fs::create_directory_symlink(root_, link_);
      made_.link = link_;
      game_ = link_ / game_.filename();
    }
    // The package too is picked outside /dev.
    package_ = (is_kernel_folder(root_) ? fs::temp_directory_path() : root_) / fmt::format("{}.qorv", root_.filename().string());
    made_.package = package_;
    write_package(files);

    config_.data_dir = root_ / "data";
    config_.logs_dir = config_.data_dir / "logs";
    config_.api_base_url = fmt::format("http://127.0.0.1:{}", service_port);
    config_.app_version = "1.0.0";
    backend::WiringOptions options;
    options.secrets = std::make_shared<core_types::MemorySecretStore>();
    backend::ServiceOverrides overrides;
    overrides.identity_api_base = config_.api_base_url;
    backend_ = backend::start_real_backend(commands::backend_event_sink(finished_.sink()), config_, overrides, runtime_, options);
    if (backend_->in_recovery_mode()) throw std::runtime_error("the backend started in recovery mode");
    bench::put_definition_in_force(*backend_);
    auto& auth = *backend_->services()->get().auth;
    auth.mark_restored();
    const auto now = platform::now();
    auto signed_in = auth.complete_sign_in(core::SignInResult{
        core::AuthUser{"user_1", "player@example.com", "player", std::nullopt, std::nullopt, {}},
        core::CachedToken{core_types::SecretText("at"), core_types::SecretText("rt"), now - std::chrono::hours(13),
                          now - std::chrono::hours(1)}});
    if (!signed_in) throw std::runtime_error("not signed in");
    state_ = std::make_unique<commands::AppState>(shell_core::clone_startup_config(config_), backend_);
    commands::CommandTable table;
    commands::add_game_commands(table, *state_);
    commands::add_install_commands(table, *state_);
    commands::add_deploy_commands(table, *state_);
    dispatcher_ = std::make_unique<commands::Dispatcher>(std::move(table), runtime_.executor());

    commands::picked_paths().remember_picked_path(game_.string());
    auto added = expect_ok("games_add", json::Object{{"path", game_.string()}});
    if (copy) {
      const auto* id = added.find("id");
      if (!id || !id->as_string()) throw std::runtime_error("no install id in " + json::to_compact(added));
      expect_ok("games_set_deploy_method", json::Object{{"id", *id->as_string()}, {"method", std::string("copy")}});
    }
    commands::picked_paths().remember_picked_path(package_.string());
    auto installed = expect_ok("install_file", json::Object{{"path", package_.string()}});
    finished_.wait(job_of(installed));
    staged_ = find_staged(files);
  }
  ~Road() {
    dispatcher_.reset();
    runtime_.stop();
  }

  // Seconds from the call of `command` to its job's finished event.
  double job_seconds(const std::string& command) {
    const auto start = Clock::now();
    auto reply = expect_ok(command, json::Object{});
    const auto end = finished_.wait(job_of(reply));
    return std::chrono::duration<double>(end - start).count();
  }
  const fs::path& root() const { return root_; }
  const fs::path& staged() const { return staged_; }
  fs::path game() const { return game_; }
  platform::Runtime& runtime() { return runtime_; }

 private:
  void write_package(std::size_t files) {
    const std::string manifest =
        R"({"schemaVersion":1,"id":"bench/bulk","name":"Bulk","version":"1.0.0","summary":"Many files.",)"
        R"("authors":[{"name":"Bench"}],"license":"MIT","kind":"asset-pack","categories":["visuals"],)"
        R"("game":{"id":"gta6","builds":"*"},"install":[{"from":"data/","to":"mods:/bulk/"}]})";
    std::vector<archive::WriterEntry> entries;
    entries.reserve(files);
    for (std::size_t i = 0; i < files; ++i) {
      std::string bytes = fmt::format("file {:06} ", i);
      bytes.resize(4096, 'x');
      entries.push_back({fmt::format("data/d{:04}/f{:06}.ytd", i / kFilesPerFolder, i), archive::BytesSource{std::move(bytes)}});
    }
    auto written = archive::write_package(manifest, std::move(entries), package_, {});
    if (!written) throw std::runtime_error("package not written: " + written.error().message());
  }

  // The folder the install put the package's "data/" files in: the one staged folder holding d0000.
  fs::path find_staged(std::size_t files) const {
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && it->path().filename() == "d0000" &&
          !it->path().native().starts_with((root_ / "Grand Theft Auto VI").native())) {
        fs::path data = it->path().parent_path();
        std::size_t n = 0;
        for (auto f = fs::recursive_directory_iterator(data); f != fs::recursive_directory_iterator(); ++f) n += f->is_regular_file();
        if (n == files) return data;
      }
    }
    throw std::runtime_error("the staged files were not found");
  }

  json::JsonValue expect_ok(const std::string& name, json::Object args) {
    auto done = std::make_shared<std::promise<commands::CommandReply>>();
    auto answer = done->get_future();
    if (!dispatcher_->dispatch_command(commands::CommandCall{name, commands::CallArgs(json::JsonValue(std::move(args))),
                                                     [done](commands::CommandReply r) { done->set_value(std::move(r)); },
                                                     nullptr}))
      throw std::runtime_error("unknown command " + name);
    commands::CommandReply reply = answer.get();
    if (!reply.ok) throw std::runtime_error(name + " failed: " + reply.json_text());
    auto value = json::parse(reply.json_text());
    if (!value) throw std::runtime_error(name + " answered no JSON");
    return std::move(*value);
  }
  static std::string job_of(const json::JsonValue& reply) {
    const auto* id = reply.find("jobId");
    if (!id || !id->as_string()) throw std::runtime_error("no job id in " + json::to_compact(reply));
    return *id->as_string();
  }

  static bool is_kernel_folder(const fs::path& p) {
    const std::string& t = p.native();
    return t.starts_with("/dev/") || t.starts_with("/proc/") || t.starts_with("/sys/");
  }

  Made made_;  // first made, last gone
  fs::path root_, game_, link_, package_, staged_;
  shell_core::StartupConfig config_;
  platform::Runtime runtime_;
  FinishedJobs finished_;
  backend::RealBackendHandle backend_;
  std::unique_ptr<commands::AppState> state_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
};

double seconds_of(const std::function<void()>& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run_tool(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// With QV_BENCH_PAUSE set (seconds), a wait once the program is set up, before the timed runs: a
// profiler can be attached to the process for those runs alone.
void pause_for_profiler() {
  const char* env = std::getenv("QV_BENCH_PAUSE");
  if (!env) return;
  fmt::print(stderr, "set up; process {} waits {} s\n", ::getpid(), env);
  std::this_thread::sleep_for(std::chrono::seconds(std::strtoul(env, nullptr, 10)));
}

// Deploy, `cp -al`, restore, `rm -rf`, each iteration in that order.
void BM_DeployRoad(benchmark::State& state) {
  const auto files = static_cast<std::size_t>(state.range(0));
  const bool tmpfs = state.range(1) != 0;
  const bool silent = state.range(2) != 0;
  const bool copy = state.range(3) != 0;
  const fs::path base = base_folder(tmpfs);
  std::vector<double> deploy_s, cp_s, restore_s, rm_s, deploy_r, restore_r, peaks;
  try {
    // Declared before the service, so that it goes after it: the program's requests to a service
    // that never answers end once the service lets their connections go.
    std::unique_ptr<Road> made;
    std::optional<SilentService> hanging;
    if (silent) hanging.emplace();
    made = std::make_unique<Road>(base, files, silent ? hanging->port() : closed_port(), copy);
    Road& road = *made;
    const fs::path tool = road.root() / "tool";
    pause_for_profiler();
    for (auto _ : state) {
      double deployed = 0;
      peaks.push_back(qv::bench::peak_growth_mib(road.runtime(), [&] { deployed = road.job_seconds("deploy_run"); }));
      const double cp = seconds_of(
          [&] { run_tool(fmt::format("cp -{} '{}' '{}'", copy ? "r" : "al", road.staged().string(), tool.string())); });
      const double restored = road.job_seconds("restore_vanilla");
      const double rm = seconds_of([&] { run_tool(fmt::format("rm -rf '{}'", tool.string())); });
      state.SetIterationTime(deployed + restored);
      deploy_s.push_back(deployed);
      cp_s.push_back(cp);
      restore_s.push_back(restored);
      rm_s.push_back(rm);
      deploy_r.push_back(deployed / cp);
      restore_r.push_back(restored / rm);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["first_deploy_s"] = deploy_s.empty() ? 0.0 : deploy_s.front();
  state.counters["deploy_s"] = median(deploy_s);
  state.counters[copy ? "cp_r_s" : "cp_al_s"] = median(cp_s);
  state.counters["deploy_ratio"] = median(deploy_r);
  state.counters["restore_s"] = median(restore_s);
  state.counters["rm_rf_s"] = median(rm_s);
  state.counters["restore_ratio"] = median(restore_r);
  state.counters["deploy_peak_mib"] = median(peaks);
  state.counters["first_deploy_peak_mib"] = peaks.empty() ? 0.0 : peaks.front();
  fmt::print(stderr, "deploy road, {} files on {} ({}) by {}, signed in, the service {}:\n", files, fs_type_of(base),
             base.string(), copy ? "copy" : "the install's method", silent ? "accepting and never answering" : "refusing connections");
  print_goal(copy ? "deploy job / cp -r" : "deploy job / cp -al", median(deploy_r), 0.5);
  fmt::print(stderr, "  {:<46} {:>8.3f} s (the check's limit: {} s)\n", "first deploy after the start",
             deploy_s.empty() ? 0.0 : deploy_s.front(), backend::kRevocationCheckLimit.count());
  print_goal("restore vanilla / rm -rf", median(restore_r), 1.0);
  if (files >= 100000) {
    print_goal("peak memory growth of the deploy job", median(peaks), 100, " MiB");
    print_goal("the same, first deploy after the start", peaks.empty() ? 0.0 : peaks.front(), 100, " MiB");
  }
}

}  // namespace

BENCHMARK(BM_DeployRoad)
    ->ArgNames({"files", "tmpfs", "silent", "copy"})
    ->Args({20000, 0, 0, 0})
    ->Args({20000, 0, 1, 0})
    ->Args({100000, 0, 0, 0})
    ->Args({20000, 1, 0, 0})
    ->Args({20000, 1, 1, 0})
    ->Args({100000, 1, 0, 0})
    ->Args({20000, 1, 0, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
