#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qv/core/deploy/native_plugins.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {
namespace {

using manifest::RefParts;

Digest digest_of(std::uint8_t b) {
  Digest d{};
  d.fill(b);
  return d;
}

DeployTarget game_target(const std::string& path) { return DeployTarget{TargetRoot::Game, path, platform::to_lower(path)}; }

// A deployment of native plug-in packages "ab/<slug>", each with one entry point
// "game:/quorvel/plugins/ab/<slug>/<slug>.dll" installed from "bin/", planned from its own version.
class NativePluginsTest : public ::testing::Test {
 protected:
  NativePluginsTest() {
    install.id = "inst";
    install.exe_hash = digest_of(0xee);
    install.build_version = *manifest::parse_build_version("1.0.120.0");
  }

  static std::string dll_path(const std::string& slug) { return fmt::format("quorvel/plugins/ab/{}/{}.dll", slug, slug); }

  // `deps` is JSON text of the manifest's dependency list; `native` false gives no native section,
  // `native` true also the dependency on the native loader's capability.
  void add(const std::string& slug, std::string deps = "[]", bool native = true, bool planned = true) {
    if (native) {
      const std::string loader = R"({"id":"launcher:qv6-native-v1","version":"*"})";
      deps = deps == "[]" ? "[" + loader + "]" : "[" + loader + "," + deps.substr(1);
    }
    std::string text = fmt::format(
        R"({{"schemaVersion":3,"id":"ab/{0}","name":"{0}","version":"1.2.0","summary":"s","authors":[{{"name":"A"}}],)"
        R"("license":"MIT","kind":"plugin","categories":["tools"],"game":["gta6","^1.0"],"dependencies":{1},)"
        R"("install":[{{"from":"bin/","to":"game:/quorvel/plugins/ab/{0}/"}}])",
        slug, deps);
    if (native) {
      text += fmt::format(R"(,"native":{{"abi":1,"entrypoints":[{{"id":"main","path":"game:/{}","export":"qv6_mod_query"}}]}})",
                          dll_path(slug));
    }
    text += "}";
    auto m = manifest::deserialize_manifest(text);
    ASSERT_TRUE(m.has_value()) << m.error();
    const auto again = m->to_json_value();
    for (const auto& issue : again.issues) ADD_FAILURE() << issue.path << ": " << issue.message;
    StoredVersion& v = versions.emplace_back();
    v.id = "v-" + slug;
    v.install_id = install.id;
    v.mod_ref = RefParts{"ab", slug};
    v.version = m->version;
    v.manifest = std::move(*m);
    if (planned) plan_file(dll_path(slug), v.mod_ref, v.id, digest_of(static_cast<std::uint8_t>(versions.size())));
  }

  void plan_file(const std::string& path, const RefParts& ref, const std::string& version_id,
                 std::optional<Digest> sha) {
    planned.insert_or_assign(game_target(path),
                             PlannedFile{PlanPackageOrigin{ref, version_id, "/staging/" + version_id, "bin/x.dll"}, 1, sha});
  }

  std::vector<NativeVersionInput> inputs() {
    std::vector<NativeVersionInput> out;
    for (const StoredVersion& v : versions) out.push_back({&v, &no_values, files});
    return out;
  }

  CoreResult<NativeRegistry> check() {
    std::vector<NativeVersionInput> inputs;
    for (const StoredVersion& v : versions) inputs.push_back({&v, &no_values, files});
    return build_native_registry(install, "prof", inputs, NativePlanInput{&planned, &conflicts});
  }

  std::string error_text() {
    auto r = check();
    return r ? std::string("(no error)") : r.error().message();
  }

  std::vector<std::string> packages(const NativeRegistry& r) {
    std::vector<std::string> out;
    for (const auto& p : r.plugins) out.push_back(p.package.to_string());
    return out;
  }

  StoredInstall install;
  std::list<StoredVersion> versions;
  const manifest::OptionValues no_values;
  // Every package ships the DLLs of all test packages below "bin/".
  std::vector<manifest::PackageFile> files{{"bin/core.dll"}, {"bin/trainer.dll"}, {"bin/bridge.dll"},
                                                 {"bin/one.dll"}, {"bin/two.dll"}};
  std::map<DeployTarget, PlannedFile> planned;
  std::set<DeployTarget> conflicts;
};

TEST_F(NativePluginsTest, BuildsTheRegistryInDependencyOrderWithTransitiveNativeDependencies) {
  add("trainer", R"([{"id":"ab/bridge","version":"*"}])");
  add("bridge", R"([{"id":"ab/core","version":"*"},{"id":"loader:asi","version":"*"},)"
                R"({"id":"ab/absent","version":"*","optional":true}])",
      /*native=*/false, /*planned=*/false);
  add("core");
  const auto registry = check();
  ASSERT_TRUE(registry.has_value()) << registry.error().message();
  EXPECT_EQ(registry->schema_version, 1u);
  EXPECT_EQ(registry->install_id, "inst");
  EXPECT_EQ(registry->profile_id, "prof");
  EXPECT_EQ(registry->game_build, "1.0.120.0");
  EXPECT_EQ(registry->game_sha256, digest_of(0xee));
  EXPECT_EQ(packages(*registry), (std::vector<std::string>{"ab/core", "ab/trainer"}));
  const NativePluginEntry& trainer = registry->plugins[1];
  EXPECT_EQ(trainer.version, "1.2.0");
  EXPECT_EQ(trainer.id, "main");
  EXPECT_EQ(trainer.path, dll_path("trainer"));
  EXPECT_EQ(trainer.export_name, "qv6_mod_query");
  EXPECT_EQ(trainer.abi, 1u);
  EXPECT_EQ(trainer.sha256, digest_of(1));
  // Through the bridge, which has no native section itself.
  EXPECT_EQ(trainer.depends_on, (std::vector<RefParts>{{"ab", "core"}}));
  EXPECT_TRUE(registry->plugins[0].depends_on.empty());
}

TEST_F(NativePluginsTest, TheInstallMustBeIdentifiedExecutableFirst) {
  add("core");
  install.build_version.reset();
  EXPECT_EQ(error_text(), "Native deployment requires an identified game build");
  install.exe_hash.reset();
  EXPECT_EQ(error_text(), "Native deployment requires the identified executable SHA-256");
}

TEST_F(NativePluginsTest, DependencyProblemsStopTheRegistry) {
  add("one", R"([{"id":"ab/two","version":"*"}])");
  add("two", R"([{"id":"ab/one","version":"*"}])");
  EXPECT_EQ(error_text(), "Enabled native dependency graph contains a cycle");
  versions.pop_back();
  EXPECT_EQ(error_text(), "Native registry dependency is not enabled: ab/two");
}

TEST_F(NativePluginsTest, DuplicateOrInconsistentIdentitiesAreRefused) {
  add("core");
  add("core");
  EXPECT_EQ(error_text(), "Native deployment has duplicate or inconsistent enabled package identities");
  versions.pop_back();
  versions.front().mod_ref = RefParts{"ab", "other"};
  EXPECT_EQ(error_text(), "Native deployment has duplicate or inconsistent enabled package identities");
}

TEST_F(NativePluginsTest, AnEntryPointTheInstallRulesDoNotPlaceIsRefusedWithTheRuleCheck) {
  add("core");
  files = {{"bin/other.dll"}};
  EXPECT_EQ(error_text(), "ab/core: native DLL is missing or overwritten in the selected install rules");
}

TEST_F(NativePluginsTest, EntryPointFileProblemsNameTheTarget) {
  const std::string target = "game:/" + dll_path("core");
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not planned", [this] { planned.clear(); }, "Native entrypoint is not deployed: " + target},
      {"generated", [this] {
         planned.begin()->second.origin = PlanGeneratedOrigin{"native-plugins-v1", {}, {}};
       }, "A native entrypoint must be owned by an enabled package"},
      {"other mod", [this] { plan_file(dll_path("core"), {"cd", "thief"}, "v-x", digest_of(3)); },
       "Native entrypoint is overwritten by another package: " + target},
      {"other version", [this] { plan_file(dll_path("core"), {"ab", "core"}, "v-old", digest_of(3)); },
       "Native entrypoint is overwritten by another package: " + target},
      {"no digest", [this] { plan_file(dll_path("core"), {"ab", "core"}, "v-core", std::nullopt); },
       "Native entrypoint has no verified SHA-256: " + target},
      {"conflict", [this] { conflicts.insert(game_target(dll_path("CORE"))); },
       "Native entrypoint has a deployment conflict: " + target},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    versions.clear();
    planned.clear();
    conflicts.clear();
    add("core");
    c.change();
    EXPECT_EQ(error_text(), c.message);
  }
}

// Stored manifests pass the current manifest checks again before their entry points are used; each
// case breaks one native rule in a manifest that was stored, leaving the rest of the plan sound.
TEST_F(NativePluginsTest, AStoredManifestThatBreaksANativeRuleIsRefused) {
  const std::vector<std::pair<std::string, std::function<void(manifest::Manifest&)>>> cases{
      {"entry point names a root", [](manifest::Manifest& m) { m.native->entrypoints.front().path.path.reset(); }},
      {"kind is not plugin", [](manifest::Manifest& m) { m.kind = manifest::PackageKind::Library; }},
      {"schema version 1", [](manifest::Manifest& m) { m.schema_version = 1; }},
      {"unknown query export", [](manifest::Manifest& m) { m.native->entrypoints.front().export_name = "other_query"; }},
      {"no native loader dependency", [](manifest::Manifest& m) { m.dependencies.clear(); }},
      {"abi 2", [](manifest::Manifest& m) { m.native->abi = 2; }},
      {"the same DLL twice",
       [](manifest::Manifest& m) {
         m.native->entrypoints.push_back(m.native->entrypoints.front());
         m.native->entrypoints.back().id = "again";
       }},
  };
  for (const auto& [name, edit] : cases) {
    SCOPED_TRACE(name);
    versions.clear();
    planned.clear();
    add("core");
    ASSERT_TRUE(check()) << error_text();
    edit(versions.front().manifest);
    EXPECT_EQ(error_text(), "ab/core has invalid native metadata");
  }
}

TEST_F(NativePluginsTest, FiveHundredTwelveEntryPointsPassAndOneMoreFails) {
  // A package declares at most eight entry points: 64 packages of eight, then one more package.
  for (std::size_t i = 0; i < 8; ++i) files.push_back({fmt::format("bin/e{}.dll", i)});
  auto add_package = [&](const std::string& slug, std::size_t count) {
    add(slug, "[]", /*native=*/true, /*planned=*/false);
    StoredVersion& v = versions.back();
    auto& entrypoints = v.manifest.native->entrypoints;
    const auto first = entrypoints.front();
    entrypoints.clear();
    for (std::size_t i = 0; i < count; ++i) {
      auto entry = first;
      entry.id = fmt::format("e{}", i);
      entry.path.path = fmt::format("quorvel/plugins/ab/{}/e{}.dll", slug, i);
      entrypoints.push_back(entry);
      plan_file(*entry.path.path, v.mod_ref, v.id, digest_of(7));
    }
  };
  for (std::size_t p = 0; p < 64; ++p) add_package(fmt::format("pack{}", p), 8);
  auto passed = check();
  ASSERT_TRUE(passed) << passed.error().message();
  EXPECT_EQ(passed->plugins.size(), 512u);
  add_package("last", 1);
  EXPECT_EQ(error_text(), "Native registry exceeds 512 entrypoints");
}

TEST_F(NativePluginsTest, TheDeploymentStepWritesTheFileAndReportsFailuresAsAnIssue) {
  add("core");
  const auto in = inputs();
  const NativePlanInput plan{&planned, &conflicts};
  install.launch = LaunchBinding{};
  install.launch->definition.provides = {"qv6-native-v1"};
  const NativeRegistryStep written = plan_native_registry(install, "prof", in, plan);
  ASSERT_TRUE(written.file);
  EXPECT_FALSE(written.issue);
  EXPECT_EQ(written.file->key, "native-plugins-v1");
  EXPECT_EQ(written.file->bytes, *write_native_registry_json(*check()));

  planned.clear();
  const NativeRegistryStep refused = plan_native_registry(install, "prof", in, plan);
  EXPECT_FALSE(refused.file);
  ASSERT_TRUE(refused.issue);
  EXPECT_EQ(refused.issue->message, "Native entrypoint is not deployed: game:/" + dll_path("core"));
  EXPECT_EQ(refused.issue->kind, IssueCode::NativeRegistryInvalid);
  EXPECT_EQ(refused.issue->severity, IssueSeverity::Error);
}

}  // namespace
}  // namespace qv::core
