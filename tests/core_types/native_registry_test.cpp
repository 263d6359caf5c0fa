#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qv/core_types/deploy/native_registry.hpp"
#include "qv/manifest/manifest_reader.hpp"

namespace qv::core_types {
namespace {

Digest digest_of(std::uint8_t first, std::uint8_t last) {
  Digest d{};
  d.front() = first;
  d.back() = last;
  return d;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(NativeRegistryJson, WritesTheMembersInTheirFixedOrderCompactWithOneFinalLineFeed) {
  NativeRegistry registry{1, "inst-\"1\"", "prof\\1", "1.0.120.0", digest_of(0x0a, 0xff), {}};
  registry.plugins.push_back(NativePluginEntry{{"ab", "core-lib"}, "1.2.0-beta.1", "main",
                                               "quorvel/plugins/ab.core-lib/core.dll", "qv6_mod_query", 1,
                                               digest_of(0x01, 0x02), {}});
  registry.plugins.push_back(NativePluginEntry{{"ab", "trainer"}, "3.0.0", "overlay",
                                               "quorvel/plugins/ab.trainer/\xc3\xa9.dll", "qv6_mod_query", 1,
                                               digest_of(0xab, 0xcd), {{"ab", "core-lib"}, {"cd", "x-y"}}});
  const auto bytes = write_native_registry_json(registry);
  ASSERT_TRUE(bytes.has_value());
  const std::string zeros(60, '0');
  const std::string expected =
      "{\"schemaVersion\":1,\"installId\":\"inst-\\\"1\\\"\",\"profileId\":\"prof\\\\1\",\"game\":{\"sha256\":\"0a" +
      zeros + "ff\",\"build\":\"1.0.120.0\"},\"plugins\":[" +
      "{\"package\":\"ab/core-lib\",\"version\":\"1.2.0-beta.1\",\"id\":\"main\",\"path\":\"quorvel/plugins/"
      "ab.core-lib/core.dll\",\"export\":\"qv6_mod_query\",\"abi\":1,\"sha256\":\"01" +
      zeros + "02\",\"dependsOn\":[]}," +
      "{\"package\":\"ab/trainer\",\"version\":\"3.0.0\",\"id\":\"overlay\",\"path\":\"quorvel/plugins/ab.trainer/"
      "\xc3\xa9.dll\",\"export\":\"qv6_mod_query\",\"abi\":1,\"sha256\":\"ab" +
      zeros + "cd\",\"dependsOn\":[\"ab/core-lib\",\"cd/x-y\"]}]}\n";
  EXPECT_EQ(text_of(*bytes), expected);
}

TEST(NativeRegistryJson, AnEmptyRegistryHasAnEmptyPluginArrayAndStillEndsInALineFeed) {
  const auto bytes = write_native_registry_json(NativeRegistry{});
  ASSERT_TRUE(bytes.has_value());
  const std::string text = text_of(*bytes);
  EXPECT_NE(text.find(",\"plugins\":[]}"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(NativeRegistryJson, TheFileWithItsLineFeedIsOneMebibyteAtMost) {
  const std::size_t base = write_native_registry_json(NativeRegistry{})->size();
  NativeRegistry registry;
  // 1,048,575 bytes before the line feed: accepted.
  registry.install_id.assign(kNativeRegistryMaxBytes - base, 'a');
  const auto fits = write_native_registry_json(registry);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->size(), kNativeRegistryMaxBytes);
  EXPECT_EQ(fits->back(), '\n');
  // One byte more: refused.
  registry.install_id += 'a';
  const auto too_large = write_native_registry_json(registry);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error(), CoreError::validation("Native registry exceeds 1 MiB"));
}

TEST(NativeRegistryCapability, OnlyTheExactCapabilityTextPasses) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"qv6-native-v1"}, true},
      {{"asi", "qv6-native-v1"}, true},
      {{"QV6-NATIVE-V1"}, false},
      {{" qv6-native-v1"}, false},
      {{"qv6-native-v1 "}, false},
      {{"launcher:qv6-native-v1"}, false},
      {{}, false},
  };
  for (const auto& [capabilities, passes] : cases) {
    EXPECT_EQ(provides_native_abi_v1(capabilities), passes) << ::testing::PrintToString(capabilities);
  }
}

TEST(NativeRegistryErrors, EntryPointErrorsAreValidationErrorsWithTheirTexts) {
  const std::vector<std::pair<CoreError, std::string>> cases = {
      {native_entrypoint_names_root_error(), "Native entrypoint names a root, not a file"},
      {native_entrypoint_unowned_error(), "A native entrypoint must be owned by an enabled package"},
      {native_entrypoint_not_deployed_error("game:/a.dll"), "Native entrypoint is not deployed: game:/a.dll"},
      {native_entrypoint_no_sha256_error("game:/a.dll"), "Native entrypoint has no verified SHA-256: game:/a.dll"},
      {native_entrypoint_overwritten_error("game:/a.dll"),
       "Native entrypoint is overwritten by another package: game:/a.dll"},
      {native_entrypoint_conflict_error("game:/a.dll"), "Native entrypoint has a deployment conflict: game:/a.dll"},
      {native_dependency_not_enabled_error("ab/core"), "Native registry dependency is not enabled: ab/core"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error, CoreError::validation(text));
}

manifest::Manifest manifest_with(std::string_view id, bool native) {
  std::string text = fmt::format(
      R"({{"schemaVersion":3,"id":"{}","name":"N","version":"1.0.0","summary":"s","authors":[],"license":"MIT",)"
      R"("kind":"plugin","categories":["tools"],"game":["gta6","^1.0"])",
      id);
  if (native) text += R"(,"native":{"abi":1,"entrypoints":[]})";
  text += "}";
  auto m = manifest::deserialize_manifest(text);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  return *m;
}

TEST(NativePackageRefs, YieldOnlyVersionsWithANativeSectionInPositionOrder) {
  const std::vector<manifest::Manifest> all = {manifest_with("ab/one", true), manifest_with("ab/two", false),
                                               manifest_with("ab/three", true), manifest_with("ab/four", true)};
  std::vector<const manifest::Manifest*> manifests;
  for (const auto& m : all) manifests.push_back(&m);
  const std::set<std::size_t> positions{3, 1, 0, 9};
  NativePackageCursor cursor{positions.begin(), positions.end(), manifests};
  EXPECT_EQ(next_native_package_ref(cursor), (manifest::RefParts{"ab", "one"}));
  EXPECT_EQ(next_native_package_ref(cursor), (manifest::RefParts{"ab", "four"}));
  EXPECT_EQ(next_native_package_ref(cursor), std::nullopt);
  EXPECT_EQ(native_depends_on({1, 2}, manifests), (std::vector<manifest::RefParts>{{"ab", "three"}}));
  EXPECT_TRUE(native_depends_on({}, manifests).empty());
}

}  // namespace
}  // namespace qv::core_types
