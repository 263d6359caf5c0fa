// The studio's packaging in the demo over real folders and packages in temporary folders: the
// package summary and draft files, the folder scan, the check, the build into the demo's own build
// folder (never through a link out of the creator's folder) and the test install as a demo job.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../backend/studio/studio_test_support.hpp"
#include "demo_event_log.hpp"
#include "demo_operations_fixture.hpp"
#include "demo_state_snapshot.hpp"
#include "demo_temp_folder.hpp"
#include "qv/backend/backend_records.hpp"
#include "qv/demo/demo_package_summary.hpp"
#include "qv/demo/demo_studio_seed.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using backend::testing::kManifestRest;
using backend::testing::manifest_of;
using backend::testing::reopen_and_validate;
using testing::DemoTempFolder;
using testing::write_demo_file;
using testing::write_demo_zip;

std::vector<std::string> names_below(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    out.push_back(std::filesystem::relative(e.path(), folder).string());
  }
  std::ranges::sort(out);
  return out;
}

std::string details_text(const AppError& error) { return json::to_compact(error.details.value_or(json::JsonValue())); }

// ---- The package summary and the draft files ----

TEST(DemoPackageSummary, RefusesWhatIsNotAManifestButNeverTheId) {
  auto not_json = demo_package_summary("", "Fallback");
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().code, ErrorCode::ArchiveInvalid);
  EXPECT_TRUE(not_json.error().message.starts_with("quorvel.json isn't valid JSON: ")) << not_json.error().message;
  EXPECT_GT(not_json.error().message.size(), std::string_view("quorvel.json isn't valid JSON: ").size());
  EXPECT_FALSE(not_json.error().details);

  struct Refusal {
    std::string manifest;
    std::string message;
    std::string details;
  };
  const std::vector<Refusal> refusals{
      {"[1, 2]", "quorvel.json : The manifest must be a JSON object.",
       R"([{"message":"The manifest must be a JSON object.","path":"","severity":"error"}])"},
      // The id comes first in the checks but is never the reason: the name is.
      {"{}", "quorvel.json /name: Required: a display name.",
       R"([{"message":"Required: a display name.","path":"/name","severity":"error"},)"
       R"({"message":"Required: a semantic version such as 1.0.0.","path":"/version","severity":"error"},)"
       R"({"message":"Required: the mod kind.","path":"/kind","severity":"error"}])"},
      {R"({"name":"N","version":"one","kind":"script"})", "quorvel.json /version: \"one\" isn't a semantic version.",
       R"([{"message":"\"one\" isn't a semantic version.","path":"/version","severity":"error"}])"},
  };
  for (const auto& r : refusals) {
    auto refused = demo_package_summary(r.manifest, "Fallback");
    ASSERT_FALSE(refused) << r.manifest;
    EXPECT_EQ(refused.error().code, ErrorCode::ArchiveInvalid) << r.manifest;
    EXPECT_EQ(refused.error().message, r.message);
    EXPECT_EQ(details_text(refused.error()), r.details);
  }

  struct Accepted {
    std::string manifest;
    DemoPackageSummary summary;
  };
  const std::vector<Accepted> accepted{
      // No summary (a warning only); the texts as written.
      {R"({"id":"owner/my-mod","name":" Spaced ","version":"2.0.0-beta.1","kind":"script"})",
       {" Spaced ", "2.0.0-beta.1", "owner/my-mod", backend::ModKind::Script}},
      {R"({"name":"N","version":"1.0.0","kind":"launcher"})", {"N", "1.0.0", std::nullopt, backend::ModKind::Launcher}},
      {R"({"id":"Owner/Slug","name":"N","version":"1.0.0","kind":"config"})", {"N", "1.0.0", std::nullopt, backend::ModKind::Config}},
      {R"({"id":"a/slug","name":"N","version":"1.0.0","kind":"bundle"})", {"N", "1.0.0", std::nullopt, backend::ModKind::Bundle}},
      {R"({"id":"noslash","name":"N","version":"1.0.0","kind":"plugin"})", {"N", "1.0.0", std::nullopt, backend::ModKind::Plugin}},
      {R"({"id":7,"name":"N","version":"1.0.0","kind":"library","summary":"s"})", {"N", "1.0.0", std::nullopt, backend::ModKind::Library}},
  };
  for (const auto& a : accepted) {
    auto summary = demo_package_summary(a.manifest, "Fallback");
    ASSERT_TRUE(summary) << a.manifest << ": " << summary.error().message;
    EXPECT_EQ(*summary, a.summary) << a.manifest;
  }
}

TEST(DemoDraftFile, IdsFollowTheKeyAndOnlyPublishedIsClean) {
  EXPECT_EQ(demo_draft_file("", "primary", "a.qorv", 1, "published").id, "fil_9ce484222325");
  EXPECT_EQ(demo_draft_file("abc", "primary", "a.qorv", 1, "published").id, "fil_a2190541574b");
  const auto file = demo_draft_file("upl_1#notes.txt", "optional", "notes.txt", 42, "uploading");
  EXPECT_EQ(file.id, demo_draft_file("upl_1#notes.txt", "primary", "other", 7, "published").id);
  EXPECT_EQ(file.id.size(), 16U);
  EXPECT_EQ(file.role, "optional");
  EXPECT_EQ(file.filename, "notes.txt");
  EXPECT_EQ(file.size_bytes, 42U);
  EXPECT_EQ(file.state, "uploading");
  for (const char* state : {"Published", "publish", "published ", "uploaded", ""}) {
    EXPECT_EQ(demo_draft_file("k", "primary", "a", 1, state).scan_status, "pending") << state;
  }
  EXPECT_EQ(demo_draft_file("k", "primary", "a", 1, "published").scan_status, "clean");
}

// ---- The operations ----

struct StudioPackageFolders {
  DemoTempFolder data;     // the demo's data folder
  DemoTempFolder creator;  // the creator's source folder
  DemoTempFolder outside;  // beside it, never to be read
};

struct DemoStudioPackageTest : StudioPackageFolders, testing::DemoOperationsTest {
  DemoStudioPackageTest() : DemoOperationsTest(DemoAuthMode::signed_in, data.path()) {
    write_demo_file(creator / "tex/a.dds", "texture bytes");
    write_demo_file(creator / "tex/sub/b.dds", std::string(5000, 'b'));
    write_demo_file(creator / "readme.txt", "read me");
    write_demo_file(outside / "secret.txt", "secret");
    write_demo_file(outside / "dir/secret.dds", "secret");
    // Links out of the creator's folder, which neither the scan nor the build may follow.
    std::filesystem::create_symlink(outside / "secret.txt", creator / "tex/linked.dds");
    std::filesystem::create_symlink(outside / "dir", creator / "tex/linked-dir");
  }

  std::filesystem::path builds() const { return data / "studio" / "builds"; }

  static json::JsonValue manifest(std::string_view id, std::string_view kind = "asset-pack") {
    return manifest_of(fmt::format(R"({{"id":"{}","name":"My Mod","version":"1.2.0","kind":"{}","summary":"s",{}}})", id, kind,
                                   kManifestRest));
  }
  static json::JsonValue launcher(std::string_view kind) {
    return manifest_of(fmt::format(R"({{"id":"qorvstudio/run-it","name":"Run it","version":"0.1.0","kind":"{}","summary":"s",)"
                                   R"("provides":["launcher:run-it"],)"
                                   R"("launch":{{"program":{{"fileNames":["Run.exe"]}},"args":["{{gameExe}}"]}},{}}})",
                                   kind, kManifestRest));
  }
  const std::vector<archive::RootMapping> mapping{{"tex", "mods:/textures/"}, {"readme.txt", "documents:/"}};

  std::expected<backend::PackageBuild, AppError> build(const std::string& folder, const json::JsonValue& m,
                                                       std::vector<archive::RootMapping> mappings) {
    return run(demo.studio_build_package(folder, std::move(mappings), m));
  }
  std::expected<backend::PackageBuild, AppError> build_my_mod() {
    return build(creator.path().string(), manifest("qorvstudio/my-mod"), mapping);
  }

  // The job's library record once it has finished.
  DemoMod installed_by(const std::string& job_id, const std::string& ref) {
    auto finished = log->wait_finished(job_id);
    EXPECT_TRUE(finished && finished->ok);
    return library_mod(ref);
  }
};

TEST_F(DemoStudioPackageTest, TheScanListsTheFolderWithoutItsLinks) {
  auto listing = run(demo.studio_folder_scan(" \t" + creator.path().string() + " \n"));
  ASSERT_TRUE(listing) << listing.error().message;
  std::vector<std::string> paths;
  for (const auto& entry : *listing) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"readme.txt", "tex", "tex/a.dds", "tex/sub", "tex/sub/b.dds"}));
  const auto& b = listing->back();
  EXPECT_FALSE(b.is_dir);
  EXPECT_EQ(b.size, 5000U);

  auto missing = run(demo.studio_folder_scan((creator / "missing").string()));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
  EXPECT_EQ(missing.error().message, "Folder not found: " + (creator / "missing").string());

  // Offline the scan still runs: it needs no connection.
  go_offline();
  EXPECT_TRUE(run(demo.studio_folder_scan(creator.path().string())));
}

TEST_F(DemoStudioPackageTest, TheCheckAnswersThePlansIssues) {
  auto fine = run(demo.studio_validate(creator.path().string(), mapping, manifest("qorvstudio/my-mod")));
  ASSERT_TRUE(fine) << fine.error().message;
  EXPECT_TRUE(fine->empty()) << ::testing::PrintToString(fine->size());
  // The folder is read as given: a trailing blank names another folder.
  const std::string blank = creator.path().string() + " ";
  auto other = run(demo.studio_validate(blank, mapping, manifest("qorvstudio/my-mod")));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, ErrorCode::NotFound);
  EXPECT_EQ(other.error().message, "Folder not found: " + blank);

  // The manifest as the new-version form sends it: the project's licence and categories, the
  // creator as author and a range of game builds from the active install's build.
  auto page = manifest_of(R"({"id":"qorvstudio/my-mod","name":"My Mod","version":"1.2.0","kind":"asset-pack",)"
                          R"("summary":"Lights.","authors":[{"name":"Qorv Studio"}],"license":"CC-BY-NC-4.0",)"
                          R"("categories":["visuals"],"game":{"id":"gta6","builds":">=1.0.120.0"}})");
  auto from_page = run(demo.studio_validate(creator.path().string(), mapping, page));
  ASSERT_TRUE(from_page) << from_page.error().message;
  for (const auto& issue : *from_page) EXPECT_NE(issue.severity, core_types::IssueSeverity::Error) << issue.path << ": " << issue.message;

  // The demo account's handle is the owner every id must start with.
  auto foreign = run(demo.studio_validate(creator.path().string(), mapping, manifest("someone/my-mod")));
  ASSERT_TRUE(foreign) << foreign.error().message;
  ASSERT_EQ(foreign->size(), 1U);
  EXPECT_EQ(foreign->front().path, "/id");
  EXPECT_EQ(foreign->front().message, "The id must start with your handle: \"qorvstudio/\u2026\".");

  // Only a launch method spelt exactly so skips the folder.
  const std::string missing = (creator / "missing").string();
  auto launch = run(demo.studio_validate(missing, {}, launcher("launcher")));
  ASSERT_TRUE(launch) << launch.error().message;
  EXPECT_TRUE(launch->empty());
  auto capital = run(demo.studio_validate(missing, {}, launcher("Launcher")));
  ASSERT_FALSE(capital);
  EXPECT_EQ(capital.error().message, "Folder not found: " + missing);
}

TEST_F(DemoStudioPackageTest, TheBuildWritesAPackageIntoTheDemoBuildFolderOnly) {
  const auto before = names_below(creator.path());
  auto built = run(demo.studio_build_package("  " + creator.path().string() + "\t", mapping, manifest("qorvstudio/my-mod")));
  ASSERT_TRUE(built) << built.error().message << details_text(built.error());
  EXPECT_EQ(built->path, (builds() / "my-mod-1.2.0.qorv").string());
  EXPECT_EQ(built->files_count, 4U);
  EXPECT_EQ(built->version, std::optional<std::string>("1.2.0"));
  EXPECT_EQ(built->size_bytes, std::filesystem::file_size(built->path));
  // The links in the creator's folder were neither followed nor packed.
  EXPECT_EQ(reopen_and_validate(built->path),
            (std::vector<std::string>{"content/documents/readme.txt", "content/mods/textures/a.dds",
                                      "content/mods/textures/sub/b.dds", "quorvel.json"}));
  EXPECT_EQ(names_below(builds()), std::vector<std::string>{"my-mod-1.2.0.qorv"});
  EXPECT_EQ(names_below(creator.path()), before);

  // A launch method builds from no folder at all; spelt otherwise, the empty folder is listed.
  auto launch = build("", launcher("launcher"), {});
  ASSERT_TRUE(launch) << launch.error().message << details_text(launch.error());
  EXPECT_EQ(reopen_and_validate(launch->path), std::vector<std::string>{"quorvel.json"});
  auto capital = build("", launcher("Launcher"), {});
  ASSERT_FALSE(capital);
  EXPECT_EQ(capital.error().code, ErrorCode::NotFound);
  EXPECT_EQ(capital.error().message, "Folder not found: ");

  // Offline the build still runs.
  go_offline();
  EXPECT_TRUE(build_my_mod());
  EXPECT_EQ(names_below(builds()), (std::vector<std::string>{"my-mod-1.2.0.qorv", "run-it-0.1.0.qorv"}));
}

TEST_F(DemoStudioPackageTest, RefusedPackagingChangesNothing) {
  const std::string folder_path = (creator / "tex").string();
  ASSERT_TRUE(write_demo_zip(creator / "broken.qorv", {{"quorvel.json", "[]"}, {"content/mods/a.dds", "a"}}));
  ASSERT_TRUE(write_demo_zip(creator / "bare.qorv", {{"content/mods/a.dds", "a"}}));
  struct Case {
    std::string name;
    std::function<std::optional<AppError>()> call;
    ErrorCode code;
    std::string message;
  };
  auto error_of = [](auto result) -> std::optional<AppError> {
    if (result) return std::nullopt;
    return result.error();
  };
  const std::vector<Case> cases{
      {"foreign id", [&] { return error_of(build(creator.path().string(), manifest("someone/my-mod"), mapping)); },
       ErrorCode::Validation, "Fix the errors before building the package."},
      {"missing folder", [&] { return error_of(build((creator / "missing").string(), manifest("qorvstudio/my-mod"), mapping)); },
       ErrorCode::NotFound, "Folder not found: " + (creator / "missing").string()},
      {"folder as package", [&] { return error_of(run(demo.studio_test_install(" " + folder_path + "  "))); },
       ErrorCode::NotFound, "Package not found: " + folder_path},
      {"missing package", [&] { return error_of(run(demo.studio_test_install((creator / "none.qorv").string()))); },
       ErrorCode::NotFound, "Package not found: " + (creator / "none.qorv").string()},
      {"no manifest", [&] { return error_of(run(demo.studio_test_install((creator / "bare.qorv").string()))); },
       ErrorCode::ArchiveInvalid, "`quorvel.json` not found at the archive root"},
      {"manifest no object", [&] { return error_of(run(demo.studio_test_install((creator / "broken.qorv").string()))); },
       ErrorCode::ArchiveInvalid, "quorvel.json : The manifest must be a JSON object."},
  };
  const auto before = testing::snapshot_demo_state(demo);
  for (const auto& c : cases) {
    auto error = c.call();
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code, c.code) << c.name;
    EXPECT_EQ(error->message, c.message) << c.name;
    EXPECT_EQ(testing::snapshot_demo_state(demo), before) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(data / "studio"));
  EXPECT_EQ(log->count<backend::JobProgress>(), 0U);

  // Signed out or needing a profile: the disk is not touched.
  ASSERT_TRUE(write_demo_zip(creator / "fine.qorv", {{"quorvel.json", R"({"name":"Fine","version":"1.0.0","kind":"config"})"}}));
  for (backend::AuthState state : {backend::AuthState{backend::AuthSignedOut{}},
                                   backend::AuthState{backend::AuthNeedsProfile{demo_auth_user(true)}}}) {
    sign(state);
    const auto signed_out = testing::snapshot_demo_state(demo);
    for (auto error : {error_of(run(demo.studio_folder_scan(creator.path().string()))),
                       error_of(run(demo.studio_validate(creator.path().string(), mapping, manifest("qorvstudio/my-mod")))),
                       error_of(build_my_mod()),
                       error_of(run(demo.studio_test_install((creator / "fine.qorv").string())))}) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, ErrorCode::NotSignedIn);
      EXPECT_EQ(error->message, "Sign in to Quorvel to do this.");
    }
    EXPECT_EQ(testing::snapshot_demo_state(demo), signed_out);
  }
  EXPECT_FALSE(std::filesystem::exists(data / "studio"));
}

TEST_F(DemoStudioPackageTest, ABuiltPackageTestInstallsAsALocalMod) {
  auto built = build_my_mod();
  ASSERT_TRUE(built) << built.error().message << details_text(built.error());
  auto job = run(demo.studio_test_install(" " + built->path + " "));
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_TRUE(job->job_id.starts_with("job_"));
  const DemoMod mod = installed_by(job->job_id, "local/my-mod");
  EXPECT_EQ(mod.mod.name, "My Mod (Local build)");
  EXPECT_EQ(mod.mod.version, "1.2.0");
  EXPECT_EQ(mod.mod.kind, backend::ModKind::AssetPack);
  EXPECT_EQ(mod.mod.source, backend::ModSource::Local);
  EXPECT_EQ(mod.mod.size_bytes, built->size_bytes);
  EXPECT_EQ(mod.filesCount, 4U);
  std::vector<std::string> steps;
  for (const auto& progress : log->progress_of(job->job_id)) {
    if (steps.empty() || steps.back() != progress.message) steps.push_back(progress.message);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"Verifying My Mod (Local build)", "Extracting 4 files",
                                             "Registering My Mod (Local build)"}));
  const auto changed = log->all<testing::LibraryChanged>();
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back().refs, std::vector<std::string>{"local/my-mod"});

  // The same package again replaces the local mod rather than adding a second one.
  auto again = run(demo.studio_test_install(built->path));
  ASSERT_TRUE(again) << again.error().message;
  installed_by(again->job_id, "local/my-mod");
  {
    auto locked = demo.lock_state();
    EXPECT_EQ(std::ranges::count(locked->library, std::string("local/my-mod"), [](const DemoMod& m) { return m.mod.ref; }), 1);
  }

  // Without a valid id the name gives the slug; offline the test install runs.
  go_offline();
  ASSERT_TRUE(write_demo_zip(creator / "my-cool-mod-1.0.0.qorv",
                             {{"quorvel.json", R"({"id":"Nobody/x","name":"Cool Mod","version":"1.0.0","kind":"script"})"}}));
  auto cool = run(demo.studio_test_install((creator / "my-cool-mod-1.0.0.qorv").string()));
  ASSERT_TRUE(cool) << cool.error().message;
  const DemoMod local = installed_by(cool->job_id, "local/cool-mod");
  EXPECT_EQ(local.mod.name, "Cool Mod (Local build)");
  EXPECT_EQ(local.mod.kind, backend::ModKind::Script);
  EXPECT_EQ(local.filesCount, 1U);
}

}  // namespace
}  // namespace qv::demo
