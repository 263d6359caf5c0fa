// Staging package versions picked on disk, re-staging an installed version, the after-install
// pruning, the kept count and uninstalling.
#include <algorithm>

#include <gtest/gtest.h>

#include <map>

#include "install_fixture.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/platform/log.hpp"

namespace qv::core::test {
namespace {

class Staging : public InstallTest {
 protected:
  CoreResult<StoredVersion> install_file(const fs::path& path, LibraryRepo* front = nullptr) {
    auto service = install_service(front);
    auto outcome = install_package_file(service, "i1", path, {}, not_cancelled);
    if (!outcome) return std::unexpected(outcome.error());
    if (!std::holds_alternative<StoredVersion>(*outcome)) return std::unexpected(CoreError::internal("a wizard opened"));
    return std::get<StoredVersion>(*outcome);
  }

  fs::path slug_folder(std::string_view owner_slug) { return stored_install().staging_root / "staging" / owner_slug; }

  // The names in a mod's staging folder (its versions' folders and anything left beside them).
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // A copy of the package whose first `marker` byte is changed (the entry is stored, so its CRC fails).
  fs::path damaged_copy(const WrittenFile& file, const std::string& marker) {
    std::string bytes = file_text(file.path);
    auto at = bytes.find(marker);
    EXPECT_NE(at, std::string::npos);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    const fs::path copy = packages / ("damaged-" + file.path.filename().string());
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
  }
};

TEST_F(Staging, ANewLocalVersionGetsALocalIdAndTheSameVersionKeepsIt) {
  auto pkg = write_pkg("ab/local", "1.0.0", {{"data/a.txt", "one"}});
  auto first = install_file(pkg.path);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->id, "local-00000000000040008000000000000001");
  EXPECT_EQ(repo->find_mod("i1", ref("ab/local")).value()->source, ModSource::Local);
  EXPECT_EQ(first->package_sha256, pkg.sha256);
  EXPECT_EQ(first->files_count, 2u);

  // The same version again from changed files: same id, new files, nothing left beside the folder.
  auto changed = write_pkg("ab/local", "1.0.0", {{"data/a.txt", "two"}, {"data/b.txt", "new"}}, "", "again.qorv");
  auto second = install_file(changed.path);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(version_ids("i1", "ab/local"), std::vector<std::string>{first->id});
  EXPECT_EQ(folder_files(second->staging_path),
            (std::vector<std::string>{"data/a.txt=two", "data/b.txt=new", "quorvel.json=" + package_manifest_text("ab/local", "1.0.0")}));
  EXPECT_EQ(names_in(slug_folder("ab/local")), std::vector<std::string>{"1.0.0"});
  EXPECT_EQ(repo->list_version_files("i1", first->id).value().size(), 3u);
}

TEST_F(Staging, ADamagedCopyOfAnInstalledVersionChangesNothing) {
  auto pkg = write_pkg("ab/local", "1.0.0", {{"data/texture.png", "PIXELS-OF-THE-ORIGINAL-TEXTURE"}});
  auto first = install_file(pkg.path);
  ASSERT_TRUE(first) << first.error().message();
  const auto files_before = folder_files(first->staging_path);
  const auto library_before = snapshot(*repo);

  auto failed = install_file(damaged_copy(pkg, "PIXELS-OF-THE-ORIGINAL"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(folder_files(first->staging_path), files_before);
  EXPECT_EQ(snapshot(*repo), library_before);
  EXPECT_EQ(names_in(slug_folder("ab/local")), std::vector<std::string>{"1.0.0"});
}

TEST_F(Staging, AFailedRecordingOfAReStagedVersionKeepsTheOldFiles) {
  auto pkg = write_pkg("ab/local", "1.0.0", {{"data/a.txt", "one"}});
  auto first = install_file(pkg.path);
  ASSERT_TRUE(first) << first.error().message();
  const auto library_before = snapshot(*repo);
  auto changed = write_pkg("ab/local", "1.0.0", {{"data/a.txt", "two"}}, "", "again.qorv");
  // Calls: get_install, list_versions, then the recording's transaction, find_mod, list_versions,
  // save_mod and save_version, which fails.
  FailingRepo failing(*repo, 7);
  auto failed = install_file(changed.path, &failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Internal error: injected failure in save_version");
  EXPECT_EQ(snapshot(*repo), library_before);
  EXPECT_EQ(folder_files(first->staging_path),
            (std::vector<std::string>{"data/a.txt=one", "quorvel.json=" + package_manifest_text("ab/local", "1.0.0")}));
  EXPECT_EQ(names_in(slug_folder("ab/local")), std::vector<std::string>{"1.0.0"});
}

// Hands out the real port's manifest, then replaces the file with another package, as a program
// writing to the picked file at that moment would.
class ReplacingArchive final : public ArchivePort {
 public:
  ReplacingArchive(std::shared_ptr<ArchivePort> real, fs::path replacement, bool removal_fails = false)
      : real_(std::move(real)), replacement_(std::move(replacement)), removal_fails_(removal_fails) {}
  CoreResult<void> verify(const fs::path& p, const ExpectedHashes& e) const override { return real_->verify(p, e); }
  CoreResult<manifest::Manifest> read_manifest(const fs::path& p) const override {
    auto read = real_->read_manifest(p);
    fs::copy_file(replacement_, p, fs::copy_options::overwrite_existing);
    return read;
  }
  CoreResult<ValidatedPackage> extract_validated(const fs::path& p, const fs::path& d, const InstallLimits& l,
                                                 const CancelFlag& c) const override {
    extracted_ = true;
    return real_->extract_validated(p, d, l, c);
  }
  CoreResult<ArchiveListing> list_tree(const fs::path& p) const override { return real_->list_tree(p); }
  CoreResult<std::vector<PackageFile>> extract(const fs::path& p, const fs::path& d, const InstallLimits& l,
                                               const CancelFlag& c) const override {
    return real_->extract(p, d, l, c);
  }
  CoreResult<void> remove_tree(const fs::path& folder) const override {
    // The folder is cleared before extracting; only removals after it fail.
    if (removal_fails_ && extracted_) return std::unexpected(CoreError::permission_denied("injected"));
    return real_->remove_tree(folder);
  }

 private:
  std::shared_ptr<ArchivePort> real_;
  fs::path replacement_;
  bool removal_fails_;
  mutable bool extracted_ = false;
};

TEST_F(Staging, AFileReplacedAfterItsManifestWasReadIsNotRecordedUnderTheOldName) {
  auto first = write_pkg("ab/alpha", "1.0.0", {{"data/a.txt", "alpha"}});
  auto other = write_pkg("ab/beta", "2.0.0", {{"data/b.txt", "beta"}});
  CorePorts p = install_ports();
  p.archive = std::make_shared<ReplacingArchive>(p.archive, other.path);
  const auto library_before = snapshot(*repo);
  StoredInstall install = stored_install();
  auto staged = stage_package_version(p, install, first.path, nullptr, std::nullopt, nullptr, not_cancelled);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().code(), ErrorCode::ArchiveInvalid);
  EXPECT_EQ(staged.error().message(), "Invalid package: ab-alpha-1.0.0.qorv changed while it was installed; try again.");
  EXPECT_EQ(snapshot(*repo), library_before);
  EXPECT_FALSE(fs::exists(slug_folder("ab/alpha") / "1.0.0"));
}

TEST_F(Staging, ARefusedPackageWhoseFolderStaysIsLoggedWithTheFolder) {
  auto first = write_pkg("ab/alpha", "1.0.0", {{"data/a.txt", "alpha"}});
  auto other = write_pkg("ab/beta", "2.0.0", {{"data/b.txt", "beta"}});
  CorePorts p = install_ports();
  p.archive = std::make_shared<ReplacingArchive>(p.archive, other.path, true);
  platform::LogCapture logs;
  auto staged = stage_package_version(p, stored_install(), first.path, nullptr, std::nullopt, nullptr, not_cancelled);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().code(), ErrorCode::ArchiveInvalid);
  std::vector<platform::LogRecord> warnings;
  for (const auto& record : logs.records()) {
    if (record.message == "could not delete a refused package") warnings.push_back(record);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, platform::LogLevel::warn);
  EXPECT_EQ(warnings[0].target, "qv_core::app::install");
  ASSERT_NE(warnings[0].field("path"), nullptr);
  EXPECT_EQ(*warnings[0].field("path"), (slug_folder("ab/alpha") / "1.0.0").string());
  ASSERT_NE(warnings[0].field("error"), nullptr);
  EXPECT_EQ(*warnings[0].field("error"), "Permission denied: injected");
}

// A re-staged version whose new files the code gate refuses keeps its old files; when the new
// files cannot be deleted, the warning is the one of any refused package, naming where they lie.
TEST_F(Staging, ARefusedReStagingWhoseNewFilesStayIsLoggedAsARefusedPackage) {
  auto first = install_file(write_pkg("ab/alpha", "1.0.0", {{"data/a.txt", "alpha"}}).path);
  ASSERT_TRUE(first) << first.error().message();
  const auto files_before = folder_files(first->staging_path);
  auto code = write_pkg("ab/alpha", "1.0.0", {{"data/run.asi", "code"}}, "", "code.qorv");
  auto same = write_pkg("ab/alpha", "1.0.0", {{"data/run.asi", "code"}}, "", "code-again.qorv");
  CorePorts p = install_ports();
  p.archive = std::make_shared<ReplacingArchive>(p.archive, same.path, true);
  const CodeGate gate;
  platform::LogCapture logs;
  auto staged = stage_package_version(p, stored_install(), code.path, nullptr, std::nullopt, &gate, not_cancelled);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().code(), ErrorCode::PermissionDenied);
  EXPECT_EQ(folder_files(first->staging_path), files_before);
  std::vector<platform::LogRecord> warnings;
  for (const auto& record : logs.records()) {
    if (record.level == platform::LogLevel::warn) warnings.push_back(record);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "could not delete a refused package");
  EXPECT_EQ(warnings[0].target, "qv_core::app::install");
  ASSERT_NE(warnings[0].field("path"), nullptr);
  const fs::path left(*warnings[0].field("path"));
  EXPECT_EQ(left.parent_path(), slug_folder("ab/alpha"));
  EXPECT_TRUE(left.filename().string().starts_with(".1.0.0.incoming-")) << left;
  ASSERT_NE(warnings[0].field("error"), nullptr);
  EXPECT_EQ(*warnings[0].field("error"), "Permission denied: injected");
}

// A file picked on disk that names a version installed from the catalogue replaces that version's
// record and files under the version's id, as any re-staging of a version does; the mod keeps its
// source. Another version of that mod is a local version of its own.
TEST_F(Staging, AFilePickedOnDiskReplacesTheInstalledVersionOfItsNumber) {
  auto catalogue = write_pkg("vice/popular", "1.0.0", {{"data/popular.ini", "catalogue"}});
  const ResolvedItem item = resolved("vice/popular", "1.0.0", "v-vice", catalogue);
  RemoteMeta meta;
  meta.has_code = false;
  auto staged = stage_package_version(install_ports(), stored_install(), catalogue.path, &item, meta, nullptr, not_cancelled);
  ASSERT_TRUE(staged) << staged.error().message();

  auto local = write_pkg("vice/popular", "1.0.0", {{"data/popular.ini", "local"}}, "", "popular-local.qorv");
  auto replaced = install_file(local.path);
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(replaced->id, "v-vice");
  EXPECT_FALSE(replaced->remote_meta);
  EXPECT_EQ(replaced->staging_path, staged->staging_path);
  EXPECT_EQ(version_ids("i1", "vice/popular"), std::vector<std::string>{"v-vice"});
  EXPECT_FALSE(repo->get_version("i1", "v-vice").value()->remote_meta);
  EXPECT_EQ(file_text(staged->staging_path / "data/popular.ini"), "local");
  EXPECT_EQ(repo->find_mod("i1", ref("vice/popular")).value()->source, ModSource::Platform);

  auto newer = install_file(write_pkg("vice/popular", "1.1.0", {{"data/popular.ini", "newer"}}).path);
  ASSERT_TRUE(newer) << newer.error().message();
  EXPECT_TRUE(newer->id.starts_with("local-")) << newer->id;
  EXPECT_FALSE(newer->remote_meta);
}

// A package file is the player's own pick: it installs whatever code it runs (a script, a plug-in,
// an asset pack carrying code files), without a question about that code; the same version again
// with a code file added replaces the version's files.
TEST_F(Staging, APackageFileInstallsWhateverCodeItRuns) {
  struct Case {
    const char* name;
    std::string kind;
    std::string extra;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const std::string needs = R"(,"dependencies":[{"id":"loader:script-hook","version":"*"}])";
  const Case cases[] = {
      {"a script", "script", needs, {{"data/radio.txt", "on"}}},
      {"a plugin", "plugin", needs, {{"data/plugin.ini", "on"}}},
      {"an asset pack with a plugin in it", "asset-pack", "", {{"data/ScriptHook.ASI", "MZ"}}},
      {"an asset pack with a script in it", "asset-pack", "", {{"data/scripts/town.lua", "print()"}}},
      {"an asset pack", "asset-pack", "", {{"data/town.ini", "x"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reference = fmt::format("ab/case-{}", ++n);
    auto pkg = write_pkg(reference, "1.0.0", c.files, package_manifest_text(reference, "1.0.0", c.kind, c.extra));
    auto installed = install_file(pkg.path);
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_TRUE(installed->id.starts_with("local-"));
    EXPECT_TRUE(fs::exists(installed->staging_path / c.files.front().first));
  }

  auto first = install_file(write_pkg("ab/plain", "1.0.0", {{"data/a.txt", "one"}}).path);
  ASSERT_TRUE(first) << first.error().message();
  auto changed = write_pkg("ab/plain", "1.0.0", {{"data/a.txt", "two"}, {"data/hook.dll", "MZ"}}, "", "again.qorv");
  auto again = install_file(changed.path);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(file_text(first->staging_path / "data/a.txt"), "two");
  EXPECT_TRUE(fs::exists(first->staging_path / "data/hook.dll"));
}

TEST_F(Staging, NameAndCategoriesFollowTheHighestVersion) {
  auto two = write_pkg("ab/mod", "2.0.0", {{"data/a.txt", "2"}},
                       package_manifest_text("ab/mod", "2.0.0").replace(package_manifest_text("ab/mod", "2.0.0").find("Mod ab/mod"), 10, "Second"));
  auto one = write_pkg("ab/mod", "1.0.0");
  auto three = write_pkg("ab/mod", "3.0.0");
  ASSERT_TRUE(install_file(two.path));
  EXPECT_EQ(repo->find_mod("i1", ref("ab/mod")).value()->name, "Second");
  ASSERT_TRUE(install_file(one.path));
  EXPECT_EQ(repo->find_mod("i1", ref("ab/mod")).value()->name, "Second");
  ASSERT_TRUE(install_file(three.path));
  EXPECT_EQ(repo->find_mod("i1", ref("ab/mod")).value()->name, "Mod ab/mod");
}

TEST_F(Staging, KeepOnePrunesTheVersionBeforeThePreviousOne) {
  store_setting("library.keepPreviousVersions", "1");
  auto v1 = install_file(write_pkg("ab/mod", "1.0.0").path).value();
  auto v2 = install_file(write_pkg("ab/mod", "2.0.0").path).value();
  EXPECT_EQ(version_ids("i1", "ab/mod"), (std::vector<std::string>{v1.id, v2.id}));
  EXPECT_EQ(stored_profile("p1").entries, std::vector<ProfileEntry>{entry_of("ab/mod", v2.id)});
  events->events.clear();
  auto v3 = install_file(write_pkg("ab/mod", "3.0.0").path).value();
  EXPECT_EQ(version_ids("i1", "ab/mod"), (std::vector<std::string>{v2.id, v3.id}));
  EXPECT_FALSE(fs::exists(v1.staging_path));
  EXPECT_TRUE(fs::exists(v2.staging_path));
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{ModsChanged{"i1", {ref("ab/mod")}}}));
}

TEST_F(Staging, APinnedModKeepsItsEntriesAndOptionsOfTheOldVersionAreDropped) {
  auto manifest_with_options = [](std::string_view version, std::string_view options) {
    return package_manifest_text("ab/mod", version, "asset-pack", fmt::format(R"(,"options":[{}])", options));
  };
  const std::string both = R"({"type":"toggle","id":"fog","label":"Fog","default":false,"install":[]},{"type":"toggle","id":"rain","label":"Rain","default":false,"install":[]})";
  const std::string rain = R"({"type":"toggle","id":"rain","label":"Rain","default":false,"install":[]})";
  auto v1 = install_file(write_pkg("ab/mod", "1.0.0", {{"data/a.txt", "1"}}, manifest_with_options("1.0.0", both)).path);
  ASSERT_TRUE(v1) << v1.error().message() << manifest_with_options("1.0.0", both);
  auto p = stored_profile("p1");
  p.entries[0].options = {{"fog", manifest::OptionValue{true}}, {"rain", manifest::OptionValue{true}}};
  ASSERT_TRUE(repo->save_profile(p));
  auto v2 = install_file(write_pkg("ab/mod", "2.0.0", {{"data/a.txt", "2"}}, manifest_with_options("2.0.0", rain)).path);
  ASSERT_TRUE(v2) << v2.error().message();
  auto moved = stored_profile("p1").entries.at(0);
  EXPECT_EQ(moved.version_id, v2->id);
  EXPECT_EQ(moved.options.size(), 1u);
  EXPECT_TRUE(moved.options.contains("rain"));

  pin("ab/mod", "2.0.0");
  auto v3 = install_file(write_pkg("ab/mod", "3.0.0").path);
  ASSERT_TRUE(v3) << v3.error().message();
  EXPECT_EQ(stored_profile("p1").entries.at(0).version_id, v2->id);
}

class KeptCount : public Staging {
 protected:
  void SetUp() override {
    Staging::SetUp();
    for (auto [id, text] : {std::pair{"v1", "1.0.0"}, {"v2", "2.0.0"}, {"v3", "3.0.0"}, {"v4", "4.0.0"}}) {
      if (!repo->find_mod("i1", ref("ab/mod")).value()) {
        ASSERT_TRUE(repo->save_mod(mod("i1", "ab/mod")));
      }
      put(staged("i1", "ab/mod", id, text));
    }
    auto other = profile("p2", "i1");
    other.entries = {entry_of("ab/mod", "v2")};
    ASSERT_TRUE(repo->save_profile(other));
    set_entries({entry_of("ab/mod", "v4")});
    pin("ab/mod", "1.0.0");
  }
  // The staging folder of one of the test's versions.
  fs::path folder_of(const std::string& id) {
    static const std::map<std::string, std::string> folders{
        {"v1", "ab/mod/1.0.0"}, {"v2", "ab/mod/2.0.0"},   {"v3", "ab/mod/3.0.0"},
        {"v4", "ab/mod/4.0.0"}, {"o1", "ab/other/1.0.0"}, {"n1", "ab/new/1.0.0"}};
    return dir.path() / "staging-i1" / "staging" / folders.at(id);
  }
};

TEST_F(KeptCount, ZeroSparesVersionsInUseAndThePinnedOne) {
  auto library = service();
  ASSERT_TRUE(library.set_keep_previous_versions(0));
  EXPECT_EQ(version_ids("i1", "ab/mod"), (std::vector<std::string>{"v1", "v2", "v4"}));
  EXPECT_FALSE(fs::exists(folder_of("v3")));
  EXPECT_TRUE(fs::exists(folder_of("v1")));
  EXPECT_EQ(keep_count(repo->get_setting(std::string(kKeepPreviousVersionsKey)).value()), 0u);
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{ModsChanged{"i1", {}}}));
  // The same count again finds nothing and tells nobody.
  ASSERT_TRUE(library.set_keep_previous_versions(0));
  EXPECT_EQ(events->events.size(), 1u);
}

TEST_F(KeptCount, OutOfRangeOrAFailingLibraryChangesNothing) {
  const auto before = snapshot(*repo);
  auto library = service();
  EXPECT_EQ(library.set_keep_previous_versions(6).error(), CoreError::validation("Keep between 0 and 5 previous versions."));
  // Calls: list_installs, the transaction, put_setting, list_mods, list_profiles, find_mod,
  // list_versions, then the deletion, which fails.
  FailingRepo failing(*repo, 8);
  EXPECT_FALSE(LibraryService(ports_over(failing)).set_keep_previous_versions(0));
  EXPECT_EQ(snapshot(*repo), before);
  EXPECT_TRUE(fs::exists(folder_of("v3")));
  EXPECT_TRUE(events->events.empty());
}

TEST_F(KeptCount, UninstallingRemovesEverythingOrNothing) {
  ASSERT_TRUE(repo->save_mod(mod("i1", "ab/other")));
  put(staged("i1", "ab/other", "o1", "1.0.0"));
  set_entries({entry_of("ab/other", "o1"), entry_of("ab/mod", "v4")});
  auto p2 = stored_profile("p2");
  p2.entries.push_back(entry_of("ab/other", "o1"));
  ASSERT_TRUE(repo->save_profile(p2));
  const auto before = snapshot(*repo);
  auto library = service();

  auto missing = library.uninstall_mods(stored_install(), {ref("ab/mod"), ref("ab/absent")});
  EXPECT_EQ(missing.error(), CoreError::not_found("Mod", "ab/absent"));
  EXPECT_EQ(snapshot(*repo), before);
  EXPECT_TRUE(fs::exists(folder_of("v1")));

  ASSERT_TRUE(library.uninstall_mods(stored_install(), {ref("ab/mod")}));
  EXPECT_FALSE(repo->find_mod("i1", ref("ab/mod")).value());
  EXPECT_EQ(stored_profile("p1").entries, std::vector<ProfileEntry>{entry_of("ab/other", "o1")});
  EXPECT_EQ(stored_profile("p2").entries, std::vector<ProfileEntry>{entry_of("ab/other", "o1")});
  for (auto id : {"v1", "v2", "v3", "v4"}) EXPECT_FALSE(fs::exists(folder_of(id))) << id;
  EXPECT_TRUE(fs::exists(folder_of("o1")));
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{ModsChanged{"i1", {ref("ab/mod")}}}));
}

}  // namespace
}  // namespace qv::core::test

namespace qv::core::test {
namespace {

// Every failure of the library inside the after-install step, the kept count and the uninstall
// leaves the library, the folders and the listeners as they were.
class AtomicChanges : public KeptCount {
 protected:
  void SetUp() override {
    KeptCount::SetUp();
    ASSERT_TRUE(repo->save_mod(mod("i1", "ab/new")));
    added = staged("i1", "ab/new", "n1", "1.0.0");
    put(added);
    store_setting("library.keepPreviousVersions", "0");
  }

  void expect_all_or_nothing(const std::function<CoreResult<void>(const CorePorts&)>& operation) {
    const auto before = snapshot(*repo);
    int failures = 0;
    for (int fail_at = 1; fail_at < 100; ++fail_at) {
      FailingRepo failing(*repo, fail_at);
      auto r = operation(install_ports(&failing));
      if (r) break;
      ++failures;
      EXPECT_EQ(snapshot(*repo), before) << "failing at call " << fail_at;
      for (auto id : {"v1", "v2", "v3", "v4", "n1"}) EXPECT_TRUE(fs::exists(folder_of(id))) << id;
      EXPECT_TRUE(events->events.empty());
    }
    EXPECT_GT(failures, 3);
    EXPECT_NE(snapshot(*repo), before);
    EXPECT_FALSE(fs::exists(folder_of("v3")));
  }

  StoredVersion added;
};

TEST_F(AtomicChanges, AdoptingNewVersions) {
  expect_all_or_nothing([&](const CorePorts& p) {
    auto v4 = repo->get_version("i1", "v4").value().value();
    return adopt_installed_versions(p, stored_install(), {added, v4}, {ref("ab/new")});
  });
  EXPECT_EQ(stored_profile("p1").entries, (std::vector<ProfileEntry>{entry_of("ab/mod", "v4"), entry_of("ab/new", "n1")}));
}

TEST_F(AtomicChanges, ChangingTheKeptCount) {
  expect_all_or_nothing([](const CorePorts& p) { return LibraryService(p).set_keep_previous_versions(0); });
}

TEST_F(AtomicChanges, Uninstalling) {
  expect_all_or_nothing(
      [&](const CorePorts& p) { return LibraryService(p).uninstall_mods(stored_install(), {ref("ab/mod")}); });
}

}  // namespace
}  // namespace qv::core::test
