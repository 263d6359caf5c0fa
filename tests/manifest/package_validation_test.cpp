#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/validation/package_validation.hpp"

namespace qv::manifest {
namespace {

std::string manifest_json(std::string_view kind, std::string_view members, std::string_view license = "MIT") {
  return R"({"schemaVersion":3,"id":"ab/cd","name":"Neon pack","version":"1.0.0","summary":"A pack of neon cars","authors":[{"name":"A"}],)"
         R"("license":")" + std::string(license) + R"(","kind":")" + std::string(kind) +
         R"(","categories":["tools"],"game":{"id":"gta6","builds":["1.0"]})" + std::string(members) + "}";
}

Manifest manifest(std::string_view kind, std::string_view members, std::string_view license = "MIT") {
  auto m = deserialize_manifest(manifest_json(kind, members, license));
  EXPECT_TRUE(m) << m.error();
  return m ? *m : Manifest{};
}

PackageEntry entry(std::string path, std::uint64_t size, std::optional<std::uint64_t> compressed = std::nullopt) {
  return {std::move(path), size, compressed};
}

std::vector<PackageFile> package_files(std::initializer_list<const char*> paths) {
  std::vector<PackageFile> out;
  for (const char* p : paths) out.push_back({p});
  return out;
}

std::vector<std::string> codes(const IssueList& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.code);
  return out;
}

TEST(PackageEntries, LimitsPathsAndCollisions) {
  std::vector<PackageEntry> entries = {entry("quorvel.json", 10), entry("textures/", 5), entry("data/A.TXT", 1),
                                       entry("Data/a.txt", 1)};
  for (int i = 0; i < 30; ++i) entries.push_back(entry("../bad" + std::to_string(i), 1));
  entries.push_back(entry("big.bin", 1'048'577, 5'000));
  entries.push_back(entry("edge.bin", 1'048'576, 0));
  entries.push_back(entry("zero.bin", 1'048'577, 0));
  const auto checked = check_package_entries(entries);
  EXPECT_EQ(checked.files.size(), 5u);
  const auto c = codes(checked.issues);
  EXPECT_EQ(std::count(c.begin(), c.end(), "package.path.invalid"), 26);
  EXPECT_EQ(checked.issues.at(0).message,
            "`Data/a.txt` and `data/A.TXT` are the same path on Windows (paths must be unique ignoring case)");
  const auto summary = std::find_if(checked.issues.begin(), checked.issues.end(), [](const ManifestIssue& i) {
    return i.code == "package.path.invalid" && i.path.empty();
  });
  ASSERT_NE(summary, checked.issues.end());
  EXPECT_EQ(summary->message, "5 more entries have unsafe paths");
  EXPECT_EQ(std::count(c.begin(), c.end(), "package.compression_ratio"), 2);

  std::vector<PackageEntry> too_many(4, entry("a", 1));
  const auto refused = check_package_entries(too_many, PackageLimits{3});
  EXPECT_TRUE(refused.files.empty());
  EXPECT_EQ(codes(refused.issues), std::vector<std::string>{"package.too_many_entries"});

  const std::string long_path = std::string(300, 'x') + "/a:b";
  const auto cut = check_package_entries(std::vector<PackageEntry>{entry(long_path, 1), entry("sub/quorvel.json", 1)});
  EXPECT_EQ(cut.issues.at(0).path, std::string(120, 'x'));
  EXPECT_EQ(cut.issues.back().code, "package.manifest.missing");
}

TEST(PackageEntries, QuotedPathsAreAsWritten) {
  const std::vector<PackageEntry> entries = {entry("a\u202E/../x", 1), entry("b\u2066.txt", 1), entry("B\u2066.TXT", 1)};
  const auto checked = check_package_entries(entries);
  ASSERT_GE(checked.issues.size(), 2u);
  EXPECT_EQ(checked.issues[0].message, "unsafe entry path `a\u202E/../x`: path must not contain `..` segments");
  EXPECT_EQ(checked.issues[1].message,
            "`B\u2066.TXT` and `b\u2066.txt` are the same path on Windows (paths must be unique ignoring case)");
}

TEST(PackageRules, InstallRuleFindings) {
  const auto m = manifest("config",
                          R"(,"install":[{"from":"bin/","to":"mods:/x/"},{"from":"missing.txt","to":"mods:/"},)"
                          R"({"from":"docs/a.txt","to":"mods:/x/A.dll"}],)"
                          R"("options":[{"type":"choice","id":"c","label":"C","default":"one","choices":[)"
                          R"({"value":"one","label":"1","image":"Img/A.PNG"},{"value":"two","label":"2","install":[{"from":"nope/"}]}]}])",
                          "LicenseRef-Custom");
  const auto issues = validate_install_rules(
      m, package_files({"bin/a.dll", "bin/b.exe", "bin/c.asi", "docs/a.txt", "docs/readme.md", "README.md", "img/a.png", "licence.txt"}));
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& i : issues) found.emplace_back(i.code, i.path);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"package.install.no_match", "/install/1/from"},
                       {"package.install.no_match", "/options/0/choices/1/install/0/from"},
                       {"package.install.overlap", "/install/2"},
                       {"package.unreferenced_file", "docs/readme.md"},
                       {"package.unreferenced_file", "licence.txt"},
                       {"package.license_file_missing", "/license"},
                       {"package.code.unexpected", "bin/b.exe"},
                   }));
  EXPECT_EQ(issues[2].message, "`bin/a.dll` and `docs/a.txt` both install to `mods:/x/A.dll`; the later rule (/install/2) wins");
  EXPECT_EQ(issues.back().message,
            "`bin/b.exe` (and 1 more) is native code, but the package kind is `config`; use `plugin` (or `script`)");
  EXPECT_TRUE(is_native_code_file("x.DLL"));
  EXPECT_FALSE(is_native_code_file("a/.dll"));
  EXPECT_FALSE(is_native_code_file("x.dll."));
}

TEST(PackageRules, NativeEntryPointsAndReservedFolder) {
  const auto m = manifest("plugin",
                          R"(,"native":{"abi":1,"entrypoints":[)"
                          R"({"id":"a","path":"game:/quorvel/plugins/ab.cd/A.dll","export":"q"},)"
                          R"({"id":"b","path":"game:/quorvel/plugins/ab.cd/b.dll","export":"q"},)"
                          R"({"id":"c","path":"game:/quorvel/plugins/ab.cd/c.dll","export":"q"}]},)"
                          R"("install":[{"from":"bin/","to":"game:/quorvel/plugins/ab.cd/"},{"from":"other/b.dll","to":"game:/quorvel/plugins/ab.cd/b.dll"},)"
                          R"({"from":"s/","to":"game:/quorvel/session/"},{"from":"s/","to":"game:/quorvel/sessions/"}])");
  const auto issues = check_native_install_rules(m, {}, package_files({"bin/a.dll", "bin/b.dll", "other/b.dll", "s/x", "s/y"}));
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& i : issues) found.emplace_back(i.code, i.path);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"native.session.reserved", "/install"},
                       {"native.session.reserved", "/install"},
                       {"native.entrypoint.not_installed", "/native/entrypoints/1/path"},
                       {"native.entrypoint.not_installed", "/native/entrypoints/2/path"},
                   }));
}

TEST(PackageValidation, WholePackage) {
  const std::string text = manifest_json("asset-pack", R"(,"install":[{"from":"cars/","to":"mods:/cars/"}])");
  const std::vector<PackageEntry> entries = {entry("quorvel.json", text.size()), entry("cars/a.yft", 10),
                                             entry("README.md", 3)};
  auto ok = validate_package(text, entries);
  for (const auto& i : ok.issues) ADD_FAILURE() << i.code << " " << i.path << " " << i.message;
  EXPECT_TRUE(ok.valid);
  ASSERT_TRUE(ok.manifest);
  EXPECT_TRUE(ok.issues.empty());

  const std::vector<PackageEntry> with_stray = {entry("quorvel.json", text.size()), entry("cars/a.yft", 10),
                                                entry("stray.txt", 1), entry("../x", 1)};
  auto bad = validate_package(text, with_stray);
  EXPECT_FALSE(bad.valid);
  EXPECT_FALSE(bad.manifest);
  EXPECT_EQ(codes(bad.issues), (std::vector<std::string>{"package.path.invalid", "package.unreferenced_file"}));
}

}  // namespace
}  // namespace qv::manifest
