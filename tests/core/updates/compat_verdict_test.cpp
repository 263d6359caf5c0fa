#include "library_fixture.hpp"

#include <gtest/gtest.h>

#include "qv/core/updates/compat_verdict.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::core {
namespace {

using manifest::PackageKind;

manifest::BuildVersion build(std::string_view text) { return *manifest::parse_build_version(text); }

StoredVersion version_of(std::string_view text, PackageKind kind, std::string_view builds_json) {
  StoredVersion v;
  v.mod_ref = *manifest::RefParts::from_text("ab/cd");
  v.version = *platform::Version::parse(text);
  v.manifest.kind = kind;
  auto read = json::read_text(builds_json, [&](json::Reader& r) -> json::Status {
    auto builds = manifest::GameBuilds::deserialize(r);
    if (!builds) return std::unexpected(builds.error());
    v.manifest.game.builds = std::move(*builds);
    return {};
  });
  EXPECT_TRUE(read) << builds_json;
  return v;
}

TEST(CompatVerdict, Rules) {
  std::vector<gsd::model::GsdBuild> builds(1);
  builds[0].version = {1, 0, 3};
  builds[0].loaders = {{"hook", "*"}};
  auto with_meta = [](StoredVersion v, auto fill) {
    v.remote_meta = RemoteMeta{};
    fill(*v.remote_meta);
    return v;
  };
  const StoredVersion listed = version_of("1.0.0", PackageKind::AssetPack, R"(["1.0"])");
  const StoredVersion any = version_of("1.0.0", PackageKind::AssetPack, R"("*")");
  const StoredVersion script = version_of("1.0.0", PackageKind::Script, R"(["1.0"])");
  StoredVersion needs_hook = version_of("1.0.0", PackageKind::AssetPack, R"(["1.0"])");
  needs_hook.manifest.dependencies = {{manifest::DependencyId::of_loader("other"), {}, false}};
  StoredVersion optional_hook = needs_hook;
  optional_hook.manifest.dependencies[0].optional = true;
  const StoredVersion unlisted_script = version_of("1.0.0", PackageKind::Script, R"(["2.0"])");
  const StoredVersion unlisted_asset = version_of("1.0.0", PackageKind::AssetPack, R"(["2.0"])");
  auto reports = [&](std::uint32_t works, std::uint32_t broken) {
    return with_meta(unlisted_script, [&](RemoteMeta& m) { m.community = {{build("1.0.3.0"), works, broken}}; });
  };
  const StoredVersion newer_fit = version_of("1.1.0", PackageKind::Script, R"(["1.0.3"])");

  const InstallBuild none{std::nullopt, BuildStatus::Known};
  const InstallBuild known{build("1.0.3"), BuildStatus::Known};
  const InstallBuild longer{build("1.0.3.1"), BuildStatus::Known};
  const InstallBuild unknown{build("1.0.3"), BuildStatus::Unknown};
  struct Case {
    std::string name;
    StoredVersion version;
    const InstallBuild* install;
    std::vector<StoredVersion> installed;
    CompatStatus status;
    CompatReasonKind reason;
  } cases[] = {
      {"no build", listed, &none, {}, CompatStatus::Unknown, CompatReasonKind::NoBuild},
      {"leading numbers", listed, &longer, {}, CompatStatus::Compatible,
       CompatReasonKind::ListedBuild},
      {"code on unknown build", script, &unknown, {}, CompatStatus::Incompatible,
       CompatReasonKind::CodeOnUnknownBuild},
      {"loader missing", needs_hook, &known, {}, CompatStatus::Incompatible,
       CompatReasonKind::LoaderMissing},
      {"optional loader", optional_hook, &known, {}, CompatStatus::Compatible,
       CompatReasonKind::ListedBuild},
      {"any build", any, &known, {}, CompatStatus::Unknown, CompatReasonKind::AnyBuild},
      {"amended", with_meta(unlisted_script, [&](RemoteMeta& m) { m.amended_builds = {build("1.0.3.0")}; }),
       &known, {}, CompatStatus::Compatible, CompatReasonKind::AmendedBuild},
      {"newer version", unlisted_script, &known, {newer_fit}, CompatStatus::NeedsUpdate,
       CompatReasonKind::NewerVersion},
      {"7 of 10", reports(7, 3), &known, {}, CompatStatus::Compatible,
       CompatReasonKind::CommunityReports},
      {"6 of 9", reports(6, 3), &known, {}, CompatStatus::NeedsUpdate,
       CompatReasonKind::NotListed},
      {"2 of 2", reports(2, 0), &known, {}, CompatStatus::NeedsUpdate,
       CompatReasonKind::NotListed},
      {"unlisted content", unlisted_asset, &known, {}, CompatStatus::Unknown,
       CompatReasonKind::NotListed},
  };
  auto held = [](const std::vector<StoredVersion>& versions) {
    std::vector<const StoredVersion*> out;
    for (const auto& v : versions) out.push_back(&v);
    return out;
  };
  for (const auto& c : cases) {
    auto v = version_compat_verdict(c.version, held(c.installed), *c.install, builds);
    EXPECT_EQ(v.status, c.status) << c.name;
    EXPECT_EQ(v.reason.kind, c.reason) << c.name;
  }
  const std::vector<const StoredVersion*> installed{&newer_fit};
  auto newer = version_compat_verdict(unlisted_script, installed, known, builds);
  EXPECT_EQ(newer.reason.newer, newer_fit.version);
  EXPECT_EQ(compat_status_text(CompatStatus::NeedsUpdate), "needs_update");
}

}  // namespace
}  // namespace qv::core
