#include "library_service_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/core/deploy/loader_list.hpp"

namespace qv::core {
namespace {

manifest::Dependency needs_loader(std::string name, bool optional = false) {
  return manifest::Dependency{manifest::DependencyId::of_loader(std::move(name)), *manifest::parse_version_range("*"),
                              optional};
}

class LoaderListTest : public test::LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    gsd::model::Gsd view;
    view.game = "gta6";
    view.loaders = {gsd::model::GsdLoader{"bb", "Loader B", "bee/loader", {}}, gsd::model::GsdLoader{"aa", std::nullopt, std::nullopt, {}}};
    gsd::model::GsdBuild build;
    build.version = {1, 2};
    build.loaders = {{"aa", ">=1.0.0"}, {"xx", ">=2.0.0"}};
    view.builds = {build};
    use_definition(view);
  }

  void set_build(std::string_view text, BuildStatus status) {
    auto i = repo->get_install("i1").value().value();
    i.build_version = manifest::parse_build_version(text).value();
    i.build_status = status;
    ASSERT_TRUE(repo->save_install(i));
  }

  // A mod version that provides the loader capabilities `loaders`.
  StoredVersion provider(std::string_view reference, std::string id, std::string_view text,
                         std::vector<std::string> loaders, std::string name = "Provider") {
    return add(reference, std::move(id), text, [&](StoredVersion& v) {
      v.manifest.name = name;
      for (auto& l : loaders) v.manifest.provides.push_back(manifest::DependencyId::of_loader(l));
    });
  }

  std::vector<LoaderStatus> rows() {
    auto r = build_loader_list(ports(), "i1");
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : std::vector<LoaderStatus>{};
  }
};

TEST_F(LoaderListTest, TheDefinitionsLoadersAreListedAsNotInstalledWithoutMods) {
  set_build("1.2.0", BuildStatus::Known);
  const auto list = rows();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (LoaderStatus{"aa", "aa", std::nullopt, std::nullopt, false, ">=1.0.0", LoaderPresence::NotInstalled,
                                   std::nullopt, {}, false}));
  EXPECT_EQ(list[1], (LoaderStatus{"bb", "Loader B", "bee/loader", std::nullopt, false, std::nullopt,
                                   LoaderPresence::NotInstalled, std::nullopt, {}, false}));
  EXPECT_EQ(loader_presence_text(list[0].status), "notInstalled");
}

TEST_F(LoaderListTest, RequirersProvidersAndStatusesFollowTheProfile) {
  set_build("1.2", BuildStatus::Known);
  provider("aa/first-a", "fa", "1.5.0", {"aa"}, "First A");
  provider("zz/second-a", "sa", "9.0.0", {"aa"});
  provider("cc/x-old", "xo", "1.0.0", {"xx"}, "X");
  add("mm/needs", "n1", "1.0.0", [](StoredVersion& v) {
    v.manifest.dependencies = {needs_loader("xx"), needs_loader("yy"), needs_loader("aa", true)};
  });
  add("mm/self", "s1", "1.0.0", [](StoredVersion& v) {
    v.manifest.provides = {manifest::DependencyId::of_loader("zz")};
    v.manifest.dependencies = {needs_loader("zz")};
  });
  auto local = mod("i1", "mm/self");
  local.source = ModSource::Local;
  ASSERT_TRUE(repo->save_mod(local));
  add("mm/off", "o1", "1.0.0", [](StoredVersion& v) { v.manifest.dependencies = {needs_loader("bb")}; });
  set_entries({entry("aa/first-a", "fa", false), entry("cc/x-old", "xo"), entry("mm/needs", "n1"),
               entry("mm/self", "s1"), entry("mm/off", "o1", false)});
  store_setting("updates.i1",
                R"([{"ref":"aa/first-a","from":"1.5.0","to":"1.6.0","versionId":"u","compatible":true,"sizeBytes":1,"publishedAt":"2025-03-07T10:00:00Z"},)"
                R"({"ref":"cc/x-old","from":"1.0.0","to":"1.0.0","versionId":"v","compatible":true,"sizeBytes":1,"publishedAt":"2025-03-07T10:00:00Z"}])");

  const auto list = rows();
  std::vector<std::string> summary;
  for (const auto& row : list) summary.push_back(row.id + " " + std::string(loader_presence_text(row.status)));
  EXPECT_EQ(summary, (std::vector<std::string>{"aa ok", "bb notInstalled", "xx unsupported", "yy missing", "zz unsupported"}));

  // The first mod of the library provides "aa"; its entry is disabled but nothing requires it.
  EXPECT_EQ(list[0].ref, "aa/first-a");
  EXPECT_EQ(list[0].name, "First A");
  EXPECT_EQ(list[0].installed_version, "1.5.0");
  EXPECT_FALSE(list[0].enabled);
  EXPECT_EQ(list[0].update_available, "1.6.0");
  EXPECT_TRUE(list[0].required_by.empty());  // optional dependencies don't count
  // A disabled entry's dependency requires nothing.
  EXPECT_TRUE(list[1].required_by.empty());
  // Version 1.0.0 doesn't satisfy ">=2.0.0"; an offered version equal to the installed one is no update.
  EXPECT_EQ(list[2].required_by, std::vector<std::string>{"mm/needs"});
  EXPECT_EQ(list[2].update_available, std::nullopt);
  EXPECT_TRUE(list[2].enabled);
  EXPECT_EQ(list[3], (LoaderStatus{"yy", "yy", std::nullopt, std::nullopt, false, std::nullopt, LoaderPresence::Missing,
                                   std::nullopt, {"mm/needs"}, false}));
  // Providing a capability one also depends on is no requirement of it.
  EXPECT_TRUE(list[4].required_by.empty());
  EXPECT_TRUE(list[4].unmanaged);  // its mod came from a local file
  EXPECT_FALSE(list[0].unmanaged);
}

// A provider in a supported version whose entry is off: "ok" while nothing requires the loader,
// "missing" once an enabled mod requires it; enabled, "ok" either way.
TEST_F(LoaderListTest, ADisabledProviderIsMissingOnlyWhenAnEnabledModRequiresIt) {
  set_build("1.2", BuildStatus::Known);
  provider("aa/loader", "la", "1.5.0", {"aa"});
  add("mm/needs", "n1", "1.0.0", [](StoredVersion& v) { v.manifest.dependencies = {needs_loader("aa")}; });
  struct Case {
    std::vector<ProfileEntry> entries;
    LoaderPresence status;
    std::vector<std::string> required_by;
  } cases[] = {
      {{entry("aa/loader", "la", false)}, LoaderPresence::Ok, {}},
      {{entry("aa/loader", "la", false), entry("mm/needs", "n1")}, LoaderPresence::Missing, {"mm/needs"}},
      {{entry("aa/loader", "la"), entry("mm/needs", "n1")}, LoaderPresence::Ok, {"mm/needs"}},
      {{entry("mm/needs", "n1")}, LoaderPresence::Missing, {"mm/needs"}},
  };
  for (const auto& c : cases) {
    set_entries(c.entries);
    const auto list = rows();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].id, "aa");
    EXPECT_EQ(list[0].status, c.status) << c.entries.size() << " entries";
    EXPECT_EQ(list[0].required_by, c.required_by);
    EXPECT_EQ(list[0].installed_version, "1.5.0");
  }
}

TEST_F(LoaderListTest, WithAnUnknownBuildEveryInstalledLoaderIsUnsupported) {
  set_build("1.2", BuildStatus::Unknown);
  provider("aa/first-a", "fa", "1.5.0", {"aa"});
  set_entries({entry("aa/first-a", "fa")});
  const auto list = rows();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].status, LoaderPresence::Unsupported);
  EXPECT_EQ(list[0].supported_range, std::nullopt);
  EXPECT_EQ(list[1].supported_range, std::nullopt);

  gsd->failure = CoreError::not_found("game support definition", "gta6 (stable)");
  EXPECT_EQ(build_loader_list(ports(), "i1").error(), *gsd->failure);
  gsd->failure.reset();
  EXPECT_EQ(build_loader_list(ports(), "nope").error().code(), ErrorCode::NotFound);
}

}  // namespace
}  // namespace qv::core
