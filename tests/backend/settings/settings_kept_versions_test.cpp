// The settings change of the number of previous versions kept per mod, through the real backend
// over a real library.db: the library's own count changes, the staging folders of the versions no
// longer kept go, and the page hears of the install that lost versions.
#include <gtest/gtest.h>

#include <filesystem>

#include "library_backend_fixture.hpp"
#include "qv/backend/settings/settings.hpp"
#include "qv/backend/settings/settings_patch.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend::test {
namespace {

class SettingsKeptVersions : public LibraryBackendTest {
 protected:
  std::string library_count() {
    auto stored = repo->get_setting("library.keepPreviousVersions");
    if (!stored) return "<error>";
    return *stored ? json::to_compact(**stored) : "<absent>";
  }
  std::expected<Settings, AppError> keep(std::uint8_t count) {
    SettingsPatch patch;
    patch.keep_previous_versions = count;
    return run(backend->settings_set(patch));
  }
};

TEST_F(SettingsKeptVersions, LoweringTheCountPrunesAndAnnouncesTheInstallOnce) {
  stage("a1/bb", "v-1", {{"data/a.rpf", "1"}}, "1.0.0");
  stage("a1/bb", "v-2", {{"data/a.rpf", "2"}}, "2.0.0");
  stage("a1/bb", "v-3", {{"data/a.rpf", "3"}}, "3.0.0");
  use_entries({entry("a1/bb", "v-3", true)});
  library_events->taken();

  // Raising the count (1 to 3) deletes nothing and announces nothing.
  auto raised = keep(3);
  ASSERT_TRUE(raised) << raised.error().message;
  EXPECT_EQ(raised->keep_previous_versions, 3);
  EXPECT_EQ(library_count(), "3");
  EXPECT_TRUE(library_events->taken().empty());
  for (const char* id : {"v-1", "v-2", "v-3"}) EXPECT_TRUE(std::filesystem::exists(staged_at.at(id))) << id;

  // Lowering it to 0 removes the two older versions with their folders; the install is announced.
  auto lowered = keep(0);
  ASSERT_TRUE(lowered) << lowered.error().message;
  EXPECT_EQ(library_count(), "0");
  EXPECT_EQ(library_events->taken(), (std::vector<core::CoreEvent>{core::ModsChanged{"i1", {}}}));
  EXPECT_FALSE(std::filesystem::exists(staged_at.at("v-1")));
  EXPECT_FALSE(std::filesystem::exists(staged_at.at("v-2")));
  EXPECT_TRUE(std::filesystem::exists(staged_at.at("v-3")));
  EXPECT_EQ(repo->list_versions("i1", core::test::ref("a1/bb")).value().size(), 1u);

  // The count the library already keeps is not set again: nothing to announce.
  ASSERT_TRUE(keep(0));
  EXPECT_TRUE(library_events->taken().empty());
  EXPECT_EQ(run(backend->settings_get())->keep_previous_versions, 0);
}

}  // namespace
}  // namespace qv::backend::test
