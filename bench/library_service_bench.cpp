// The library views on a large library: 5,000 mods with 3 installed versions each and a profile
// naming every mod. Reports the mod list built from the library (a new service, empty cache),
// the same list served from the cache of one service, and the snapshot of the install alone.
// The ratio cold / cached shows what the cache saves per call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fmt/format.h>

#include "qv/core/library_service.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/store/store_repo.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;

constexpr int kMods = 5'000;
constexpr int kVersionsPerMod = 3;

class FixedDefinition final : public gsd::GsdPort {
 public:
  core::CoreResult<gsd::model::Gsd> definition_for(std::string_view) const override { return view; }
  core::CoreResult<gsd::GsdChange> refresh() override { return std::unexpected(core::CoreError::internal("unused")); }
  core::CoreResult<gsd::EvaluatedRoots> evaluate_install(const gsd::model::Gsd&,
                                                         const gsd::InstallLocation&) const override {
    return std::unexpected(core::CoreError::internal("unused"));
  }
  gsd::model::Gsd view;
};

struct Library {
  fs::path folder;
  std::shared_ptr<store::LibraryDb> db;
  std::shared_ptr<store::StoreRepo> repo;
  core::CorePorts ports;

  Library() {
    folder = fs::temp_directory_path() / fmt::format("qv-library-bench-{}", ::getpid());
    fs::remove_all(folder);
    db = *store::open_library_db(folder / "library.db", store::migrations());
    repo = std::make_shared<store::StoreRepo>(db);
    auto definition = std::make_shared<FixedDefinition>();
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
    core::StoredInstall install;
    install.id = "i1";
    install.root = folder / "game";
    install.staging_root = folder / "staging";
    install.is_active = true;
    (void)repo->save_install(install);
    core::StoredProfile profile;
    profile.id = "p1";
    profile.install_id = "i1";
    profile.name = "Default";
    profile.is_active = true;
    auto status = repo->transaction([&](core::LibraryRepo& tx) -> core::CoreResult<void> {
      for (int m = 0; m < kMods; ++m) {
        const std::string ref_text = fmt::format("owner{:03}/mod-{:05}", m % 300, m);
        core::StoredMod mod;
        mod.install_id = "i1";
        mod.mod_ref = *manifest::RefParts::from_text(ref_text);
        mod.name = fmt::format("Mod {}", m);
        mod.source = core::ModSource::Platform;
        if (auto r = tx.save_mod(mod); !r) return r;
        for (int v = 0; v < kVersionsPerMod; ++v) {
          core::StoredVersion version;
          version.id = fmt::format("v{}-{}", m, v);
          version.install_id = "i1";
          version.mod_ref = mod.mod_ref;
          version.version = *platform::Version::parse(fmt::format("1.{}.0", v));
          version.manifest = *manifest::deserialize_manifest(fmt::format(
              R"({{"schemaVersion":1,"id":"{}","name":"Mod {} with a longer name","version":"1.{}.0",)"
              R"("summary":"A summary of this mod that the search reads","authors":[{{"name":"Someone"}}],)"
              R"("license":"MIT","kind":"asset-pack","categories":["ui","visuals"],)"
              R"("game":{{"id":"gta6","builds":["1.0"]}}}})",
              ref_text, m, v));
          version.staging_path = folder / "staging" / version.id;
          version.size = 1000 + m;
          version.files_count = 10;
          if (auto r = tx.save_version(version, {}); !r) return r;
        }
        profile.entries.push_back({mod.mod_ref, fmt::format("v{}-1", m), {}, m % 2 == 0, false});
      }
      return tx.save_profile(profile);
    });
    if (!status) throw std::runtime_error(status.error().message());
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
