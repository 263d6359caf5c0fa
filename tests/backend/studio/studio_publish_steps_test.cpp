// The local rules of publishing and editing a studio version: the combined upload status, the
// builds a publish adds, the draft files a reuse replaces, the builds rule of an edit, and the
// inspection of package files on disk.
#include "studio_test_support.hpp"

#include "qv/backend/studio/studio_publish_steps.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../support/stored_zip.hpp"
#include "qv/archive/hash.hpp"
#include "qv/backend/studio/studio_record_writers.hpp"
#include "qv/backend/studio/studio_upload_state.hpp"
#include "qv/backend/studio/studio_version_edits.hpp"
#include "qv/net/uploads/upload_manager.hpp"

namespace qv::backend {
namespace {

using testing::TempFolder;

net::UploadView upload_view(std::string id, std::string version, net::UploadRole role, std::string name,
                            net::UploadPhase phase, std::uint64_t sent, std::uint64_t total,
                            std::optional<std::string> error = std::nullopt) {
  return net::UploadView{net::UploadProgress{std::move(id), std::move(version), std::move(error), sent, total, phase},
                         std::move(name), role};
}

std::string status_text(const std::expected<UploadState, AppError>& state) {
  if (!state) return "error " + state.error().message;
  return upload_state_to_json(*state);
}

TEST(StudioUploadStatus, CombinesTheFilesOfOneVersion) {
  using P = net::UploadPhase;
  using R = net::UploadRole;
  const auto pkg = [](P phase, std::optional<std::string> error = std::nullopt) {
    return upload_view("up-p", "v1", R::Primary, "pack.qorv", phase, 10, 100, std::move(error));
  };
  const auto notes = [](P phase, std::optional<std::string> error = std::nullopt) {
    return upload_view("up-a", "v1", R::Optional, "notes.txt", phase, 1, 5, std::move(error));
  };
  const auto guide = [](P phase, std::optional<std::string> error = std::nullopt) {
    return upload_view("up-b", "v1", R::Optional, "guide.pdf", phase, 2, 7, std::move(error));
  };
  struct Case {
    std::string name;
    std::vector<net::UploadView> entries;
    std::string changed;  // the upload id the status is built for
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one upload answers its own record without files",
       {pkg(P::Uploading), upload_view("up-x", "v2", R::Optional, "x.txt", P::Failed, 0, 1, "other")},
       "up-p",
       R"({"uploadId":"up-p","versionId":"v1","sentBytes":10,"totalBytes":100,"state":"uploading","error":null})"},
      {"primary first, then by name, sums, a failed extra file's error named",
       {notes(P::Failed, "timeout"), pkg(P::Uploading), guide(P::Done)},
       "up-a",
       R"({"uploadId":"up-p","versionId":"v1","sentBytes":13,"totalBytes":112,"state":"failed","error":"notes.txt: timeout",)"
       R"("files":[{"uploadId":"up-p","role":"primary","filename":"pack.qorv","sentBytes":10,"totalBytes":100,"state":"uploading","error":null},)"
       R"({"uploadId":"up-b","role":"optional","filename":"guide.pdf","sentBytes":2,"totalBytes":7,"state":"done","error":null},)"
       R"({"uploadId":"up-a","role":"optional","filename":"notes.txt","sentBytes":1,"totalBytes":5,"state":"failed","error":"timeout"}]})"},
      {"a failed primary file gives its error unchanged",
       {pkg(P::Failed, "refused"), notes(P::Done)},
       "up-p",
       R"({"uploadId":"up-p","versionId":"v1","sentBytes":11,"totalBytes":105,"state":"failed","error":"refused",)"
       R"("files":[{"uploadId":"up-p","role":"primary","filename":"pack.qorv","sentBytes":10,"totalBytes":100,"state":"failed","error":"refused"},)"
       R"({"uploadId":"up-a","role":"optional","filename":"notes.txt","sentBytes":1,"totalBytes":5,"state":"done","error":null}]})"},
  };
  for (const auto& c : cases) {
    const auto changed = std::ranges::find_if(c.entries, [&](const net::UploadView& v) { return v.progress.upload_id == c.changed; });
    ASSERT_NE(changed, c.entries.end()) << c.name;
    EXPECT_EQ(status_text(build_upload_status(changed->progress, c.entries)), c.expected) << c.name;
  }

  // The combined state by precedence, then the primary's, then "processing" without one; only
  // the first failed file in the list counts for the error.
  struct StateCase {
    std::vector<net::UploadView> entries;
    UploadPhase state;
    std::optional<std::string> error;
  };
  const std::vector<StateCase> states = {
      {{pkg(P::Done), notes(P::Processing)}, UploadPhase::done, std::nullopt},
      {{pkg(P::Processing), notes(P::Done)}, UploadPhase::processing, std::nullopt},
      {{notes(P::Done), guide(P::Done)}, UploadPhase::processing, std::nullopt},
      {{pkg(P::Completing), notes(P::Paused), guide(P::Uploading)}, UploadPhase::paused, std::nullopt},
      {{pkg(P::Completing), notes(P::Uploading)}, UploadPhase::uploading, std::nullopt},
      {{pkg(P::Completing), notes(P::Done)}, UploadPhase::completing, std::nullopt},
      {{notes(P::Failed, "late"), guide(P::Failed)}, UploadPhase::failed, std::nullopt},
  };
  for (std::size_t i = 0; i < states.size(); ++i) {
    auto built = build_upload_status(states[i].entries.front().progress, states[i].entries);
    ASSERT_TRUE(built) << i;
    EXPECT_EQ(built->state, states[i].state) << i;
    EXPECT_EQ(built->error, states[i].error) << i;
  }
}

GameBuildList builds_of(std::string_view text) {
  auto parsed = parse_game_builds(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : GameBuildList{};
}

std::optional<manifest::GameBuilds> requirement_text(std::string_view text) {
  auto parsed = manifest::GameBuilds::from_raw(std::string(text));
  EXPECT_TRUE(parsed) << text;
  return parsed ? std::optional(*parsed) : std::nullopt;
}

TEST(StudioPublishBuilds, OnlyWhatTheManifestDoesNotDeclareIsAdded) {
  auto listed = manifest::GameBuilds::from_raw(std::vector<std::string>{"1.0.120"});
  ASSERT_TRUE(listed);
  struct Case {
    std::string typed;
    std::optional<manifest::GameBuilds> requirement;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"1.0.120.0, >=1.0.121", requirement_text(">=1.0.120"), {">=1.0.121"}},
      {">=1.0.120   <1.1", requirement_text(">=1.0.120 <1.1"), {}},
      {"1.0.120.0, 1.0.120.5, 1.0.121", *listed, {"1.0.121"}},
      {"1.0.120.0, >=1.0.121", std::nullopt, {"1.0.120.0", ">=1.0.121"}},
  };
  for (const auto& c : cases) EXPECT_EQ(select_version_builds(builds_of(c.typed), c.requirement), c.expected) << c.typed;
}

DraftFile draft_file(std::string id, std::string role, std::string name, std::string state) {
  DraftFile f;
  f.id = std::move(id);
  f.role = std::move(role);
  f.filename = std::move(name);
  f.state = std::move(state);
  return f;
}

TEST(StudioPublishDraftReuse, ReplacedAndUnfinishedFilesGoAndTheLimitCountsTheRest) {
  const std::vector<DraftFile> draft = {
      draft_file("f0", "primary", "pack.qorv", "uploaded"), draft_file("f1", "optional", "readme.txt", "uploaded"),
      draft_file("f2", "optional", "old.png", "uploading"), draft_file("f3", "optional", "guide.pdf", "uploaded"),
      draft_file("f4", "optional", "my_notes_final_.txt", "uploaded")};
  auto doomed = check_extra_file_limit(draft, {"README.TXT", "my notes (final).txt"});
  ASSERT_TRUE(doomed) << doomed.error().message;
  EXPECT_EQ(*doomed, (std::vector<std::string>{"f1", "f2", "f4"}));

  // Names compare by their last 120 bytes.
  const std::string long_tail(120, 'n');
  EXPECT_EQ(extra_file_name_key("x" + long_tail + "  TAIL"), (long_tail + "_tail").substr(5));
  EXPECT_EQ(extra_file_name_key("my notes (final).txt"), "my_notes_final_.txt");

  const std::vector<DraftFile> full = {draft_file("a", "optional", "a.txt", "uploaded"), draft_file("b", "optional", "b.txt", "uploaded"),
                                       draft_file("c", "optional", "c.txt", "uploaded"), draft_file("d", "optional", "d.txt", "uploaded")};
  auto refused = check_extra_file_limit(full, {"e.txt", "f.txt"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "The draft of this version already has 4 extra files (a.txt, b.txt, c.txt, d.txt), and a version can have at "
            "most 5. Remove some under Versions first, or attach fewer.");
}

TEST(StudioVersionBuildsRule, BuildsCanOnlyBeAdded) {
  const auto entries = [](std::vector<std::string> texts) {
    std::vector<BuildEntry> out;
    for (auto& t : texts) out.push_back(BuildEntry{std::move(t)});
    return out;
  };
  struct Case {
    std::string typed;
    std::vector<std::string> current;
    std::string expected;  // the builds to add joined by "|", or the error
  };
  const std::vector<Case> cases = {
      {"1.0.120, 1.0.121, 1.0.122", {"1.0.120", "1.0.121"}, "1.0.122"},
      {"1.0.120", {"1.0.120.0"}, ""},
      {"", {"1.0.120", ">=1.0", "1.0.121"},
       "Builds can only be added to a version, not removed: 1.0.120, 1.0.121 stays listed. Yank the version if it doesn't work."},
      {">=1.0.120", {"1.0.119", ">=1.0.120"}, ">=1.0.120"},
      {"1.0.121", {"not a build", "~1.0"}, "1.0.121"},
  };
  for (const auto& c : cases) {
    auto added = check_version_builds_change(builds_of(c.typed), entries(c.current));
    std::string got;
    if (added) {
      for (const auto& b : *added) got += (got.empty() ? "" : "|") + b;
    } else {
      got = added.error().message;
    }
    EXPECT_EQ(got, c.expected) << c.typed;
  }
}

std::string valid_manifest(std::string_view version, std::string_view builds) {
  return fmt::format(R"({{"schemaVersion":3,"id":"me/boats","name":"Boats","version":"{}","kind":"asset-pack","summary":"s",)"
                     R"("install":[{{"from":"content/","to":"mods:/"}}],)"
                     R"("authors":[{{"name":"me"}}],"license":"MIT","categories":["tools"],"game":{{"id":"gta6","builds":{}}}}})",
                     version, builds);
}

TEST(StudioPublishInspection, HashesEveryFileAndReadsOnlyACleanManifest) {
  TempFolder dir;
  dir.write("plain.qorv", "not an archive at all");
  auto plain = inspect_upload_package(dir / "plain.qorv");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_FALSE(plain->version);
  EXPECT_FALSE(plain->builds);
  auto expected = archive::hash_file_with_progress(dir / "plain.qorv", [](std::uint64_t) {});
  ASSERT_TRUE(expected);
  EXPECT_EQ(core_types::digest_hex(plain->hashes.sha256), expected->sha256);
  EXPECT_EQ(core_types::digest_hex(plain->hashes.blake3), expected->blake3);
  EXPECT_EQ(plain->hashes.size_bytes, 21u);

  qv::testing::write_stored_zip(dir / "good.zip", {{"quorvel.json", valid_manifest("1.2.0", R"(">=1.0.120")")}});
  auto good = inspect_upload_package(dir / "good.zip");
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->version, "1.2.0");
  ASSERT_TRUE(good->builds && good->builds->range());
  EXPECT_EQ(good->builds->to_string(), ">=1.0.120");

  // A manifest with an error is no usable manifest.
  qv::testing::write_stored_zip(dir / "bad.zip", {{"quorvel.json", R"({"id":"me/boats","version":"1.2.0"})"}});
  auto bad = inspect_upload_package(dir / "bad.zip");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->version);

  auto missing = inspect_upload_package(dir / "gone.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::ArchiveInvalid);
}

TEST(StudioPublishInspection, ExtraFilesAreCountedFirstThenCheckedInOrder) {
  TempFolder dir;
  dir.write("a/Notes.txt", "one");
  dir.write("b/notes.TXT", "two");
  dir.write("c/guide.pdf", "three");
  dir.mkdir("folder.txt");
  const std::string a = (dir / "a/Notes.txt").string();
  const std::string b = (dir / "b/notes.TXT").string();
  const std::string c = (dir / "c/guide.pdf").string();
  struct Case {
    std::vector<std::string> paths;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Six paths fail on their number before any of them is looked at (these don't exist).
      {{"/x/1.txt", "/x/2.txt", "/x/3.txt", "/x/4.txt", "/x/5.txt", "/x/6.txt"}, "A version can have at most 5 extra files."},
      {{a, b}, "Two extra files are named notes.TXT. Rename one of them."},
      {{c, (dir / "folder.txt").string(), "/x/1.txt"}, "File not found: " + (dir / "folder.txt").string()},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_extra_files(c.paths);
    ASSERT_FALSE(prepared) << c.expected;
    EXPECT_EQ(prepared.error().message, c.expected);
  }
  auto prepared = prepare_extra_files({c, a});
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_EQ(prepared->size(), 2u);
  EXPECT_EQ((*prepared)[0].path, c);
  EXPECT_EQ((*prepared)[1].hashes.size_bytes, 3u);

  // The package comes first: a package that can't be hashed is reported over bad extra files.
  auto both = package_check_step(dir / "none.qorv", {a, b});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().code, ErrorCode::ArchiveInvalid);
}

TEST(StudioPackageInspection, ManifestFindingsAreIssuesAndFilesAreCounted) {
  TempFolder dir;
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string issues;  // "severity path message [code]" joined by "|"
    std::optional<std::string> version;
    std::uint32_t files_count;
  };
  const std::string too_big(1'048'577, ' ');
  const std::string just_fits = std::string(1'048'576 - 2, ' ') + "{}";
  const std::vector<Case> cases = {
      {"no manifest",
       {{"content/mods/a.txt", "a"}, {"content/mods/sub/quorvel.json", "{}"}, {"QUORVEL.JSON", "{}"}},
       "error quorvel.json The package has no readable manifest: `quorvel.json` not found at the archive root",
       std::nullopt,
       2},
      {"manifest over the limit",
       {{"quorvel.json", too_big}},
       "error quorvel.json The package has no readable manifest: `quorvel.json` is larger than 1048576 bytes",
       std::nullopt,
       0},
      {"not JSON", {{"quorvel.json", "{nope"}, {"content/mods/a.txt", "a"}}, "json.syntax", std::nullopt, 1},
      {"a clean manifest", {{"quorvel.json", valid_manifest("2.0.1", R"(["1.0.120"])")}, {"content/a.txt", "a"}}, "", "2.0.1", 1},
  };
  for (const auto& c : cases) {
    const auto path = dir / (c.name + ".zip");
    qv::testing::write_stored_zip(path, c.files);
    auto inspected = inspect_package_file(path);
    ASSERT_TRUE(inspected) << c.name << ": " << inspected.error().message;
    std::string issues;
    for (const auto& issue : inspected->issues) {
      if (issue.code == "json.syntax") {
        issues += "json.syntax";
        EXPECT_EQ(issue.path, "");
        EXPECT_TRUE(issue.message.starts_with("quorvel.json is not valid JSON: ")) << issue.message;
        continue;
      }
      if (issue.severity == core_types::IssueSeverity::Warning) continue;
      issues += (issues.empty() ? "" : "|") + std::string("error ") + issue.path + " " + issue.message;
    }
    EXPECT_EQ(issues, c.issues) << c.name;
    EXPECT_EQ(inspected->version, c.version) << c.name;
    EXPECT_EQ(inspected->files_count, c.files_count) << c.name;
    auto sha = archive::hash_file(path);
    ASSERT_TRUE(sha);
    EXPECT_EQ(inspected->sha256, *sha);
    EXPECT_EQ(inspected->size_bytes, std::filesystem::file_size(path));
    EXPECT_EQ(inspected->path, path.string());
  }
  // A manifest of exactly 1 MiB is read.
  qv::testing::write_stored_zip(dir / "fits.zip", {{"quorvel.json", just_fits}});
  auto fits = inspect_package_file(dir / "fits.zip");
  ASSERT_TRUE(fits);
  ASSERT_FALSE(fits->issues.empty());
  EXPECT_NE(fits->issues.front().path, "quorvel.json");

  dir.mkdir("folder.zip");
  dir.write("broken.zip", "PK not really");
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"missing.zip", "NOT_FOUND Package not found: " + (dir / "missing.zip").string()},
      {"folder.zip", "VALIDATION Pick a .qorv or .zip file."},
  };
  for (const auto& [name, expected] : refusals) {
    auto refused = inspect_package_file(dir / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(std::string(core_types::error_code_text(refused.error().code)) + " " + refused.error().message, expected);
  }
  auto broken = inspect_package_file(dir / "broken.zip");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ErrorCode::ArchiveInvalid);
}

}  // namespace
}  // namespace qv::backend
