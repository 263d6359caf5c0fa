// The library views on a large library: 5,000 mods with 3 installed versions each and a profile
// naming every mod. Reports the mod list built from the library (a new service, empty cache),
// the same list served from the cache of one service, the list of that service after one mod's
// record changed, and the snapshot of the install alone. The ratio cold / cached shows what the
// cache saves per call; cold / after one change what keeping the unchanged mods' items saves.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fmt/format.h>

#include "bench_library.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/store/store_repo.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;

constexpr int kMods = 5'000;
constexpr int kVersionsPerMod = 3;

struct Library {
  fs::path folder;
  std::shared_ptr<store::LibraryDb> db;
  std::shared_ptr<store::StoreRepo> repo;
  core::CorePorts ports;

  Library() {
    folder = fs::temp_directory_path() / fmt::format("qv-library-bench-{}", ::getpid());
    fs::remove_all(folder);
    db = *store::open_library_db(folder / "library.db", store::MIGRATIONS);
    repo = std::make_shared<store::StoreRepo>(db);
    auto definition = std::make_shared<bench::FixedDefinition>();
    definition->view.game = "gta6";
    ports.repo = repo;
    ports.gsd = definition;
    fill();
  }
  ~Library() {
    ports = {};
    repo.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  void fill() {
    bench::fill_bench_library(*repo, folder, kMods, kVersionsPerMod, 1, [](int) { return true; });
  }
};

core::ModsQuery name_query() {
  core::ModsQuery query;
  query.q = "mod";
  query.sort = core::ModSort::Name;
  return query;
}

Library& library() {
  static Library lib;
  return lib;
}

void BM_ListLibraryModsCold(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    core::LibraryService service(lib.ports);
    auto r = service.list_library_mods("i1", name_query());
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ListLibraryModsCold)->Unit(benchmark::kMillisecond);

void BM_ListLibraryModsCached(benchmark::State& state) {
  auto& lib = library();
  core::LibraryService service(lib.ports);
  (void)service.list_library_mods("i1", {});
  for (auto _ : state) {
    auto r = service.list_library_mods("i1", name_query());
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ListLibraryModsCached)->Unit(benchmark::kMillisecond);

void BM_ListLibraryModsAfterOneChange(benchmark::State& state) {
  auto& lib = library();
  core::LibraryService service(lib.ports);
  (void)service.list_library_mods("i1", {});
  auto mod = lib.repo->find_mod("i1", *manifest::RefParts::from_text("owner007/mod-00007")).value().value();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mod.name = fmt::format("Mod 7, renamed {}", ++round);
    if (auto saved = lib.repo->save_mod(mod); !saved) state.SkipWithError(saved.error().message().c_str());
    state.ResumeTiming();
    auto r = service.list_library_mods("i1", name_query());
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ListLibraryModsAfterOneChange)->Unit(benchmark::kMillisecond);

void BM_LoadInstallContext(benchmark::State& state) {
  auto& lib = library();
  auto definition = lib.ports.gsd->definition_for("gta6").value();
  for (auto _ : state) {
    auto context = core::load_install_context(*lib.repo, "i1", definition);
    if (!context) state.SkipWithError(context.error().message().c_str());
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_LoadInstallContext)->Unit(benchmark::kMillisecond);

}  // namespace
