// Dependency rows of the mod detail, providers of a capability, and the refused-package warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/core/install/dependency_rows.hpp"
#include "../../support/ref_parts.hpp"

namespace qv::core {
namespace {

using manifest::DependencyId;

using qv::testing::r;
manifest::VersionRange range(const char* text) { return *manifest::parse_version_range(text); }

StoredVersion version(const char* ref, const char* id, const char* semver, const char* name,
                      std::vector<DependencyId> provides = {}) {
  StoredVersion out;
  out.id = id;
  out.mod_ref = r(ref);
  out.version = *platform::Version::parse(semver);
  out.manifest.name = name;
  out.manifest.provides = std::move(provides);
  return out;
}

// aa/hook 1.2.0 provides loader:asi and is enabled; bb/lib has 1.0.0 (profile) and 2.0.0 but is
// disabled; cc/new has only 3.0.0 and no entry.
struct Library {
  InstalledVersions versions;
  std::vector<ProfileEntry> entries;
  std::vector<const StoredVersion*> enabled;

  Library() {
    versions[r("aa/hook")] = {version("aa/hook", "hook-1", "1.2.0", "Hook", {DependencyId::of_loader("asi")})};
    versions[r("bb/lib")] = {version("bb/lib", "lib-1", "1.0.0", "Lib"), version("bb/lib", "lib-2", "2.0.0", "Lib")};
    versions[r("cc/new")] = {version("cc/new", "new-3", "3.0.0", "New")};
    entries = {{r("aa/hook"), "hook-1", {}, true, false}, {r("bb/lib"), "lib-1", {}, false, false}};
    enabled = enabled_profile_versions(entries, versions);
  }

  LibraryDependency row(DependencyId ref, const char* text, DependencyRelation relation) const {
    return find_installed_dependency(enabled, versions, entries, ref, range(text), relation);
  }
};

TEST(DependencyRows, ActiveMatchThenInstalledMatchThenTheReference) {
  const Library lib;
  using R = DependencyRelation;
  struct Case {
    DependencyId ref;
    const char* range;
    R relation;
    LibraryDependency expected;
  };
  const std::vector<Case> cases = {
      // A capability answered by an enabled version that provides it, whatever its own reference.
      {DependencyId::of_loader("asi"), "^1", R::Required, {"loader:asi", "Hook", "^1", R::Required, true, "1.2.0"}},
      // Out of range: not satisfied, yet the installed provider is shown.
      {DependencyId::of_loader("asi"), "^2", R::Optional, {"loader:asi", "Hook", "^2", R::Optional, false, "1.2.0"}},
      // Installed but disabled: the version its profile entry names is shown.
      {DependencyId::of_mod(r("bb/lib")), "*", R::Required, {"bb/lib", "Lib", "*", R::Required, false, "1.0.0"}},
      // No entry: the newest installed version.
      {DependencyId::of_mod(r("cc/new")), "*", R::Required, {"cc/new", "New", "*", R::Required, false, "3.0.0"}},
      // Not installed at all.
      {DependencyId::of_mod(r("dd/none")), "*", R::Required,
       {"dd/none", "dd/none", "*", R::Required, false, std::nullopt}},
      // Conflicts: an enabled mod in range breaks it; a disabled one does not.
      {DependencyId::of_mod(r("aa/hook")), "<2", R::Incompatible,
       {"aa/hook", "Hook", "<2", R::Incompatible, false, "1.2.0"}},
      {DependencyId::of_mod(r("bb/lib")), "*", R::Incompatible,
       {"bb/lib", "Lib", "*", R::Incompatible, true, "1.0.0"}},
      // Letter case counts.
      {DependencyId::of_loader("ASI"), "*", R::Required, {"loader:ASI", "loader:ASI", "*", R::Required, false, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(lib.row(c.ref, c.range, c.relation), c.expected) << c.expected.ref;
}

TEST(RefMatching, ListsAndProvidersOutsideTheEntryLists) {
  const std::vector<DependencyId> list = {DependencyId::of_mod(r("aa/bb")), DependencyId::of_loader("asi")};
  EXPECT_TRUE(ref_list_contains(list, DependencyId::of_loader("asi")));
  EXPECT_FALSE(ref_list_contains(list, DependencyId::of_launcher("asi")));
  EXPECT_FALSE(ref_list_contains(list, DependencyId::of_loader("Asi")));
  EXPECT_FALSE(ref_list_contains(list, DependencyId::of_mod(r("aa/bc"))));

  const auto asi = DependencyId::of_loader("asi");
  const std::vector<StoredVersion> installed = {
      version("aa/one", "1", "1.0.0", "One", {asi}),
      version("bb/two", "2", "1.0.0", "Two"),
      version("cc/three", "3", "1.0.0", "Three", {asi}),
      version("dd/four", "4", "1.0.0", "Four", {DependencyId::of_mod(r("xx/yy")), asi}),
  };
  const std::vector<ProfileEntry> given = {{r("aa/one"), "1", {}, true, false}};
  const std::vector<ProfileEntry> added = {{r("cc/three"), "3", {}, true, false}};

  ProvidingVersionWalk both(asi, installed, given, std::span<const ProfileEntry>(added));
  EXPECT_EQ(next_mod_in_ref_list(both)->id, "4");
  EXPECT_EQ(next_mod_in_ref_list(both), nullptr);

  ProvidingVersionWalk first_only(asi, installed, given, std::nullopt);
  EXPECT_EQ(next_mod_in_ref_list(first_only)->id, "3");
  EXPECT_EQ(next_mod_in_ref_list(first_only)->id, "4");
  EXPECT_EQ(next_mod_in_ref_list(first_only), nullptr);
}

}  // namespace
}  // namespace qv::core
