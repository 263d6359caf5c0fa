// File conflicts, the profile and download records of the UI, and the profile and dependency walks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "qv/core_types/deploy/file_conflicts.hpp"
#include "qv/core_types/library/dependency_walks.hpp"
#include "qv/core_types/library/installed_versions.hpp"
#include "qv/core_types/library/profile_view.hpp"
#include "qv/core_types/web/download_item.hpp"
#include "qv/platform/json/record.hpp"
#include "../support/rfc3339_time.hpp"
#include "../support/ref_parts.hpp"

namespace qv::core_types {
namespace {

using manifest::DependencyId;
using namespace std::chrono_literals;

using qv::testing::r;
using qv::testing::at;

TEST(FileConflicts, LastOwnerWinsAndSingleOwnersAreSkipped) {
  TargetOwners owners;
  owners[FoldedText(TargetRoot::Game, "b.dll")] = {r("aa/one")};
  owners[FoldedText(TargetRoot::Game, "A.asi")] = {r("aa/one"), r("bb/two"), r("cc/three")};
  owners[FoldedText(TargetRoot::Mods, "x.rpf")] = {r("cc/three"), r("aa/one")};

  FileConflictWalk walk(owners);
  auto first = next_file_conflict(walk);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->target.text(), "A.asi");
  EXPECT_EQ(first->winner, r("cc/three"));
  EXPECT_EQ(first->losers, (std::vector{r("aa/one"), r("bb/two")}));
  auto second = next_file_conflict(walk);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->target.to_string(), "mods:/x.rpf");
  EXPECT_FALSE(next_file_conflict(walk));
  EXPECT_FALSE(next_file_conflict(walk));

  EXPECT_EQ(collect_file_conflicts(owners),
            (std::vector<FileConflict>{
                {FoldedText(TargetRoot::Game, "A.asi"), r("cc/three"), {r("aa/one"), r("bb/two")}},
                {FoldedText(TargetRoot::Mods, "x.rpf"), r("aa/one"), {r("cc/three")}},
            }));
  EXPECT_TRUE(collect_file_conflicts({}).empty());
}

ProfileEntry entry(const char* ref, const char* version_id, bool enabled) {
  return ProfileEntry{r(ref), version_id, {}, enabled, false};
}

TEST(ProfileView, CopiesTheProfileAndCountsItsEntries) {
  StoredProfile stored;
  stored.id = "p1";
  stored.install_id = "i1";
  stored.name = "Main";
  stored.is_active = true;
  stored.created_at = at("2026-01-02T03:04:05Z");
  stored.updated_at = at("2026-01-02T03:04:05Z") + 1500us;
  stored.entries = {entry("aa/one", "v1", true), entry("bb/two", "v2", false), entry("cc/three", "v3", true)};

  const ProfileSummary view = profile_view(stored);
  EXPECT_EQ(view, (ProfileSummary{"p1", "Main", std::nullopt, true, 3, 2, stored.created_at, stored.updated_at}));
  stored.entries = {entry("aa/one", "v1", false)};
  EXPECT_EQ(profile_view(stored).mods_count, 1u);
  EXPECT_EQ(profile_view(stored).enabled_count, 0u);
}

std::vector<DownloadItem> items_of(const std::vector<DownloadRecord>& records) {
  std::vector<DownloadView> views;
  for (const auto& record : records) views.push_back(download_item_view(record));
  auto items = download_items_from_views(views);
  EXPECT_TRUE(items) << items.error().message;
  return items ? *items : std::vector<DownloadItem>{};
}

TEST(DownloadItem, TheViewReadsBackAsThePageRecordAndWritesNulls) {
  DownloadRecord record{"d1",  r("aa/one"), "One", *platform::Version::parse("1.2.0-beta.1+b7"),
                        std::nullopt, 1000, 250, std::nullopt, std::nullopt, at("2026-05-06T07:08:09.123Z"),
                        DownloadState::Paused, "ver-1", std::nullopt};
  const DownloadView view = download_item_view(record);
  EXPECT_EQ(view.version, "1.2.0-beta.1+b7");
  EXPECT_EQ(view.mod_ref, r("aa/one"));
  const std::vector<DownloadItem> items = items_of({record});
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].ref, "aa/one");
  EXPECT_EQ(items[0].created_at, "2026-05-06T07:08:09.123Z");

  std::string json;
  write_download_item_json(items[0], json);
  EXPECT_EQ(json,
            R"({"id":"d1","ref":"aa/one","name":"One","version":"1.2.0-beta.1+b7","thumbnailUrl":null,)"
            R"("sizeBytes":1000,"receivedBytes":250,"state":"paused","speedBps":null,"error":null,)"
            R"("createdAt":"2026-05-06T07:08:09.123Z"})");

  record.thumbnail_url = "https://cdn.example/t.png";
  record.speed_bps = 4096;
  record.error = "stalled";
  record.state = DownloadState::Failed;
  json.clear();
  write_download_items_json(items_of({record}), json);
  EXPECT_NE(json.find(R"("thumbnailUrl":"https://cdn.example/t.png")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("state":"failed","speedBps":4096,"error":"stalled")"), std::string::npos) << json;

  const std::pair<DownloadState, std::string_view> names[] = {
      {DownloadState::Queued, "queued"},       {DownloadState::Downloading, "downloading"},
      {DownloadState::Paused, "paused"},       {DownloadState::Verifying, "verifying"},
      {DownloadState::Installing, "installing"}, {DownloadState::Done, "done"},
      {DownloadState::Failed, "failed"},       {DownloadState::Cancelled, "cancelled"}};
  for (const auto& [state, name] : names) {
    EXPECT_EQ(download_state_text(state), name);
    record.state = state;
    EXPECT_EQ(items_of({record}).at(0).state, state) << name;
  }
}

TEST(DownloadItem, CreatedAtShowsAFractionOnlyWhenThereIsOne) {
  const std::pair<std::chrono::nanoseconds, std::string_view> cases[] = {
      {0ns, "2026-05-06T07:08:09Z"},
      {250ms, "2026-05-06T07:08:09.250Z"},
      {1us, "2026-05-06T07:08:09.000001Z"},
      {100ns, "2026-05-06T07:08:09.000000100Z"},
  };
  for (const auto& [past, text] : cases) {
    DownloadRecord record;
    record.id = "d";
    record.mod_ref = r("aa/one");
    record.version = *platform::Version::parse("1.0.0");
    record.created_at = at("2026-05-06T07:08:09Z") + std::chrono::duration_cast<platform::TimePoint::duration>(past);
    EXPECT_EQ(items_of({record}).at(0).created_at, text);
  }
}

TEST(DownloadItem, TheReaderTakesAbsentOptionalsAndRefusesBadRecords) {
  const std::string full_head = R"({"id":"d","ref":"a/b","name":"N","version":"1.0.0",)";
  const std::string sizes = R"("sizeBytes":1,"receivedBytes":0,)";
  auto read = [](const std::string& text) { return json::from_text<DownloadItem>(text); };

  // The three optional members may be missing or null; other keys are skipped.
  auto bare = read(full_head + sizes + R"("state":"done","createdAt":"t","extra":[1]})");
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(bare->thumbnail_url, std::nullopt);
  EXPECT_EQ(bare->speed_bps, std::nullopt);
  EXPECT_EQ(bare->error, std::nullopt);

  const std::pair<std::string, std::string_view> refused[] = {
      {full_head + sizes + R"("createdAt":"t"})", "state"},
      {full_head + sizes + R"("state":"Done","createdAt":"t"})", "Done"},
      {full_head + sizes + R"("state":"done","state":"done","createdAt":"t"})", "duplicate"},
      {full_head + R"("sizeBytes":-1,"receivedBytes":0,"state":"done","createdAt":"t"})", ""},
      {full_head + sizes + R"("state":"done","createdAt":null})", ""},
  };
  for (const auto& [text, named] : refused) {
    auto item = read(text);
    ASSERT_FALSE(item) << text;
    EXPECT_NE(item.error().message.find(named), std::string::npos) << item.error().message;
  }
}

StoredVersion version(const char* ref, const char* id, const char* semver) {
  StoredVersion out;
  out.id = id;
  out.mod_ref = r(ref);
  out.version = *platform::Version::parse(semver);
  return out;
}

TEST(ProfileWalks, EnabledEntriesWithInstalledVersionsOnly) {
  InstalledVersions versions;
  versions[r("aa/one")] = {version("aa/one", "one-1", "1.0.0"), version("aa/one", "one-2", "2.0.0")};
  versions[r("bb/two")] = {version("bb/two", "two-1", "1.0.0")};
  const std::vector<ProfileEntry> entries = {
      entry("bb/two", "two-1", true),   // yielded
      entry("aa/one", "one-9", true),   // version not installed
      entry("cc/gone", "x", true),      // mod not installed
      entry("aa/one", "one-1", false),  // disabled
      entry("aa/one", "one-1", true),   // yielded
  };
  EnabledProfileVersionWalk walk(entries, versions);
  EXPECT_EQ(next_enabled_profile_version(walk)->id, "two-1");
  EXPECT_EQ(next_enabled_profile_version(walk)->id, "one-1");
  EXPECT_EQ(next_enabled_profile_version(walk), nullptr);
  EXPECT_EQ(enabled_profile_versions(entries, versions).size(), 2u);

  // The entry's version when installed, else the newest; nothing for a mod without versions.
  EXPECT_EQ(version_for_entry(versions, r("aa/one"), &entries[4])->id, "one-1");
  EXPECT_EQ(version_for_entry(versions, r("aa/one"), &entries[1])->id, "one-2");
  EXPECT_EQ(version_for_entry(versions, r("aa/one"), nullptr)->id, "one-2");
  EXPECT_EQ(version_for_entry(versions, r("cc/gone"), nullptr), nullptr);
}

TEST(DependencyWalks, RequiredIdsThenTheirProviders) {
  const std::vector<manifest::Dependency> dependencies = {
      {DependencyId::of_loader("asi"), manifest::any_version_requirement(), false},
      {DependencyId::of_mod(r("cc/lib")), manifest::any_version_requirement(), true},  // optional
      {DependencyId::of_mod(r("dd/none")), manifest::any_version_requirement(), false},  // no provider
      {DependencyId::of_mod(r("bb/core")), manifest::any_version_requirement(), false},
  };
  DependencyProviders providers;
  providers[DependencyId::of_loader("asi")] = {r("xx/asi-a"), r("yy/asi-b")};
  providers[DependencyId::of_launcher("asi")] = {r("zz/wrong-kind")};
  providers[DependencyId::of_mod(r("cc/lib"))] = {r("cc/lib")};
  providers[DependencyId::of_mod(r("bb/core"))] = {r("bb/core")};

  RequiredDependencyWalk ids(dependencies);
  EXPECT_EQ(*next_required_dependency_id(ids), DependencyId::of_loader("asi"));
  EXPECT_EQ(*next_required_dependency_id(ids), DependencyId::of_mod(r("dd/none")));
  EXPECT_EQ(*next_required_dependency_id(ids), DependencyId::of_mod(r("bb/core")));
  EXPECT_EQ(next_required_dependency_id(ids), nullptr);

  EXPECT_EQ(required_dependency_providers(dependencies, providers),
            (std::vector{r("xx/asi-a"), r("yy/asi-b"), r("bb/core")}));

  const std::vector<DependencyId> listed = {DependencyId::of_mod(r("cc/lib")), DependencyId::of_launcher("asi")};
  std::size_t next = 0;
  DependencyProviderWalk walk([&]() -> const DependencyId* { return next < listed.size() ? &listed[next++] : nullptr; },
                              providers);
  EXPECT_EQ(*next_dependency_provider(walk), r("cc/lib"));
  EXPECT_EQ(*next_dependency_provider(walk), r("zz/wrong-kind"));
  EXPECT_EQ(next_dependency_provider(walk), nullptr);
}

}  // namespace
}  // namespace qv::core_types
