// The deploy fixture's bodies, compiled once for each test program instead of in every test file
// that includes the fixture.
#include "deploy_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/crypto/sha256.hpp"

namespace qv::core::test {

bool GameNeverRunning::is_game_running(const deploy::InstallContext&) { return false; }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

Digest sha256_of(std::string_view text) {
  const auto d = platform::sha256(text);
  Digest out{};
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}

manifest::Manifest package_manifest(std::string_view reference, std::string_view version, std::string_view kind,
                                    std::string_view install) {
  std::string text = fmt::format(
      R"({{"schemaVersion":3,"id":"{0}","name":"{0} name","version":"{1}","summary":"s","authors":[],)"
      R"("license":"MIT","kind":"{2}","categories":["tools"],"game":["gta6","^1.0"],"install":{3}}})",
      reference, version, kind, install);
  auto m = manifest::deserialize_manifest(text);
  EXPECT_TRUE(m) << (m ? "" : m.error());
  return m ? *m : manifest::Manifest{};
}

DeployTest::DeployTest() = default;
DeployTest::~DeployTest() = default;

void DeployTest::SetUp() {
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

CorePorts DeployTest::deploy_ports() {
  CorePorts p = ports();
  p.deploy = engine;
  return p;
}
DeployService DeployTest::service() { return DeployService(deploy_ports()); }

StoredVersion DeployTest::add_version(std::string_view reference, const std::string& version_id,
                                      std::string_view version_text,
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
StoredVersion DeployTest::add_version(std::string_view reference, const std::string& version_id,
                                      std::initializer_list<std::pair<std::string, std::string>> files) {
  return add_version(reference, version_id, "1.0.0", files, package_manifest(reference, "1.0.0"));
}

void DeployTest::use_entries(std::vector<ProfileEntry> entries) {
  active.entries = std::move(entries);
  ASSERT_TRUE(repo->save_profile(active));
}

CoreResult<DeploymentPlan> DeployTest::plan() { return plan_deployment(deploy_ports(), game_install, active); }

std::filesystem::path DeployTest::in_game(std::string_view relative) const { return game_install.root / relative; }

}  // namespace qv::core::test
