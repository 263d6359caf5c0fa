// A library opened in a fresh folder with its repository, and builders of the core's records.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/store/store_repo.hpp"
#include "temp_dir.hpp"

namespace qv::store::test {

inline manifest::RefParts ref(std::string_view text) {
  auto r = manifest::RefParts::from_text(text);
  EXPECT_TRUE(r) << text;
  return r ? *r : manifest::RefParts{};
}

inline platform::TimePoint time_at(int hour, int minute = 0, int second = 0, int millis = 0) {
  using namespace std::chrono;
  return sys_days(year(2025) / month(3) / day(7)) + hours(hour) + minutes(minute) + seconds(second) +
         milliseconds(millis);
}

inline manifest::Manifest make_manifest(std::string_view id, std::string_view version) {
  std::string text = fmt::format(
      R"({{"schemaVersion":1,"id":"{}","name":"Test","version":"{}","summary":"","authors":[],"license":"MIT",)"
      R"("kind":"asset-pack","categories":[],"game":{{"id":"example-game","builds":[]}}}})",
      id, version);
  auto m = manifest::deserialize_manifest(text);
  EXPECT_TRUE(m) << m.error();
  return m ? *m : manifest::Manifest{};
}

class RepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(dir / "library.db", MIGRATIONS);
    ASSERT_TRUE(opened) << opened.error().message();
    db = *opened;
    repo = std::make_unique<StoreRepo>(db);
  }

  core_types::StoredInstall install(std::string id, bool active = false, platform::TimePoint added = time_at(9)) {
    core_types::StoredInstall i;
    i.id = id;
    i.store = core_types::InstallStore::Steam;
    i.root = dir.path() / ("game-" + id);
    i.staging_root = dir.path() / ("staging-" + id);
    i.is_active = active;
    i.added_at = added;
    return i;
  }

  core_types::StoredMod mod(const std::string& install_id, std::string_view reference, std::string name = "A mod") {
    core_types::StoredMod m;
    m.install_id = install_id;
    m.mod_ref = ref(reference);
    m.name = std::move(name);
    m.source = core_types::ModSource::Platform;
    return m;
  }

  core_types::StoredVersion version(const std::string& install_id, std::string_view reference, std::string id,
                              std::string_view text, platform::TimePoint installed = time_at(10)) {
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

  core_types::StoredProfile profile(std::string id, const std::string& install_id, platform::TimePoint created = time_at(9)) {
    core_types::StoredProfile p;
    p.id = std::move(id);
    p.install_id = install_id;
    p.name = "Profile " + p.id;
    p.created_at = created;
    p.updated_at = created;
    return p;
  }

  // An install "i1" with mod "alice/cars" and its version "v1" (1.0.0).
  void seed() {
    ASSERT_TRUE(repo->save_install(install("i1", true)));
    ASSERT_TRUE(repo->save_mod(mod("i1", "alice/cars")));
    ASSERT_TRUE(repo->save_version(version("i1", "alice/cars", "v1", "1.0.0"), {{"cars/a.dds", 5, std::nullopt}}));
  }

  // Runs raw SQL on the library's connection (to plant stored values the repository never writes).
  void sql(std::string_view text) {
    auto guard = db->lock();
    ASSERT_TRUE(guard);
    auto r = guard->conn().execute_batch(text);
    ASSERT_TRUE(r) << r.error().text();
  }

  std::string query_text(std::string_view text) {
    auto guard = db->lock();
    auto r = guard->conn().query_text(text);
    return r ? *r : "<" + r.error().text() + ">";
  }

  std::int64_t query_int(std::string_view text) {
    auto guard = db->lock();
    auto r = guard->conn().query_int64(text);
    return r ? *r : -1;
  }

  TempDir dir;
  std::shared_ptr<LibraryDb> db;
  std::unique_ptr<StoreRepo> repo;
};

inline std::string error_text(const core_types::CoreError& e) { return e.message(); }

}  // namespace qv::store::test
