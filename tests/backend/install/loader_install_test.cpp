// The planning of a loader's install over a real library: which loader the id finds, the refusals
// before anything is planned, and the project handed to the planner (the web service stands in).
#include "library_service_fixture.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/install/loader_install.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "../../support/stub_platform_api.hpp"

namespace qv::backend {
namespace {

using core::test::ref;

// Names no project for any loader, and keeps what the planner asked to resolve.
class LoaderApi final : public qv::testing::StubPlatformApi {
 public:
  core::PlatformTask<std::optional<manifest::RefParts>> resolve_loader(
      const std::string& id, const std::optional<manifest::BuildVersion>& build) const override {
    std::lock_guard lock(mutex);
    asked.emplace_back(id, build);
    co_return std::optional<manifest::RefParts>{};
  }
  core::PlatformTask<core::ResolvedGraph> resolve(core::ResolveRequest request) const override {
    std::lock_guard lock(mutex);
    resolved.push_back(request);
    co_return unexpected_call("resolve");
  }
  mutable std::mutex mutex;
  mutable std::vector<std::pair<std::string, std::optional<manifest::BuildVersion>>> asked;
  mutable std::vector<core::ResolveRequest> resolved;
};

class LoaderInstallPlanning : public core::test::LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    gsd::model::Gsd view;
    view.game = "gta6";
    view.loaders = {gsd::model::GsdLoader{"aa", std::nullopt, std::nullopt, {}},
                    gsd::model::GsdLoader{"bb", "Loader B", "bee/loader", {}},
                    gsd::model::GsdLoader{"cc", "Loader C", "Not A Ref", {}}};
    use_definition(view);
    auto i = repo->get_install("i1").value().value();
    i.build_version = manifest::parse_build_version("1.2").value();
    i.build_status = core_types::BuildStatus::Known;
    ASSERT_TRUE(repo->save_install(i));
    // "zz" comes from a file; "yy" is only needed by an enabled mod.
    add("zz/zed", "z1", "1.0.0", [](core_types::StoredVersion& v) {
      v.manifest.name = "Zed Loader";
      v.manifest.provides = {manifest::DependencyId::of_loader("zz")};
    });
    auto local = mod("i1", "zz/zed");
    local.source = core_types::ModSource::Local;
    ASSERT_TRUE(repo->save_mod(local));
    add("mm/needs", "n1", "1.0.0", [](core_types::StoredVersion& v) {
      v.manifest.dependencies = {manifest::Dependency{manifest::DependencyId::of_loader("yy"),
                                                      *manifest::parse_version_range("*"), false}};
    });
    set_entries({entry_of("zz/zed", "z1"), entry_of("mm/needs", "n1")});
    services.ports = ports();
    services.ports.api = api;
    services.install = std::make_shared<core::InstallService>(services.ports);
  }

  std::expected<core::InstallPlan, AppError> plan(const std::string& id) {
    return plan_loader_install_blocking(services, "i1", id);
  }

  std::shared_ptr<LoaderApi> api = std::make_shared<LoaderApi>();
  WiredServices services;
};

TEST_F(LoaderInstallPlanning, RefusalsComeBeforeAnythingIsPlanned) {
  struct Case {
    std::string id;
    ErrorCode code;
    std::string message;
    bool asks_the_service;
  };
  const Case cases[] = {
      {"BB", ErrorCode::NotFound, "Loader `BB` was not found.", false},
      {"  zz ", ErrorCode::Conflict, "Zed Loader was imported from a file; update it from its author's site.", false},
      {"yy", ErrorCode::NotFound, "Loader package `loader:yy (no published project provides it yet)` was not found.",
       true},
      {"aa", ErrorCode::NotFound, "Loader package `loader:aa (no published project provides it yet)` was not found.",
       true},
  };
  for (const auto& c : cases) {
    api->asked.clear();
    auto planned = plan(c.id);
    ASSERT_FALSE(planned) << c.id;
    EXPECT_EQ(planned.error().code, c.code) << c.id;
    EXPECT_EQ(planned.error().message, c.message) << c.id;
    EXPECT_FALSE(planned.error().details) << c.id;
    ASSERT_EQ(api->asked.size(), c.asks_the_service ? 1u : 0u) << c.id;
    if (c.asks_the_service) {
      EXPECT_EQ(api->asked[0].first, c.id);
      EXPECT_EQ(api->asked[0].second, manifest::parse_build_version("1.2").value());
    }
  }
  auto bad_project = plan("cc");
  ASSERT_FALSE(bad_project);
  EXPECT_EQ(bad_project.error().code, ErrorCode::Validation);
  EXPECT_TRUE(bad_project.error().message.starts_with("loader project Not A Ref: ")) << bad_project.error().message;
  EXPECT_TRUE(api->resolved.empty());
}

TEST_F(LoaderInstallPlanning, AnInstallWithoutAKnownBuildStillAsksTheService) {
  auto i = repo->get_install("i1").value().value();
  i.build_version.reset();
  i.build_status = core_types::BuildStatus::Unknown;
  ASSERT_TRUE(repo->save_install(i));
  auto planned = plan("aa");
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error().message, "Loader package `loader:aa (no published project provides it yet)` was not found.");
  ASSERT_EQ(api->asked.size(), 1u);
  EXPECT_EQ(api->asked[0], (std::pair<std::string, std::optional<manifest::BuildVersion>>{"aa", std::nullopt}));
}

TEST_F(LoaderInstallPlanning, AListedProjectIsPlannedAtAnyVersionWithoutAskingTheService) {
  auto planned = plan(" bb\t");
  ASSERT_FALSE(planned);  // the stand-in service resolves nothing: the planner's own failure
  EXPECT_EQ(planned.error().message, "Internal error: unexpected platform call: resolve");
  EXPECT_TRUE(api->asked.empty());
  ASSERT_EQ(api->resolved.size(), 1u);
  ASSERT_EQ(api->resolved[0].requirements.size(), 1u);
  EXPECT_EQ(api->resolved[0].requirements[0], (core_types::ModRequirement{ref("bee/loader"), manifest::any_version_requirement()}));
}

}  // namespace
}  // namespace qv::backend
