#include "qv/archive/archive_service.hpp"

#include <gtest/gtest.h>

#include "qv/archive/extract.hpp"
#include "qv/archive/hash.hpp"
#include "support/raw_zip.hpp"

namespace qv::archive {
namespace {

using core_types::CoreError;
using testing::build_raw_zip;
using testing::RawEntry;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kManifest = R"({
  "schemaVersion": 1,
  "id": "acme/road-pack",
  "name": "Road pack",
  "version": "1.2.0",
  "summary": "New road textures.",
  "authors": [{"name": "Acme"}],
  "license": "MIT",
  "kind": "asset-pack",
  "categories": ["visuals"],
  "game": { "id": "gta6", "builds": ["1.0"] },
  "install": [{ "from": "data/", "to": "mods:/roads/" }]
})";

class Port : public ::testing::Test {
 protected:
  Port() = default;

  std::filesystem::path package(const std::vector<RawEntry>& entries, const std::string& name = "pkg.qorv") {
    const auto p = downloads_ / name;
    write_file(p, build_raw_zip(entries));
    return p;
  }
  std::vector<RawEntry> good() {
    return {RawEntry::file("quorvel.json", kManifest), RawEntry::file("data/road.ytd", "texture"),
            RawEntry::file("README.txt", "read me")};
  }
  std::string message(const CoreError& e) { return e.message(); }

  TempDir downloads_;
  TempDir staging_;
  core_types::CancelFlag not_cancelled_{false};
  ArchiveService service_;
};

TEST_F(Port, ExtractValidatedGivesManifestFilesAndDigest) {
  const auto pkg = package(good());
  const auto dest = staging_ / "acme-road-pack" / "1.2.0";
  const auto result = service_.extract_validated(pkg, dest, {}, not_cancelled_);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->manifest.name, "Road pack");
  ASSERT_EQ(result->files.size(), 3u);
  EXPECT_EQ(result->files[0].path, "README.txt");
  EXPECT_EQ(result->files[1].path, "data/road.ytd");
  EXPECT_EQ(result->files[1].size, 7u);
  EXPECT_EQ(core_types::digest_hex(result->package_sha256), hash_file(pkg).value());
  EXPECT_EQ(read_file(dest / "data/road.ytd"), "texture");

  // The same package again, now that the folder exists and is not empty.
  const auto again = service_.extract_validated(pkg, dest, {}, not_cancelled_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), core_types::ErrorCode::Conflict);
  EXPECT_EQ(again.error().message(), dest.string() + " is not empty");
}

TEST_F(Port, ErrorsReachTheCoreWithTheirTexts) {
  const auto dest = staging_ / "d";
  const auto no_manifest = package({RawEntry::file("a.txt", "x")});
  EXPECT_EQ(service_.extract_validated(no_manifest, dest, {}, not_cancelled_).error().message(),
            "Invalid package: `quorvel.json` not found at the archive root");
  EXPECT_EQ(service_.read_manifest(no_manifest).error().message(),
            "Invalid package: `quorvel.json` not found at the archive root");

  const auto bad_json = package({RawEntry::file("quorvel.json", "{not json")});
  const auto bad = service_.read_manifest(bad_json);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), core_types::ErrorCode::Validation);
  EXPECT_TRUE(bad.error().message().starts_with("The package manifest is invalid: quorvel.json is not valid JSON"))
      << bad.error().message();
  EXPECT_EQ(service_.read_manifest(package(good())).value().version.to_string(), "1.2.0");

  // A raised cancel flag comes first, even before a destination that is not empty.
  std::filesystem::create_directories(dest);
  write_file(dest / "keep.txt", "keep");
  core_types::CancelFlag cancelled{true};
  EXPECT_EQ(service_.extract(no_manifest, dest, {}, cancelled).error().message(), "The operation was cancelled.");
  EXPECT_EQ(service_.extract_validated(no_manifest, dest, {}, cancelled).error(), CoreError::cancelled());
  const auto conflict = service_.extract(no_manifest, dest, {}, not_cancelled_);
  EXPECT_EQ(conflict.error(), CoreError::conflict(dest.string() + " is not empty"));
  EXPECT_EQ(read_file(dest / "keep.txt"), "keep");

  // Limits of the caller apply.
  core_types::InstallLimits tight;
  tight.max_entries = 1;
  EXPECT_EQ(service_.extract(package(good()), staging_ / "t", tight, not_cancelled_).error().message(),
            "Invalid package: archive has 3 entries; the limit is 1");
}

TEST_F(Port, ExtractReplacesAnEmptyFolder) {
  const auto dest = staging_ / "wizard";
  std::filesystem::create_directories(dest);
  const auto files = service_.extract(package({RawEntry::file("x/a.asi", "asi")}), dest, {}, not_cancelled_);
  ASSERT_TRUE(files) << files.error().message();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].path, "x/a.asi");
  EXPECT_EQ(core_types::digest_hex(*(*files)[0].sha256), hash_file(dest / "x/a.asi").value());
}

TEST_F(Port, DefaultCheckIsTheWholePackageCheck) {
  // The license needs a LICENSE file beside the manifest, a rule that only the package check knows.
  std::string custom = kManifest;
  custom.replace(custom.find("\"MIT\""), 5, "\"LicenseRef-Custom\"");
  const auto dest = staging_ / "custom";
  const auto r = service_.extract_validated(
      package({RawEntry::file("quorvel.json", custom), RawEntry::file("data/road.ytd", "texture")}), dest, {},
      not_cancelled_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "The package is invalid: `LicenseRef-Custom` requires a `LICENSE` file at the package root");
  EXPECT_FALSE(std::filesystem::exists(dest));
  const auto ok = service_.extract_validated(
      package({RawEntry::file("quorvel.json", custom), RawEntry::file("data/road.ytd", "texture"),
               RawEntry::file("LICENSE", "terms")},
              "licensed.qorv"),
      staging_ / "licensed", {}, not_cancelled_);
  ASSERT_TRUE(ok) << ok.error().message();
}

TEST_F(Port, ValidationIssuesStopBeforeWriting) {
  // An error on one rule, a warning on another: the message names the error, the error carries
  // every issue, and nothing is written.
  std::string text = kManifest;
  const std::string rule = R"({ "from": "data/", "to": "mods:/roads/" })";
  text.replace(text.find(rule), rule.size(),
               R"({ "from": "data/", "to": "mods:/roads/", "colour": "red" }, { "from": "quorvel.json", "to": "mods:/x.json" })");
  const auto dest = staging_ / "v";
  const auto r = service_.extract_validated(
      package({RawEntry::file("quorvel.json", text), RawEntry::file("data/road.ytd", "texture")}), dest, {},
      not_cancelled_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The package is invalid: the manifest itself can't be installed");
  const auto& issues = r.error().get_if<core_types::error_kind::Validation>()->issues;
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].code, "install.from.invalid");
  EXPECT_EQ(issues[1].code, "field.unknown");
  EXPECT_EQ(issues[1].severity, core_types::IssueSeverity::Warning);
  EXPECT_FALSE(std::filesystem::exists(dest));

  // Warnings before the first error are passed over for the message, and every issue is kept.
  const std::vector<core_types::ValidationIssue> listed = {
      {"w", "", "just a warning", core_types::IssueSeverity::Warning},
      {"install.missing", "/install/0", "rule matches nothing", core_types::IssueSeverity::Error},
      {"e2", "", "second error", core_types::IssueSeverity::Error}};
  const CoreError joined = issues_to_core_error("The package is invalid", listed);
  EXPECT_EQ(joined.message(), "The package is invalid: rule matches nothing");
  EXPECT_EQ(joined.get_if<core_types::error_kind::Validation>()->issues, listed);
  EXPECT_EQ(issues_to_core_error("The package is invalid", {listed[0]}).message(), "The package is invalid");
}

TEST_F(Port, VerifyReportsTheFileName) {
  const auto pkg = downloads_ / "pkg.qorv";
  write_file(pkg, std::string(101, 'x'));
  const auto sha = core_types::parse_sha256_hex(hash_file(pkg).value()).value();
  EXPECT_EQ(service_.verify(pkg, {100, sha, std::nullopt}).error().message(), "`pkg.qorv` is corrupted: expected 100, got 101.");
  EXPECT_TRUE(service_.verify(pkg, {101, sha, std::nullopt}));
  core_types::Digest wrong{};
  const auto mismatch = service_.verify(pkg, {std::nullopt, wrong, std::nullopt});
  EXPECT_EQ(mismatch.error(), CoreError::hash_mismatch("pkg.qorv", std::string(64, '0'), core_types::digest_hex(sha)));
  EXPECT_EQ(service_.verify(downloads_ / "gone.qorv", {1, sha, std::nullopt}).error(),
            CoreError::not_found("file", (downloads_ / "gone.qorv").string()));
}

TEST_F(Port, RemoveTreeRemovesTheFolderAndNoLinkTarget) {
  std::filesystem::create_directories(staging_ / "mod/1.0/sub");
  write_file(staging_ / "mod/1.0/sub/f", "x");
  ASSERT_FALSE(mark_tree_read_only(staging_ / "mod/1.0"));
  std::filesystem::create_directories(downloads_ / "precious");
  write_file(downloads_ / "precious/keep", "keep");
  std::filesystem::create_directory_symlink(downloads_ / "precious", staging_ / "mod/1.0/link");

  // A read-only tree goes, a link in it with it, and the link's target stays.
  EXPECT_TRUE(service_.remove_tree(staging_ / "mod/1.0"));
  EXPECT_FALSE(std::filesystem::exists(staging_ / "mod/1.0"));
  EXPECT_EQ(read_file(downloads_ / "precious/keep"), "keep");
  EXPECT_TRUE(service_.remove_tree(staging_ / "mod/absent"));

  // Whatever folder the core names is removed: the port has no folders of its own.
  EXPECT_TRUE(service_.remove_tree(downloads_ / "precious"));
  EXPECT_FALSE(std::filesystem::exists(downloads_ / "precious"));
}

TEST_F(Port, ListTreeKeepsNodesAndManifestFlag) {
  const auto tree = service_.list_tree(package({RawEntry::file("Mod/a.lua", "1"), RawEntry::file("quorvel.json", "{}")}));
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->nodes.size(), 3u);
  EXPECT_TRUE(tree->has_manifest);
}

}  // namespace
}  // namespace qv::archive
