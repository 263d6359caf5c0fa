// A library opened in a fresh folder with its repository, and builders of the core's records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qv/manifest/manifest.hpp"
#include "qv/store/store_repo.hpp"
#include "temp_dir.hpp"

namespace qv::store::test {

manifest::RefParts ref(std::string_view text);

platform::TimePoint time_at(int hour, int minute = 0, int second = 0, int millis = 0);

manifest::Manifest make_manifest(std::string_view id, std::string_view version);

class RepoTest : public ::testing::Test {
 protected:
  RepoTest();
  ~RepoTest() override;
  void SetUp() override;

  core_types::StoredInstall install(std::string id, bool active = false, platform::TimePoint added = time_at(9));

  core_types::StoredMod mod(const std::string& install_id, std::string_view reference, std::string name = "A mod");

  core_types::StoredVersion version(const std::string& install_id, std::string_view reference, std::string id,
                                    std::string_view text, platform::TimePoint installed = time_at(10));

  core_types::StoredProfile profile(std::string id, const std::string& install_id,
                                    platform::TimePoint created = time_at(9));

  // An install "i1" with mod "alice/cars" and its version "v1" (1.0.0).
  void seed();

  // Runs raw SQL on the library's connection (to plant stored values the repository never writes).
  void sql(std::string_view text);

  std::string query_text(std::string_view text);

  std::int64_t query_int(std::string_view text);

  TempDir dir;
  std::shared_ptr<LibraryDb> db;
  std::unique_ptr<StoreRepo> repo;
};

std::string error_text(const core_types::CoreError& e);

}  // namespace qv::store::test
