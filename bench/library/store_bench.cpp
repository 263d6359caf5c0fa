// The library repository on a large library: 10,000 mods with 3 versions each and 100 files per
// version. Reports the time to list the mods, to read one mod with its versions, to save a profile
// of 500 entries, and the number of statements list_install_versions runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include <filesystem>
#include <fmt/format.h>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/store/library_db.hpp"
#include "qv/store/store_repo.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;

constexpr int kMods = 10'000;
constexpr int kVersionsPerMod = 3;
constexpr int kFilesPerVersion = 100;

std::string mod_ref_text(int i) { return fmt::format("owner{:05}/mod-{:05}", i % 997, i); }

struct Library {
  fs::path folder;
  std::shared_ptr<store::LibraryDb> db;
  std::unique_ptr<store::StoreRepo> repo;

  Library() {
    folder = fs::temp_directory_path() / fmt::format("qv-store-bench-{}", ::getpid());
    fs::remove_all(folder);
    db = *store::open_library_db(folder / "library.db", store::MIGRATIONS);
    repo = std::make_unique<store::StoreRepo>(db);
    fill();
  }
  ~Library() {
    repo.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  void fill() {
    core_types::StoredInstall install;
    install.id = "i1";
    install.root = folder / "game";
    install.staging_root = folder / "staging";
    install.is_active = true;
    (void)repo->save_install(install);
    auto manifest = *manifest::deserialize_manifest(
        R"({"schemaVersion":1,"id":"acme/road-pack","name":"Road pack","version":"1.2.0","summary":"",)"
        R"("authors":[],"license":"MIT","kind":"asset-pack","categories":[],"game":{"id":"example-game","builds":[]}})");
    std::string manifest_json = manifest::write_manifest_json(manifest);
    std::string now = store::timestamp_to_text(store::precise_utc_now());

    auto guard = db->lock();
    store::Connection& c = guard->conn();
    (void)c.execute_batch("BEGIN IMMEDIATE");
    auto mod = *c.prepare(
        "INSERT INTO mod (id, install_id, owner, slug, source, name, categories, created_at, updated_at) "
        "VALUES (?1, 'i1', ?2, ?3, 'platform', ?4, '[\"ui\"]', ?5, ?5)");
    auto version = *c.prepare(
        "INSERT INTO mod_version (id, mod_id, version, manifest_json, staging_path, size, files_count, installed_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 1000, 100, ?6)");
    auto file = *c.prepare("INSERT INTO version_file (version_id, path, size, hash) VALUES (?1, ?2, 10, ?3)");
    std::string hash(64, 'a');
    for (int m = 0; m < kMods; ++m) {
      std::string ref = mod_ref_text(m);
      auto slash = ref.find('/');
      (void)mod.run({m + 1, ref.substr(0, slash), ref.substr(slash + 1), fmt::format("Mod {}", kMods - m), now});
      for (int v = 0; v < kVersionsPerMod; ++v) {
        std::string id = fmt::format("v{}-{}", m, v);
        (void)version.run({id, m + 1, fmt::format("1.{}.0", v), manifest_json, (folder / id).string(), now});
        for (int f = 0; f < kFilesPerVersion; ++f) (void)file.run({id, fmt::format("data/file-{:03}.bin", f), hash});
      }
    }
    (void)c.execute_batch("COMMIT");
  }
};

Library& library() {
  static Library lib;
  return lib;
}

void BM_ListMods(benchmark::State& state) {
  auto& lib = library();
  for (auto _ : state) {
    auto mods = lib.repo->list_mods("i1");
    benchmark::DoNotOptimize(mods);
  }
}
BENCHMARK(BM_ListMods)->Unit(benchmark::kMillisecond);

void BM_ReadModWithVersions(benchmark::State& state) {
  auto& lib = library();
  auto ref = *manifest::RefParts::from_text(mod_ref_text(4321));
  for (auto _ : state) {
    auto mod = lib.repo->find_mod("i1", ref);
    auto versions = lib.repo->list_versions("i1", ref);
    benchmark::DoNotOptimize(mod);
    benchmark::DoNotOptimize(versions);
  }
}
BENCHMARK(BM_ReadModWithVersions)->Unit(benchmark::kMicrosecond);

void BM_SaveProfile500(benchmark::State& state) {
  auto& lib = library();
  core_types::StoredProfile profile;
  profile.id = "p1";
  profile.install_id = "i1";
  profile.name = "Big";
  profile.is_active = true;
  for (int m = 0; m < 500; ++m) {
    profile.entries.push_back({*manifest::RefParts::from_text(mod_ref_text(m * 7)), fmt::format("v{}-1", m * 7),
                               {{"quality", std::string("high")}}, true, false});
  }
  for (auto _ : state) {
    auto r = lib.repo->save_profile(profile);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
}
BENCHMARK(BM_SaveProfile500)->Unit(benchmark::kMillisecond);

// A profile of every mod (10,000 entries) saved again after one change, as a library change saves
// the active profile: arg 0 is the change (0: one entry switched off or on, 1: the last entry moved
// to the top, so that every entry's place changes), arg 1 whether the repository still holds the
// profile as it last read or wrote it (1) or reads it afresh (0: a write past the repository
// between the saves drops what it held, as another program's would).
void BM_SaveProfileOfEveryMod(benchmark::State& state) {
  auto& lib = library();
  const bool moved = state.range(0) == 1;
  const bool known = state.range(1) == 1;
  core_types::StoredProfile profile;
  profile.id = "p-all";
  profile.install_id = "i1";
  profile.name = "Every mod";
  for (int m = 0; m < kMods; ++m) {
    profile.entries.push_back({*manifest::RefParts::from_text(mod_ref_text(m)), fmt::format("v{}-1", m), {}, true, false});
  }
  if (auto r = lib.repo->save_profile(profile); !r) state.SkipWithError(r.error().message().c_str());
  for (auto _ : state) {
    state.PauseTiming();
    if (moved) {
      std::rotate(profile.entries.rbegin(), profile.entries.rbegin() + 1, profile.entries.rend());
    } else {
      profile.entries[kMods / 2].enabled = !profile.entries[kMods / 2].enabled;
    }
    if (known) {
      (void)lib.repo->list_profiles("i1");
    } else {
      auto guard = lib.db->lock();
      (void)guard->conn().execute_batch("UPDATE profile SET name = name WHERE id = 'p-all'");
    }
    state.ResumeTiming();
    auto r = lib.repo->save_profile(profile);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
  state.counters["entries"] = kMods;
}
BENCHMARK(BM_SaveProfileOfEveryMod)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"moved", "known"})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

int count_statement(unsigned, void* counter, void*, void*) {
  ++*static_cast<int*>(counter);
  return 0;
}

// Statements run by list_install_versions, reported as a counter; the same for any library size.
void BM_ListInstallVersions(benchmark::State& state) {
  auto& lib = library();
  int statements = 0;
  for (auto _ : state) {
    {
      auto guard = lib.db->lock();
      sqlite3_trace_v2(guard->conn().handle(), SQLITE_TRACE_STMT, count_statement, &statements);
    }
    statements = 0;
    auto versions = lib.repo->list_install_versions("i1");
    benchmark::DoNotOptimize(versions);
    {
      auto guard = lib.db->lock();
      sqlite3_trace_v2(guard->conn().handle(), 0, nullptr, nullptr);
    }
  }
  state.counters["statements"] = statements;
}
BENCHMARK(BM_ListInstallVersions)->Unit(benchmark::kMillisecond);

// The versions and files of a profile of every mod (10,000 entries) as the deploy planning and the
// load order read them: arg 0 in one call (`shared_versions`, one look at other connections'
// commits), arg 1 one `get_version` and one `list_version_files` per entry (each read looks
// again). Both answer from the kept records after the first run.
void BM_ReadProfileVersions(benchmark::State& state) {
  auto& lib = library();
  const bool single = state.range(0) == 1;
  std::vector<std::string> ids;
  for (int m = 0; m < kMods; ++m) ids.push_back(fmt::format("v{}-1", m));
  if (auto warm = lib.repo->shared_versions("i1", ids, true); !warm) state.SkipWithError(warm.error().message().c_str());
  for (auto _ : state) {
    if (single) {
      for (const auto& id : ids) {
        auto version = lib.repo->get_version("i1", id);
        auto files = lib.repo->list_version_files("i1", id);
        benchmark::DoNotOptimize(version);
        benchmark::DoNotOptimize(files);
      }
    } else {
      auto records = lib.repo->shared_versions("i1", ids, true);
      if (!records) state.SkipWithError(records.error().message().c_str());
      benchmark::DoNotOptimize(records);
    }
  }
  state.counters["entries"] = kMods;
}
BENCHMARK(BM_ReadProfileVersions)->Arg(0)->Arg(1)->ArgName("single")->Unit(benchmark::kMillisecond);

// A snapshot of the large library (30,000 versions, 3,000,000 files), as one is written after an
// install: its time, its size, and the longest library read that another thread made meanwhile
// (the copy reads through a connection of its own, so the library's reads go on).
void BM_WriteSnapshot(benchmark::State& state) {
  auto& lib = library();
  double longest_ms = 0;
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    std::atomic<bool> copying{true};
    std::thread reader([&] {
      while (copying.load()) {
        const auto start = std::chrono::steady_clock::now();
        auto version = lib.repo->get_version("i1", "v4321-1");
        auto mods = lib.repo->list_mods("i1");
        benchmark::DoNotOptimize(version);
        benchmark::DoNotOptimize(mods);
        longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
    });
    auto written = store::write_library_snapshot(*lib.db, std::chrono::seconds(0));
    copying.store(false);
    reader.join();
    if (!written || !*written) {
      state.SkipWithError("no snapshot written");
      break;
    }
    bytes = fs::file_size(**written);
  }
  state.counters["snapshot_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["longest_read_ms"] = longest_ms;
}
BENCHMARK(BM_WriteSnapshot)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
