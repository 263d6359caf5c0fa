#pragma once
// A large library for the library benchmarks: one install "i1" with its active profile "p1" and
// many platform mods, written in one transaction, and a definition port that answers one fixed
// definition of the game.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <asio/awaitable.hpp>
#include <fmt/format.h>

#include "qv/core_types/library/library_repo.hpp"
#include "qv/gsd/port.hpp"
#include "qv/manifest/manifest_reader.hpp"

namespace qv::bench {

class FixedDefinition final : public gsd::GsdPort {
 public:
  core_types::CoreResult<gsd::model::Gsd> definition_for(std::string_view) const override { return view; }
  asio::awaitable<core_types::CoreResult<gsd::GsdChange>> refresh() override {
    co_return std::unexpected(core_types::CoreError::internal("unused"));
  }
  core_types::CoreResult<gsd::EvaluatedRoots> evaluate_install(const gsd::model::Gsd&,
                                                         const gsd::InstallLocation&) const override {
    return std::unexpected(core_types::CoreError::internal("unused"));
  }
  gsd::model::Gsd view;
};

// `mods` mods "owner{m % 300}/mod-{m}" with `versions` versions each ("1.{v}.0", id "v{m}-{v}");
// the profile names version `entry_version` of each mod that `in_profile(m)` accepts, enabled
// for even m. Throws when the library refuses a write.
inline void fill_bench_library(core_types::LibraryRepo& repo, const std::filesystem::path& folder, int mods, int versions,
                               int entry_version, const std::function<bool(int)>& in_profile) {
  core_types::StoredInstall install;
  install.id = "i1";
  install.root = folder / "game";
  install.staging_root = folder / "staging";
  install.is_active = true;
  (void)repo.save_install(install);
  core_types::StoredProfile profile;
  profile.id = "p1";
  profile.install_id = "i1";
  profile.name = "Default";
  profile.is_active = true;
  auto status = repo.transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    for (int m = 0; m < mods; ++m) {
      const std::string ref_text = fmt::format("owner{:03}/mod-{:05}", m % 300, m);
      core_types::StoredMod mod;
      mod.install_id = "i1";
      mod.mod_ref = *manifest::RefParts::from_text(ref_text);
      mod.name = fmt::format("Mod {}", m);
      mod.source = core_types::ModSource::Platform;
      if (auto r = tx.save_mod(mod); !r) return r;
      for (int v = 0; v < versions; ++v) {
        core_types::StoredVersion version;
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
      if (in_profile(m)) profile.entries.push_back({mod.mod_ref, fmt::format("v{}-{}", m, entry_version), {}, m % 2 == 0, false});
    }
    return tx.save_profile(profile);
  });
  if (!status) throw std::runtime_error(status.error().message());
}

}  // namespace qv::bench
