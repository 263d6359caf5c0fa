// The whole deploy road as the player takes it: the deploy service over a real library.db (the
// profile read, the core's planning, the engine's planning, checks, journals and placing), each
// figure a ratio against the tool a user would run on the same files in the same run.
// BM_DeployJobHardlink: one mod of 20,000 files of 4 KiB deployed by hard link, against `cp -al`
// of its staged tree. BM_UndeployJob: restoring the vanilla game from that deploy, against
// `rm -rf` of a `cp -al` tree. BM_DeployJobPeak: the growth of the peak resident memory of a
// deploy job of 100,000 files (`peak_mib`). BM_UndeployJobPeak: the same growth while that deploy is
// undeployed again.
// QV_BENCH_JOB_FILES sets the number of files of the first two (default 20000); QV_BENCH_DIR the
// folder (default /dev/shm when present, so that the disk's flush times don't dominate).

#include "qv/core/clock.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <asio/awaitable.hpp>
#include <fmt/format.h>

#include "process_memory.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core_types/common/id_generator.hpp"
#include "qv/deploy/port.hpp"
#include "qv/deploy/volume_probe.hpp"
#include "qv/gsd/error.hpp"
#include "qv/gsd/eval.hpp"
#include "qv/gsd/port.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "qv/store/store_repo.hpp"

namespace fs = std::filesystem;
using namespace qv;
using qv::bench::peak_growth_mib;

namespace {

struct NotRunning final : deploy::GameRunningProbe {
  bool is_game_running(const deploy::InstallContext&) override { return false; }
};
struct GameNotRunning final : core::GamePort {
  bool is_running(const core_types::StoredInstall&) override { return false; }
};
// The game's definition with its root folders evaluated as the program does.
class Definition final : public gsd::GsdPort {
 public:
  core_types::CoreResult<gsd::model::Gsd> definition_for(std::string_view) const override { return view; }
  asio::awaitable<core_types::CoreResult<gsd::GsdChange>> refresh() override {
    co_return std::unexpected(core_types::CoreError::internal("unused"));
  }
  core_types::CoreResult<gsd::EvaluatedRoots> evaluate_install(const gsd::model::Gsd& v,
                                                         const gsd::InstallLocation& install) const override {
    auto roots = gsd::evaluate_roots(v, install, platform::KnownFolderSet{});
    if (!roots) return std::unexpected(gsd::gsd_error_to_core(roots.error()));
    return *roots;
  }
  gsd::model::Gsd view;
};
struct NoEvents final : core::CoreEventSink {
  void forward_core_event(core::CoreEvent) override {}
};

std::size_t job_files() {
  const char* env = std::getenv("QV_BENCH_JOB_FILES");
  return env ? static_cast<std::size_t>(std::strtoull(env, nullptr, 10)) : 20000;
}

fs::path bench_base() {
  const char* env = std::getenv("QV_BENCH_DIR");
  return env ? fs::path(env) : (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
}

// A library of one install with one enabled mod of `files` staged files, with the ports the
// program's deploy job has: the real library, deploy port and volume probe.
struct Job {
  fs::path root;
  fs::path staged;  // the version's staging folder
  std::shared_ptr<store::LibraryDb> db;
  core::CorePorts ports;
  core_types::StoredInstall install;

  Job(const std::string& name, std::size_t files) {
    // One folder per process: two runs at once (a shared machine) must not remove each other's files.
    root = bench_base() / fmt::format("{}-{}", name, ::getpid());
    fs::remove_all(root);
    fs::create_directories(root / "game");
    std::ofstream(root / "game/GTA6.exe") << "game program";
    db = *store::open_library_db(root / "library.db", store::MIGRATIONS);
    auto repo = std::make_shared<store::StoreRepo>(db);
    auto definition = std::make_shared<Definition>();
    definition->view.game = "gta6";
    definition->view.roots["game"] = gsd::model::GsdRoot{"{gameRoot}", gsd::RootStrategy::FileOverlay, {}, {}, {}};
    ports.repo = repo;
    ports.gsd = definition;
    ports.deploy = deploy::new_deploy_port(std::make_shared<NotRunning>());
    ports.volumes = std::make_shared<deploy::CoreVolumeProbe>(deploy::new_volume_probe());
    ports.game = std::make_shared<GameNotRunning>();
    ports.events = std::make_shared<NoEvents>();
    ports.clock = std::make_shared<core::SystemClock>();
    ports.ids = std::make_shared<core_types::RandomIdGenerator>();

    install.id = "i1";
    install.store = core_types::InstallStore::Steam;
    install.root = root / "game";
    install.staging_root = root / "staging";
    install.is_active = true;
    if (!repo->save_install(install)) throw std::runtime_error("install not saved");

    core_types::StoredMod mod;
    mod.install_id = "i1";
    mod.mod_ref = *manifest::RefParts::from_text("bench/bulk");
    mod.name = "Bulk";
    mod.source = core_types::ModSource::Platform;
    if (!repo->save_mod(mod)) throw std::runtime_error("mod not saved");
    core_types::StoredVersion version;
    version.id = "v-bulk";
    version.install_id = "i1";
    version.mod_ref = mod.mod_ref;
    version.version = *platform::Version::parse("1.0.0");
    version.manifest = *manifest::deserialize_manifest(
        R"({"schemaVersion":3,"id":"bench/bulk","name":"Bulk","version":"1.0.0","summary":"s","authors":[],)"
        R"("license":"MIT","kind":"asset-pack","categories":["tools"],"game":["gta6","^1.0"],)"
        R"("install":[{"from":"data/","to":"game:/mods/bulk/"}]})");
    staged = install.staging_root / "staging" / version.id;
    version.staging_path = staged;
    const std::string content(4096, 'x');
    const auto digest = platform::sha256(content);
    core_types::Digest hash{};
    std::copy(digest.begin(), digest.end(), hash.begin());
    std::vector<core_types::StoredVersionFile> rows;
    rows.reserve(files);
    for (std::size_t i = 0; i < files; ++i) {
      std::string path = fmt::format("data/d{:02}/f{:06}.bin", i % 30, i);
      fs::path p = staged / path;
      if (i < 30) fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << content;
      rows.push_back(core_types::StoredVersionFile{path, content.size(), hash});
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    version.files_count = files;
    version.size = files * content.size();
    if (!repo->save_version(version, rows)) throw std::runtime_error("version not saved");
    core_types::StoredProfile profile;
    profile.id = "p1";
    profile.install_id = "i1";
    profile.name = "Default";
    profile.is_active = true;
    profile.entries.push_back({mod.mod_ref, version.id, {}, true, false});
    if (!repo->save_profile(profile)) throw std::runtime_error("profile not saved");
  }
  ~Job() { fs::remove_all(root); }

  core::DeployService service() const { return core::DeployService(ports); }
  void deploy() const {
    auto state = service().deploy_active_profile_in_brief("i1", nullptr, std::make_shared<std::atomic<bool>>(false));
    if (!state) throw std::runtime_error(state.error().message());
  }
  void undeploy() const {
    auto state = service().undeploy_all(install, nullptr, std::make_shared<std::atomic<bool>>(false));
    if (!state) throw std::runtime_error(state.error().message());
  }
};

double seconds_of(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run_tool(benchmark::State& state, const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) state.SkipWithError(("failed: " + cmd).c_str());
}

void BM_DeployJobHardlink(benchmark::State& state) {
  Job job("qv-deploy-job-bench", job_files());
  const fs::path tool = job.root / "tool";
  std::vector<double> ratios, ours_s, theirs_s;
  for (auto _ : state) {
    const double ours = seconds_of([&] { job.deploy(); });
    const double theirs = seconds_of([&] { run_tool(state, fmt::format("cp -al '{}' '{}'", job.staged.string(), tool.string())); });
    state.SetIterationTime(ours);
    ratios.push_back(ours / theirs);
    ours_s.push_back(ours);
    theirs_s.push_back(theirs);
    job.undeploy();
    fs::remove_all(tool);
  }
  state.counters["ratio"] = median(ratios);
  state.counters["job_s"] = median(ours_s);
  state.counters["cp_al_s"] = median(theirs_s);
}

void BM_UndeployJob(benchmark::State& state) {
  Job job("qv-deploy-job-bench", job_files());
  const fs::path tool = job.root / "tool";
  std::vector<double> ratios, ours_s, theirs_s;
  for (auto _ : state) {
    job.deploy();
    run_tool(state, fmt::format("cp -al '{}' '{}'", job.staged.string(), tool.string()));
    const double ours = seconds_of([&] { job.undeploy(); });
    const double theirs = seconds_of([&] { run_tool(state, fmt::format("rm -rf '{}'", tool.string())); });
    state.SetIterationTime(ours);
    ratios.push_back(ours / theirs);
    ours_s.push_back(ours);
    theirs_s.push_back(theirs);
  }
  state.counters["ratio"] = median(ratios);
  state.counters["job_s"] = median(ours_s);
  state.counters["rm_rf_s"] = median(theirs_s);
}

void BM_DeployJobPeak(benchmark::State& state) {
  Job job("qv-deploy-job-peak-bench", 100000);
  double peak = 0;
  for (auto _ : state) {
    peak = peak_growth_mib([&] { job.deploy(); });
    state.PauseTiming();
    job.undeploy();
    state.ResumeTiming();
  }
  state.counters["peak_mib"] = peak;
}

void BM_UndeployJobPeak(benchmark::State& state) {
  Job job("qv-undeploy-job-peak-bench", 100000);
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    job.deploy();
    state.ResumeTiming();
    peak = peak_growth_mib([&] { job.undeploy(); });
  }
  state.counters["peak_mib"] = peak;
}

}  // namespace

BENCHMARK(BM_DeployJobHardlink)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndeployJob)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeployJobPeak)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndeployJobPeak)->Iterations(1)->Unit(benchmark::kMillisecond);
