// A game install over temp folders for the deploy tests: the real library, the real deploy engine
// over a game folder with two original files, a definition with a game and a mods root, volumes
// that allow links, and packages staged as files in their version folders.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

#include "core_ports_fixture.hpp"
#include "qv/core/deploy/deploy_planner.hpp"
#include "qv/core/deploy/deploy_service.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/deploy/port.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace qv::core::test {

class GameNeverRunning : public deploy::GameRunningProbe {
 public:
  bool is_running(const deploy::InstallContext&) override { return false; }
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline Digest sha256_of(std::string_view text) {
  const auto d = platform::sha256(text);
  Digest out{};
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}

// A manifest of `reference` at `version` whose files under "data/" go to the game folder's "Data/".
inline manifest::Manifest package_manifest(std::string_view reference, std::string_view version,
                                           std::string_view kind = "asset-pack",
                                           std::string_view install = R"([{"from":"data/","to":"game:/Data/"}])") {
  std::string text = fmt::format(
      R"({{"schemaVersion":3,"id":"{0}","name":"{0} name","version":"{1}","summary":"s","authors":[],)"
      R"("license":"MIT","kind":"{2}","categories":["tools"],"game":["gta6","^1.0"],"install":{3}}})",
      reference, version, kind, install);
  auto m = manifest::deserialize_manifest(text);
  EXPECT_TRUE(m) << (m ? "" : m.error());
  return m ? *m : manifest::Manifest{};
}

class DeployTest : public CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    auto definition = game_root_definition();
    definition.roots["mods"] = gsd::model::GsdRoot{"{gameRoot}/mods", gsd::RootStrategy::FileOverlay, {}, {}, {}};
    use_definition(std::move(definition));
    volumes->volumes[dir.path().string()] = VolumeInfo{"vol-1", 1u << 30, true, true};
    game_install = install("i1", true);
    ASSERT_TRUE(repo->save_install(game_install));
    write_file(game_install.root / "GTA6.exe", "game program");
    write_file(game_install.root / "Data/base.rpf", "original base");
    active = profile("p1", "i1");
    active.is_active = true;
    ASSERT_TRUE(repo->save_profile(active));
  }

  CorePorts deploy_ports() {
    CorePorts p = ports();
    p.deploy = engine;
    return p;
  }
  DeployService service() { return DeployService(deploy_ports()); }

  // Stages a version of the mod with the given files below "data/" in its staging folder (staged_at)
  // and records it.
  StoredVersion add_version(std::string_view reference, const std::string& version_id, std::string_view version_text,
                            std::initializer_list<std::pair<std::string, std::string>> files,
                            manifest::Manifest manifest) {
    if (!repo->find_mod("i1", ref(reference)).value()) {
      EXPECT_TRUE(repo->save_mod(mod("i1", reference)));
    }
    StoredVersion v = version("i1", reference, version_id, version_text);
    v.manifest = std::move(manifest);
    v.staging_path = staging_dir(game_install, v.mod_ref.owner, v.mod_ref.slug, v.version);
    staged_at[version_id] = v.staging_path;
    std::vector<StoredVersionFile> stored;
    for (const auto& [path, content] : files) {
      write_file(v.staging_path / path, content);
      stored.push_back(StoredVersionFile{path, content.size(), sha256_of(content)});
    }
    std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_TRUE(repo->save_version(v, stored));
    return v;
  }
  StoredVersion add_version(std::string_view reference, const std::string& version_id,
                            std::initializer_list<std::pair<std::string, std::string>> files) {
    return add_version(reference, version_id, "1.0.0", files, package_manifest(reference, "1.0.0"));
  }

  // The active profile's entries become `entries` (enabled, in this order).
  void use_entries(std::vector<ProfileEntry> entries) {
    active.entries = std::move(entries);
    ASSERT_TRUE(repo->save_profile(active));
  }

  CoreResult<DeploymentPlan> plan() { return plan_deployment(deploy_ports(), game_install, active); }

  std::filesystem::path in_game(std::string_view relative) const { return game_install.root / relative; }

  std::shared_ptr<deploy::EngineDeployPort> engine =
      deploy::new_deploy_port(std::make_shared<GameNeverRunning>());
  StoredInstall game_install;
  StoredProfile active;
  std::map<std::string, std::filesystem::path> staged_at;  // each version's staging folder, by version id
  CancelToken no_cancel = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qv::core::test
