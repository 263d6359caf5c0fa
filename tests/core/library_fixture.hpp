// A library in a temp folder whose versions are staged inside their install's staging root, on disk.
#pragma once

#include <fstream>

#include "failing_repo.hpp"
#include "qv/archive/archive_service.hpp"
#include "repo_fixture.hpp"

namespace qv::core::test {

using store::test::ref;
using store::test::time_at;

class LibraryTest : public store::test::RepoTest {
 protected:
  // A version staged in its folder of the install's staging root,
  // "<staging root>/staging/<owner>/<slug>/<version>", with one file on disk.
  StoredVersion staged(const std::string& install_id, std::string_view reference, std::string id,
                       std::string_view text) {
    auto v = version(install_id, reference, id, text);
    v.staging_path = dir.path() / ("staging-" + install_id) / "staging" / v.mod_ref.owner / v.mod_ref.slug /
                     v.version.to_string();
    std::filesystem::create_directories(v.staging_path);
    std::ofstream(v.staging_path / "file.txt") << "x";
    return v;
  }

  void put(const StoredVersion& v) { ASSERT_TRUE(repo->save_version(v, {{"file.txt", 1, std::nullopt}})); }

  ProfileEntry entry(std::string_view reference, std::string version_id, bool enabled = true) {
    return ProfileEntry{ref(reference), std::move(version_id), {}, enabled, false};
  }

  archive::ArchiveService archive;

  std::vector<std::string> version_ids(const std::string& install_id, std::string_view reference) {
    std::vector<std::string> ids;
    auto versions = repo->list_versions(install_id, ref(reference)).value();
    for (const auto& v : versions) ids.push_back(v.id);
    return ids;
  }
};

}  // namespace qv::core::test
