// Staging a package of 20,000 files the way an install does (verify the file, read and validate
// its manifest, extract it into its staging folder, record the mod, the version and its 20,000
// file rows in one library transaction) against `unzip -q` of the same archive into a folder. Both
// run on the same package, so the ratio of their times is the comparison; the staging run also
// reports its peak memory growth. Fixtures live under $QV_BENCH_DIR (default: the system's
// temporary folder).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "process_memory.hpp"
#include "qv/archive/archive_service.hpp"
#include "qv/archive/hash.hpp"
#include "qv/archive/writer.hpp"
#include "qv/core/install/install_staging.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/schema.hpp"
#include "qv/store/store_repo.hpp"

namespace fs = std::filesystem;
using namespace qv;

namespace {

constexpr int kFiles = 20000;

fs::path bench_dir() {
  const char* env = std::getenv("QV_BENCH_DIR");
  fs::path dir = (env ? fs::path(env) : fs::temp_directory_path()) / "qv-install-staging-bench";
  fs::create_directories(dir);
  return dir;
}

// 20,000 text files of 200 to 2,000 bytes in 100 folders below "data/".
const fs::path& package() {
  static const fs::path path = [] {
    const fs::path p = bench_dir() / "twenty-thousand.qorv";
    if (fs::exists(p)) return p;
    std::vector<archive::WriterEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
      std::string text;
      const int size = 200 + (i * 37) % 1800;
      while (static_cast<int>(text.size()) < size) text += fmt::format("handling.{} = {};\n", i, i * 0.125);
      entries.push_back({fmt::format("data/part{:03}/file{:05}.meta", i % 100, i), archive::BytesSource{std::move(text)}});
    }
    const std::string manifest =
        R"({"schemaVersion":1,"id":"bench/big-pack","name":"Big pack","version":"1.0.0","summary":"Many files.",)"
        R"("authors":[{"name":"Bench"}],"license":"MIT","kind":"asset-pack","categories":["visuals"],)"
        R"("game":{"id":"gta6","builds":"*"},"install":[{"from":"data/","to":"mods:/"}]})";
    auto written = archive::write_package(manifest, std::move(entries), p, {});
    if (!written) std::abort();
    return p;
  }();
  return path;
}

struct Library {
  std::shared_ptr<store::LibraryDb> db;
  std::shared_ptr<store::StoreRepo> repo;
  core::CorePorts ports;
  core_types::StoredInstall install;
};

class NoEvents final : public core::CoreEventSink {
 public:
  void forward_core_event(core::CoreEvent) override {}
};

Library open_library() {
  const fs::path root = bench_dir() / "library";
  fs::remove_all(root);
  fs::create_directories(root);
  Library lib;
  lib.db = *store::open_library_db(root / "library.db", store::MIGRATIONS);
  lib.repo = std::make_shared<store::StoreRepo>(lib.db);
  lib.install.id = "i1";
  lib.install.root = root / "game";
  lib.install.staging_root = root / "staging-root";
  lib.install.is_active = true;
  if (!lib.repo->save_install(lib.install)) std::abort();
  lib.ports.repo = lib.repo;
  lib.ports.archive = std::make_shared<archive::ArchiveService>();
  lib.ports.events = std::make_shared<NoEvents>();
  lib.ports.clock = std::make_shared<core::SystemClock>();
  lib.ports.ids = std::make_shared<core_types::RandomIdGenerator>();
  return lib;
}

void stage_once(Library& lib, const fs::path& pkg, const core_types::ExpectedHashes& expected) {
  core_types::CancelFlag cancel{false};
  if (!lib.ports.archive->verify(pkg, expected)) std::abort();
  auto staged = core::stage_package_version(lib.ports, lib.install, pkg, nullptr, std::nullopt, nullptr, cancel);
  if (!staged || staged->files_count != kFiles + 1) std::abort();
}

void BM_StagePackage_20000(benchmark::State& state) {
  const fs::path& pkg = package();
  const core_types::ExpectedHashes expected{fs::file_size(pkg), *core_types::parse_sha256_hex(*archive::hash_file(pkg)), std::nullopt};
  Library lib = open_library();
  const manifest::RefParts ref{"bench", "big-pack"};
  auto forget = [&] {
    if (!lib.repo->delete_mod("i1", ref)) std::abort();
    fs::remove_all(lib.install.staging_root);
  };
  double peak = bench::peak_growth_mib([&] { stage_once(lib, pkg, expected); });
  for (auto _ : state) {
    state.PauseTiming();
    forget();
    state.ResumeTiming();
    stage_once(lib, pkg, expected);
  }
  state.counters["peak_growth_mib"] = peak;
  state.counters["files"] = kFiles;
}

void BM_UnzipTool_20000(benchmark::State& state) {
  const fs::path& pkg = package();
  const fs::path dest = bench_dir() / "out-unzip";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    state.ResumeTiming();
    if (std::system(fmt::format("unzip -q -o '{}' -d '{}'", pkg.string(), dest.string()).c_str()) != 0) {
      state.SkipWithError("unzip failed or is not installed");
      break;
    }
  }
  state.counters["files"] = kFiles;
}

}  // namespace

BENCHMARK(BM_StagePackage_20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipTool_20000)->Unit(benchmark::kMillisecond)->UseRealTime();
