// The repository fixture's and the record builders' bodies, compiled once for each test program
// instead of in every test file that includes the fixture.
#include "repo_fixture.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <utility>

#include "qv/manifest/manifest_reader.hpp"

namespace qv::store::test {

manifest::RefParts ref(std::string_view text) {
  auto r = manifest::RefParts::from_text(text);
  EXPECT_TRUE(r) << text;
  return r ? *r : manifest::RefParts{};
}

platform::TimePoint time_at(int hour, int minute, int second, int millis) {
  using namespace std::chrono;
  return sys_days(year(2025) / month(3) / day(7)) + hours(hour) + minutes(minute) + seconds(second) +
         milliseconds(millis);
}

manifest::Manifest make_manifest(std::string_view id, std::string_view version) {
  std::string text = fmt::format(
      R"({{"schemaVersion":1,"id":"{}","name":"Test","version":"{}","summary":"","authors":[],"license":"MIT",)"
      R"("kind":"asset-pack","categories":[],"game":{{"id":"example-game","builds":[]}}}})",
      id, version);
  auto m = manifest::deserialize_manifest(text);
  EXPECT_TRUE(m) << m.error();
  return m ? *m : manifest::Manifest{};
}

RepoTest::RepoTest() = default;
RepoTest::~RepoTest() = default;

void RepoTest::SetUp() {
  auto opened = open_library_db(dir / "library.db", MIGRATIONS);
  ASSERT_TRUE(opened) << opened.error().message();
  db = *opened;
  repo = std::make_unique<StoreRepo>(db);
}

core_types::StoredInstall RepoTest::install(std::string id, bool active, platform::TimePoint added) {
  core_types::StoredInstall i;
  i.id = id;
  i.store = core_types::InstallStore::Steam;
  i.root = dir.path() / ("game-" + id);
  i.staging_root = dir.path() / ("staging-" + id);
  i.is_active = active;
  i.added_at = added;
  return i;
}

core_types::StoredMod RepoTest::mod(const std::string& install_id, std::string_view reference, std::string name) {
  core_types::StoredMod m;
  m.install_id = install_id;
  m.mod_ref = ref(reference);
  m.name = std::move(name);
  m.source = core_types::ModSource::Platform;
  return m;
}

core_types::StoredVersion RepoTest::version(const std::string& install_id, std::string_view reference, std::string id,
                                            std::string_view text, platform::TimePoint installed) {
  core_types::StoredVersion v;
  v.id = std::move(id);
  v.install_id = install_id;
  v.mod_ref = ref(reference);
  v.version = *platform::Version::parse(text);
  v.manifest = make_manifest(reference, text);
  v.staging_path = dir.path() / "staging" / v.id;
  v.size = 10;
  v.files_count = 1;
  v.installed_at = installed;
  return v;
}

core_types::StoredProfile RepoTest::profile(std::string id, const std::string& install_id,
                                            platform::TimePoint created) {
  core_types::StoredProfile p;
  p.id = std::move(id);
  p.install_id = install_id;
  p.name = "Profile " + p.id;
  p.created_at = created;
  p.updated_at = created;
  return p;
}

void RepoTest::seed() {
  ASSERT_TRUE(repo->save_install(install("i1", true)));
  ASSERT_TRUE(repo->save_mod(mod("i1", "alice/cars")));
  ASSERT_TRUE(repo->save_version(version("i1", "alice/cars", "v1", "1.0.0"), {{"cars/a.dds", 5, std::nullopt}}));
}

void RepoTest::sql(std::string_view text) {
  auto guard = db->lock();
  ASSERT_TRUE(guard);
  auto r = guard->conn().execute_batch(text);
  ASSERT_TRUE(r) << r.error().text();
}

std::string RepoTest::query_text(std::string_view text) {
  auto guard = db->lock();
  auto r = guard->conn().query_text(text);
  return r ? *r : "<" + r.error().text() + ">";
}

std::int64_t RepoTest::query_int(std::string_view text) {
  auto guard = db->lock();
  auto r = guard->conn().query_int64(text);
  return r ? *r : -1;
}

std::string error_text(const core_types::CoreError& e) { return e.message(); }

}  // namespace qv::store::test
