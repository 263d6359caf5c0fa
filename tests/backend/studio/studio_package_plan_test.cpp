#include "qv/backend/studio/studio_package_plan.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "qv/platform/json/parse.hpp"
#include "studio_test_support.hpp"

namespace qv::backend {
namespace {

using testing::kManifestRest;
using testing::manifest_of;

const json::JsonValue kGood =
    manifest_of(fmt::format(R"({{"id":"me/boats","name":"Boats","version":"1.0.0","kind":"asset-pack","summary":"Big boats",{}}})", kManifestRest));

std::vector<std::string> lines_of(const std::vector<PackageIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) {
    out.push_back(fmt::format("{} {} | {}{}", core_types::issue_severity_text(i.severity), i.path, i.message, i.code ? " [" + *i.code + "]" : ""));
  }
  return out;
}

std::vector<std::string> targets_of(const PackagePlan& plan) {
  std::vector<std::string> out;
  for (const auto& f : plan.files) out.push_back(f.archive_path + " <- " + f.source);
  return out;
}

TEST(StudioPackagePlan, PlacesFilesByTheirMappings) {
  const std::vector<FolderEntry> listing{{"docs", true, 0},        {"docs/readme.txt", false, 3}, {"tex", true, 0},
                                         {"tex/a.dds", false, 10}, {"tex/sub", true, 0},          {"tex/sub/b.dds", false, 20},
                                         {"tex/empty", true, 0},   {"top.ini", false, 5}};
  const std::vector<RootMapping> mappings{{"tex", "mods:/textures/"}, {"top.ini", "scripts:/new.ini"}, {"docs/readme.txt", "documents:/sub/"},
                                          {"/top.ini/", "mods:/"}};
  const auto plan = plan_package_files(listing, mappings, kGood, std::nullopt);
  EXPECT_TRUE(plan.issues.empty()) << ::testing::PrintToString(lines_of(plan.issues));
  EXPECT_EQ(targets_of(plan), (std::vector<std::string>{"content/mods/textures/a.dds <- tex/a.dds", "content/mods/textures/sub/b.dds <- tex/sub/b.dds",
                                                        "content/scripts/new.ini <- top.ini", "content/documents/sub/readme.txt <- docs/readme.txt",
                                                        "content/mods/top.ini <- top.ini"}));
  EXPECT_EQ(plan.files[4].mapping, 3U);
  EXPECT_EQ(plan.files[1].size, 20U);
  ASSERT_TRUE(plan.manifest_text);
  EXPECT_EQ(*plan.manifest_text, R"({
  "authors": [
    {
      "name": "me"
    }
  ],
  "categories": [
    "tools"
  ],
  "game": {
    "builds": [
      "1.0.120.0"
    ],
    "id": "gta6"
  },
  "id": "me/boats",
  "install": [
    {
      "from": "content/mods/",
      "to": "mods:/"
    },
    {
      "from": "content/scripts/",
      "to": "scripts:/"
    },
    {
      "from": "content/documents/",
      "to": "documents:/"
    }
  ],
  "kind": "asset-pack",
  "license": "MIT",
  "name": "Boats",
  "schemaVersion": 1,
  "summary": "Big boats",
  "version": "1.0.0"
})");

  // The whole folder, a kept schema version, and a page's own "install" replaced.
  const auto whole = plan_package_files(listing, std::vector<RootMapping>{{"", "mods:/"}},
                                        manifest_of(fmt::format(R"({{"id":"me/boats","name":"Bee","version":"1.0.0","kind":"config",)"
                                                                R"("summary":"s","schemaVersion":2,"install":"page's",{}}})",
                                                                kManifestRest)),
                                        std::nullopt);
  EXPECT_EQ(targets_of(whole).front(), "content/mods/docs/readme.txt <- docs/readme.txt");
  EXPECT_EQ(whole.files.size(), 4U);
  EXPECT_NE(whole.manifest_text->find("\"schemaVersion\": 2"), std::string::npos);
  EXPECT_EQ(whole.manifest_text->find("page's"), std::string::npos);
}

TEST(StudioPackagePlan, ConflictsAreCountedAndNamed) {
  const std::vector<FolderEntry> listing{{"a.txt", false, 1}, {"A.TXT", false, 1}, {"b", true, 0}, {"b/y", false, 1}};
  const auto plan = plan_package_files(listing,
                                       std::vector<RootMapping>{{"a.txt", "mods:/"}, {"A.TXT", "mods:/"}, {"a.txt", "mods:/x"}, {"b", "mods:/x/"}},
                                       kGood, std::nullopt);
  EXPECT_EQ(lines_of(plan.issues),
            (std::vector<std::string>{"error mapping/1 | \"a.txt\" and \"A.TXT\" both go to \"mods:/A.TXT\". Change one of the targets.",
                                      "error mapping/3 | \"a.txt\" goes to \"mods:/x\", but \"b/y\" needs that path to be a folder. Change one of the targets."}));
  EXPECT_EQ(plan.files.size(), 3U);

  // The whole folder: the listing puts A.TXT first, and a.txt is the one left out.
  const std::vector<FolderEntry> sorted{{"A.TXT", false, 1}, {"a.txt", false, 1}};
  const auto whole = plan_package_files(sorted, std::vector<RootMapping>{{"", "mods:/"}}, kGood, std::nullopt);
  EXPECT_EQ(lines_of(whole.issues),
            std::vector<std::string>{"error mapping/0 | \"A.TXT\" and \"a.txt\" both go to \"mods:/a.txt\". Change one of the targets."});
  EXPECT_EQ(targets_of(whole), std::vector<std::string>{"content/mods/A.TXT <- A.TXT"});

  // Twelve conflicts: ten issues and one summing up the other two.
  std::vector<FolderEntry> many;
  std::vector<RootMapping> mappings{{"", "mods:/"}};
  for (int i = 0; i < 12; ++i) {
    many.push_back({fmt::format("f{:02}", i), false, 1});
    mappings.push_back({fmt::format("f{:02}", i), "mods:/"});
  }
  const auto crowded = plan_package_files(many, mappings, kGood, std::nullopt);
  ASSERT_EQ(crowded.issues.size(), 11U) << ::testing::PrintToString(lines_of(crowded.issues));
  EXPECT_EQ(lines_of(crowded.issues).back(), "error mapping | 2 more files go to a target path that another mapping already uses.");
  EXPECT_EQ(crowded.files.size(), 12U);
}

TEST(StudioPackagePlan, ManifestFieldRules) {
  struct Case {
    std::string manifest;
    std::vector<std::string> issues;
  };
  const std::string name81(81, 'n');
  const std::vector<Case> cases{
      {R"({"id":"me/boats","name":"Boats","version":"1.0.0-beta.1","kind":"launcher","summary":"s"})", {}},
      {R"({"name":")" + std::string(80, 'n') + R"(","id":"me/boats","version":"1.0.0","kind":"bundle","summary":"s"})", {}},
      {R"({})",
       {"error /id | Required: the mod id as \"owner/slug\".", "error /name | Required: a display name.",
        "error /version | Required: a semantic version such as 1.0.0.", "error /kind | Required: the mod kind.",
        "warning /summary | Add a one-line summary; it's shown on cards."}},
      {R"({"id":" Me/x ","name":")" + name81 + R"(","version":"1.0","kind":null,"summary":"  "})",
       {"error /id | \"Me/x\" isn't a valid \"owner/slug\" id.", "error /name | At most 80 characters.",
        "error /version | \"1.0\" isn't a semantic version.", "error /kind | Use one of asset-pack, config, script, plugin, library, loader, bundle.",
        "warning /summary | Add a one-line summary; it's shown on cards."}},
      {R"({"id":"me/boats/../../x","name":"B","version":"1.0.0/../../x","kind":"Config","summary":"s"})",
       {"error /id | \"me/boats/../../x\" isn't a valid \"owner/slug\" id.", "error /version | \"1.0.0/../../x\" isn't a semantic version.",
        "error /kind | Use one of asset-pack, config, script, plugin, library, loader, bundle."}},
      {R"([1])", {"error  | The manifest must be a JSON object."}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(check_manifest_fields(manifest_of(c.manifest))), c.issues) << c.manifest;
}

TEST(StudioPackagePlan, LaunchMethodsNonObjectsAndTheValidatorsIssues) {
  const auto launcher = manifest_of(fmt::format(R"({{"id":"me/run-it","name":"Run it","version":"1.0.0","kind":"launcher","summary":"s",)"
                                                R"("install":[],"provides":["launcher:run-it"],)"
                                                R"("launch":{{"program":{{"fileNames":["Run.exe"]}},"args":["{{gameExe}}"]}},{}}})",
                                                kManifestRest));
  const std::vector<FolderEntry> listing{{"a.exe", false, 1}};
  const auto with_mappings = plan_package_files(listing, std::vector<RootMapping>{{"a.exe", "game:/"}}, launcher, std::nullopt);
  EXPECT_EQ(lines_of(with_mappings.issues),
            (std::vector<std::string>{"error mapping | A launch method has no files: remove the folder mappings. Everyone installs the "
                                      "launcher themselves and tells the app where it is."}));
  const auto bare = plan_package_files({}, {}, launcher, std::nullopt);
  EXPECT_TRUE(bare.issues.empty()) << ::testing::PrintToString(lines_of(bare.issues));
  EXPECT_TRUE(bare.files.empty());
  EXPECT_EQ(bare.manifest_text->find("install"), std::string::npos);

  const auto not_object = plan_package_files(listing, std::vector<RootMapping>{{"a.exe", "nowhere"}}, manifest_of("\"text\""), std::nullopt);
  EXPECT_FALSE(not_object.manifest_text);
  EXPECT_EQ(lines_of(not_object.issues),
            (std::vector<std::string>{"error mapping/0/to | \"nowhere\" isn't a target root. Use one of: game:/, mods:/, scripts:/, plugins:/, documents:/.",
                                      "error  | The manifest must be a JSON object."}));

  // A path the package rules refuse comes from the validator, with its code; no mapping: no
  // "install.empty".
  const auto bad_path = plan_package_files(listing, std::vector<RootMapping>{{"a.exe", "mods:/a//b"}}, kGood, std::nullopt);
  ASSERT_FALSE(bad_path.issues.empty());
  EXPECT_EQ(bad_path.issues.front().code, std::optional<std::string>("package.path.invalid"));
  const auto no_mapping = plan_package_files(listing, {}, kGood, std::nullopt);
  for (const auto& issue : no_mapping.issues) EXPECT_NE(issue.code, std::optional<std::string>("install.empty"));

  // Warnings come after every error.
  const auto mixed = plan_package_files({}, {}, manifest_of(R"({"id":"me/boats"})"), std::nullopt);
  ASSERT_FALSE(mixed.issues.empty());
  EXPECT_EQ(mixed.issues.back().severity, core_types::IssueSeverity::Warning);
  EXPECT_EQ(mixed.issues.back().path, "/summary");
}

TEST(StudioPackagePlan, HandleRule) {
  const std::vector<FolderEntry> listing{{"a", false, 1}};
  const std::vector<RootMapping> mappings{{"a", "mods:/"}};
  auto handle_issues = [&](std::string_view id) {
    auto manifest = kGood;
    manifest.as_object()->insert_or_assign("id", json::JsonValue(std::string(id)));
    std::vector<std::string> out;
    for (const auto& line : lines_of(plan_package_files(listing, mappings, manifest, std::string("me")).issues)) {
      if (line.find("handle") != std::string::npos) out.push_back(line);
    }
    return out;
  };
  EXPECT_EQ(handle_issues("you/mod"), std::vector<std::string>{"error /id | The id must start with your handle: \"me/\u2026\"."});
  EXPECT_TRUE(handle_issues("me/mod").empty());
  EXPECT_TRUE(handle_issues("You/mod").empty());
}

TEST(StudioPackagePlan, IssuesAsJson) {
  const std::vector<PackageIssue> issues{{core_types::IssueSeverity::Error, "/id", "bad \"id\"", std::nullopt},
                                         {core_types::IssueSeverity::Warning, "", "w", std::string("x.y")}};
  std::string out = "{\"issues\":";
  PackageIssue::serialize_list(issues, out);
  EXPECT_EQ(out, R"({"issues":[{"severity":"error","path":"/id","message":"bad \"id\""},)"
                 R"({"severity":"warning","path":"","message":"w","code":"x.y"}])");
  std::string none;
  PackageIssue::serialize_list({}, none);
  EXPECT_EQ(none, "[]");
}

}  // namespace
}  // namespace qv::backend
