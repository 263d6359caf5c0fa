// The library-folder move of a game install: 10,000 files (200 MiB) moved onto another file
// system by the move job (copy, check of every file, record, removal of the old folder) against
// `cp -a` followed by `rm -r` of the same tree, and the move within one file system (one rename)
// against `mv`. The data-folder move's work (a tree of 10,000 files, 2 GiB unless
// QV_BENCH_DATA_MIB and QV_BENCH_DATA_FILES say otherwise, copied and every file checked, with
// library.db copied by SQLite) against `cp -a` with `sha256sum` of the originals and
// `sha256sum -c` of the copies. Each benchmark reports `ratio` (ours median time over the tool's).
// The two file systems are two tmpfs mounts in a private mount namespace when the benchmark may
// make them (root); otherwise the system's temporary folder and /dev/shm when they differ. The
// files are moved back and forth, so every run of the move and of the tools works on the tree.
#include "qv/backend/settings/data_folder_move.hpp"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qv/backend/jobs/job_runner.hpp"
#include "qv/backend/library/library_folder_move.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/deploy/port.hpp"
#include "qv/store/store_repo.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10'000;
constexpr std::uint64_t kTreeBytes = 200ull << 20;

struct NeverRunning final : deploy::GameRunningProbe {
  bool is_game_running(const deploy::InstallContext&) override { return false; }
};

struct GameStopped final : core::GamePort {
  bool is_running(const core_types::StoredInstall&) override { return false; }
};

bool same_device(const fs::path& a, const fs::path& b) {
  struct stat sa{}, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Two folders on two file systems, or none.
std::optional<std::pair<fs::path, fs::path>> two_file_systems() {
  const fs::path base = fs::temp_directory_path() / fmt::format("qv-library-move-bench-{}", ::getpid());
  const fs::path a = base / "a", b = base / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      ::mount("tmpfs", a.c_str(), "tmpfs", 0, "size=1g") == 0 && ::mount("tmpfs", b.c_str(), "tmpfs", 0, "size=1g") == 0) {
    return std::pair{a, b};
  }
  const fs::path shm = fs::path("/dev/shm") / fmt::format("qv-library-move-bench-{}", ::getpid());
  if (fs::is_directory("/dev/shm") && !same_device(base, "/dev/shm")) {
    fs::create_directories(shm);
    return std::pair{a, shm};
  }
  return std::nullopt;
}

void write_tree(const fs::path& root) {
  const std::uint64_t size = kTreeBytes / kFiles;
  const std::string content(size, 'q');
  for (int i = 0; i < kFiles; ++i) {
    const fs::path p = root / fmt::format("staging/mod{:03}/1.0.0/data/f{:05}.rpf", i % 100, i);
    if (i < 100) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
}

// A library with one install whose library folder holds the tree.
struct Setup {
  fs::path data;
  std::shared_ptr<store::LibraryDb> db;
  std::shared_ptr<backend::RealBackend> backend;
  backend::JobContextHandle job;

  explicit Setup(const fs::path& library_folder) {
    data = fs::temp_directory_path() / fmt::format("qv-library-move-bench-data-{}", ::getpid());
    fs::remove_all(data);
    fs::create_directories(data);
    db = *store::open_library_db(data / "library.db", store::MIGRATIONS);
    auto repo = std::make_shared<store::StoreRepo>(db);
    core_types::StoredInstall install;
    install.id = "i1";
    install.root = data / "game";
    install.staging_root = library_folder;
    install.is_active = true;
    (void)repo->save_install(install);
    backend::WiredServices wired;
    wired.ports.repo = repo;
    wired.ports.deploy = deploy::new_deploy_port(std::make_shared<NeverRunning>());
    wired.ports.game = std::make_shared<GameStopped>();
    wired.deploy = std::make_shared<core::DeployService>(wired.ports);
    backend = std::make_shared<backend::RealBackend>(shell_core::StartupConfig{}, std::nullopt, std::move(wired), nullptr);
    job = std::make_shared<backend::JobContext>("job_bench", nullptr, backend::JobKind::migrate);
  }
  ~Setup() {
    backend.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(data, ec);
  }

  double move(const fs::path& to) {
    const auto start = Clock::now();
    auto moved = backend::move_library_folder(backend, job, "i1", to, data);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!moved) throw std::runtime_error(moved.error().message);
    return seconds;
  }
};

double run_tool(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each round moves the tree away with the move job (timed) and back (untimed), then away with
// the tools (timed) and back (untimed); the ratio of the medians.
void compare(benchmark::State& state, const fs::path& a, const fs::path& b, bool across) {
  const fs::path there = a / "library", away = b / "library";
  fs::remove_all(there);
  fs::remove_all(away);
  fs::create_directories(away.parent_path());
  write_tree(there);
  Setup setup(there);
  const auto tool = [across](const fs::path& from, const fs::path& to) {
    return across ? fmt::format("cp -a '{0}' '{1}' && rm -r '{0}'", from.string(), to.string())
                  : fmt::format("mv '{}' '{}'", from.string(), to.string());
  };
  std::vector<double> ours, tools;
  for (auto _ : state) {
    const double t = setup.move(away);
    state.SetIterationTime(t);
    ours.push_back(t);
    setup.move(there);
    tools.push_back(run_tool(tool(there, away)));
    run_tool(tool(away, there));
  }
  state.counters["ratio"] = median(ours) / median(tools);
  state.counters["move_s"] = median(ours);
  state.counters["tool_s"] = median(tools);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTreeBytes));
  fs::remove_all(there);
  fs::remove_all(away);
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// A data folder of `files` files (`bytes` in all) with its library.db, and a backend over it.
struct DataFolder {
  fs::path base;
  fs::path data;
  std::shared_ptr<store::LibraryDb> db;
  std::shared_ptr<backend::RealBackend> backend;
  backend::JobContextHandle job;

  DataFolder(std::uint64_t files, std::uint64_t bytes) {
    base = fs::temp_directory_path() / fmt::format("qv-data-move-bench-{}", ::getpid());
    fs::remove_all(base);
    data = base / "data";
    const std::string content(std::max<std::uint64_t>(bytes / std::max<std::uint64_t>(files, 1), 1), 'q');
    for (std::uint64_t i = 0; i < files; ++i) {
      const fs::path p = data / fmt::format("downloads/d{:03}/f{:05}.qorv", i % 100, i);
      if (i < 100) fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << content;
    }
    db = *store::open_library_db(data / "library.db", store::MIGRATIONS);
    backend::WiredServices wired;
    wired.library = db;
    wired.ports.repo = std::make_shared<store::StoreRepo>(db);
    shell_core::StartupConfig config;
    config.data_dir = data;
    config.logs_dir = data / "logs";
    backend = std::make_shared<backend::RealBackend>(std::move(config), std::nullopt, std::move(wired), nullptr);
    job = std::make_shared<backend::JobContext>("job_bench", nullptr, backend::JobKind::migrate);
  }
  ~DataFolder() {
    backend.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

void BM_DataFolderCopyAndVerify(benchmark::State& state) {
  const std::uint64_t files = env_number("QV_BENCH_DATA_FILES", 10'000);
  const std::uint64_t bytes = env_number("QV_BENCH_DATA_MIB", 2048) << 20;
  DataFolder folder(files, bytes);
  const fs::path copy = folder.base / "copy";
  const fs::path sums = folder.base / "sums.txt";
  const std::string tool = fmt::format(
      "cd '{0}' && find . -type f -print0 | xargs -0 sha256sum > '{2}' && cp -a '{0}' '{1}' && cd '{1}' && "
      "sha256sum -c --quiet '{2}'",
      folder.data.string(), copy.string(), sums.string());
  std::vector<double> ours, tools;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto moved = backend::run_data_dir_move_blocking(copy, folder.data, folder.backend, folder.job);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!moved) {
      state.SkipWithError(moved.error().message.c_str());
      return;
    }
    state.SetIterationTime(seconds);
    ours.push_back(seconds);
    fs::remove_all(copy);
    tools.push_back(run_tool(tool));
    fs::remove_all(copy);
  }
  state.counters["ratio"] = median(ours) / median(tools);
  state.counters["ours_s"] = median(ours);
  state.counters["tool_s"] = median(tools);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

const std::optional<std::pair<fs::path, fs::path>>& places() {
  static const auto found = two_file_systems();
  return found;
}

void BM_LibraryMoveAcrossFileSystems(benchmark::State& state) {
  if (!places()) {
    state.SkipWithError("no second file system to move onto");
    return;
  }
  compare(state, places()->first, places()->second, true);
}

void BM_LibraryMoveWithinAFileSystem(benchmark::State& state) {
  if (!places()) {
    state.SkipWithError("no file system to move on");
    return;
  }
  compare(state, places()->first, places()->first / "elsewhere", false);
}

}  // namespace

BENCHMARK(BM_LibraryMoveAcrossFileSystems)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibraryMoveWithinAFileSystem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DataFolderCopyAndVerify)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
