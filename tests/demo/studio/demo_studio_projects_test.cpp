// The demo creator's studio projects: the list and its order, one project in full, new drafts with
// their field checks, patches of details and listing state, deletion and transfer to another
// handle.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <fmt/format.h>

#include "demo_studio_operations_fixture.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using backend::ListingStatus;
using backend::PublicationStatus;
using backend::StudioProjectPatch;
using backend::VersionState;

using DemoStudioProjectsTest = testing::DemoStudioProjectFixture;

const std::string kBadSlug = "The URL name uses lowercase letters, digits and dashes (2 to 63 characters).";

backend::StudioVersion version_in(std::string id, VersionState status) {
  backend::StudioVersion version;
  version.id = std::move(id);
  version.status = status;
  return version;
}

std::vector<std::string> listed_ids(const std::vector<backend::StudioProjectListItem>& projects) {
  std::vector<std::string> out;
  for (const auto& project : projects) out.push_back(project.id);
  return out;
}

TEST(DemoStudioTitles, WordsBetweenDashesWithTheirFirstCharacterUpperCased) {
  const std::pair<std::string, std::string> cases[] = {
      {"neon-nights", "Neon Nights"},
      {"-a--b-", "A B"},
      {"", ""},
      {"---", ""},
      {"9lives-x", "9lives X"},
      {"\xc3\x9f" "ig-\xc3\xa9t\xc3\xa9", "SSig \xc3\x89t\xc3\xa9"},  // ßig-été: ß maps to two letters
      {"mixedCase-word", "MixedCase Word"},
  };
  for (const auto& [slug, title] : cases) EXPECT_EQ(title_from_slug(slug), title) << slug;
}

TEST_F(DemoStudioProjectsTest, SlugsAreTrimmedAndMustBeLowerCaseSlugs) {
  const std::string longest(63, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"  spaced-out \t", true}, {"Capital", false}, {"-leading", false}, {"a--b-", true}, {longest, true},
      {longest + "a", false},    {"a", false},       {"with space", false}, {"under_score", false},
  };
  for (const auto& [slug, accepted] : cases) {
    auto created = run(demo.studio_project_create(testing::studio_draft(slug)));
    if (accepted) {
      ASSERT_TRUE(created) << slug << ": " << created.error().message;
      EXPECT_EQ(created->ref, fmt::format("qorvstudio/{}", platform::trim(slug)));
    } else {
      ASSERT_FALSE(created) << slug;
      EXPECT_EQ(created.error().code, ErrorCode::Validation);
      EXPECT_EQ(created.error().message, kBadSlug) << slug;
    }
  }
}

TEST_F(DemoStudioProjectsTest, DraftFieldsAreCheckedInOrder) {
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "\xc3\xa9";  // 60 characters, 120 bytes
  struct Case {
    std::function<void(backend::StudioProjectDraft&)> change;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases{
      {[&](auto& d) { d.name = "  " + sixty + "  "; }, ""},
      {[&](auto& d) { d.name = sixty + "e"; }, "Project name can be at most 60 characters."},
      {[](auto& d) { d.name = " \t "; }, "Project name can't be empty."},
      {[](auto& d) { d.summary = std::string(141, 's'); }, "The summary is 1 to 140 characters."},
      {[](auto& d) { d.categories = {}; }, "Pick 1 to 3 categories."},
      {[](auto& d) { d.tags = {" night"}; }, "Use at most 10 tags (lowercase letters, digits and dashes, up to 24 characters)."},
      {[](auto& d) { d.license = "MIT/X11"; }, "Pick a license (an SPDX id such as CC-BY-4.0)."},
      // The slug is reported before a bad name; the name before a bad summary.
      {[](auto& d) { d.slug = "Bad"; d.name = ""; }, kBadSlug},
      {[](auto& d) { d.name = ""; d.summary = ""; }, "Project name can't be empty."},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto draft = testing::studio_draft(fmt::format("draft-{}", n++));
    c.change(draft);
    auto created = run(demo.studio_project_create(draft));
    if (c.message.empty()) {
      ASSERT_TRUE(created) << created.error().message;
      EXPECT_EQ(created->name, sixty);
      continue;
    }
    ASSERT_FALSE(created) << c.message;
    EXPECT_EQ(created.error().code, ErrorCode::Validation);
    EXPECT_EQ(created.error().message, c.message);
  }
}

TEST_F(DemoStudioProjectsTest, ANewProjectIsADraftAppendedLastAndListedFirst) {
  auto draft = testing::studio_draft("night-market");
  draft.name = "  Night Market  ";
  draft.summary = " Street stalls after dark. ";
  draft.license = " MIT ";
  draft.nsfw = true;
  const std::size_t before = demo.lock_state()->projects.size();
  auto created = run(demo.studio_project_create(draft));
  ASSERT_TRUE(created) << created.error().message;

  EXPECT_EQ(created->id, "prj_" + hash12("qorvstudio/night-market"));
  EXPECT_EQ(created->id.size(), 16u);
  EXPECT_EQ(created->name, "Night Market");
  EXPECT_EQ(created->summary, "Street stalls after dark.");
  EXPECT_EQ(created->license, "MIT");
  EXPECT_EQ(created->status, PublicationStatus::draft);
  EXPECT_EQ(created->kind, backend::ModKind::Script);
  EXPECT_EQ(created->categories, std::vector<std::string>{"world"});
  EXPECT_TRUE(created->nsfw);
  EXPECT_EQ(created->description_md, "## Night Market\n");
  EXPECT_EQ(created->thumbnail_url, std::nullopt);
  EXPECT_EQ(created->latest_version, std::nullopt);
  EXPECT_EQ(created->license_text, std::nullopt);
  EXPECT_EQ(created->links.homepage, std::nullopt);
  EXPECT_TRUE(created->versions.empty() && created->media.empty());
  EXPECT_EQ(created->created_at, created->updated_at);
  EXPECT_EQ(created->updated_at.size(), 20u);  // 2026-01-02T03:04:05Z

  {
    auto locked = demo.lock_state();
    ASSERT_EQ(locked->projects.size(), before + 1);
    EXPECT_EQ(locked->projects.back().id, created->id);
    EXPECT_FALSE(locked->project_members.contains(created->id));
  }
  auto listed = run(demo.studio_projects_list());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), before + 1);
  EXPECT_EQ(listed->front().id, created->id);
  EXPECT_EQ(listed->front().name, "Night Market");

  auto got = run(demo.studio_project_get(created->id));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ref, "qorvstudio/night-market");
  EXPECT_EQ(got->description_md, "## Night Market\n");
  std::string upper = created->id;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  EXPECT_EQ(refused(demo.studio_project_get(upper)).message, "Project not found.");
}

TEST_F(DemoStudioProjectsTest, TheListIsNewestFirstAndKeepsStoredOrderForEqualStamps) {
  change_state([](DemoState& s) {
    ASSERT_GE(s.projects.size(), 3u);
    for (auto& p : s.projects) p.updated_at = "2025-01-01T00:00:00Z";
    s.projects[1].updated_at = "2025-06-01T00:00:00Z";
  });
  std::vector<std::string> expected;
  {
    auto locked = demo.lock_state();
    expected.push_back(locked->projects[1].id);
    for (std::size_t i = 0; i < locked->projects.size(); ++i) {
      if (i != 1) expected.push_back(locked->projects[i].id);
    }
  }
  auto listed = run(demo.studio_projects_list());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed_ids(*listed), expected);
}

TEST_F(DemoStudioProjectsTest, ATakenRefIsAConflictAndTheIdDependsOnTheRefAlone) {
  const auto first = create("street-art");
  auto again = refused(demo.studio_project_create(testing::studio_draft(" street-art ")));
  EXPECT_EQ(again.code, ErrorCode::Conflict);
  EXPECT_EQ(again.message, "You already have a project at qorvstudio/street-art.");

  change_state([](DemoState& s) { s.catalog.insert_or_assign("qorvstudio/shop-fronts", DemoMod{}); });
  auto catalogue = refused(demo.studio_project_create(testing::studio_draft("shop-fronts")));
  EXPECT_EQ(catalogue.code, ErrorCode::Conflict);
  EXPECT_EQ(catalogue.message, "You already have a project at qorvstudio/shop-fronts.");

  ASSERT_TRUE(run(demo.studio_project_delete(first.id)));
  EXPECT_EQ(create("street-art").id, first.id);
}

TEST_F(DemoStudioProjectsTest, CreatingNeedsAHandle) {
  auto user = demo_auth_user(true);
  user.roles = {core::UserRole::Admin};
  sign({backend::AuthSignedIn{user}});
  auto refusal = refused(demo.studio_project_create(testing::studio_draft("Bad Slug")));
  EXPECT_EQ(refusal.code, ErrorCode::Validation);
  EXPECT_EQ(refusal.message, "Pick a handle before creating projects.");
}

TEST_F(DemoStudioProjectsTest, VisibilityNeedsAPublishedVersionExceptForArchiving) {
  StudioProjectPatch archive;
  archive.visibility = ListingStatus::archived;
  auto archived = run(demo.studio_project_update(kDraftProject, archive));
  ASSERT_TRUE(archived) << archived.error().message;
  EXPECT_EQ(archived->status, PublicationStatus::archived);

  StudioProjectPatch publish;
  publish.visibility = ListingStatus::published;
  change_state([](DemoState& s) {
    for (auto& p : s.projects) {
      if (p.id == kDraftProject) p.versions = {version_in("ver_yanked", VersionState::yanked)};
    }
  });
  auto refusal = refused(demo.studio_project_update(kDraftProject, publish));
  EXPECT_EQ(refusal.code, ErrorCode::Validation);
  EXPECT_EQ(refusal.message, "Publish a version before making the project visible.");

  change_state([](DemoState& s) {
    for (auto& p : s.projects) {
      if (p.id == kDraftProject) p.versions.push_back(version_in("ver_live", VersionState::published));
    }
  });
  for (auto [visible, status] : {std::pair{ListingStatus::unlisted, PublicationStatus::unlisted},
                                  std::pair{ListingStatus::published, PublicationStatus::published}}) {
    StudioProjectPatch patch;
    patch.visibility = visible;
    auto shown = run(demo.studio_project_update(kDraftProject, patch));
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_EQ(shown->status, status);
  }
}

TEST_F(DemoStudioProjectsTest, APatchStoresItsFields) {
  change_state([](DemoState& s) {
    for (auto& p : s.projects) {
      if (p.id == kDraftProject) {
        p.updated_at = "2025-01-01T00:00:00Z";
        p.links.source = "https://example.com/src";
        p.links.donate = "https://example.com/tip";
      }
    }
  });
  StudioProjectPatch patch;
  patch.name = "  Photo Mode  ";
  patch.summary = " Cameras. ";
  patch.license = " GPL-3.0-or-later ";
  patch.kind = backend::ModKind::Script;
  patch.tags = std::vector<std::string>{"photo"};
  patch.license_text = "  My own terms.  ";
  patch.nsfw = true;
  patch.links = backend::StudioLinks{};
  patch.links->homepage = "https://example.com";
  patch.description_md = "  # Kept as given  ";
  auto updated = run(demo.studio_project_update(kDraftProject, patch));
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->name, "Photo Mode");
  EXPECT_EQ(updated->summary, "Cameras.");
  EXPECT_EQ(updated->license, "GPL-3.0-or-later");
  EXPECT_EQ(updated->kind, backend::ModKind::Script);
  EXPECT_EQ(updated->categories, std::vector<std::string>{"ui"});
  EXPECT_EQ(updated->tags, std::vector<std::string>{"photo"});
  EXPECT_EQ(updated->license_text, "  My own terms.  ");
  EXPECT_TRUE(updated->nsfw);
  EXPECT_EQ(updated->links.homepage, "https://example.com");
  EXPECT_EQ(updated->links.source, std::nullopt);
  EXPECT_EQ(updated->links.donate, std::nullopt);
  EXPECT_EQ(updated->description_md, "  # Kept as given  ");
  EXPECT_EQ(updated->status, PublicationStatus::draft);
  EXPECT_NE(updated->updated_at, "2025-01-01T00:00:00Z");
  EXPECT_EQ(updated->created_at, "2025-03-08T09:30:00Z");
  EXPECT_EQ(stored_project(kDraftProject).name, "Photo Mode");

  StudioProjectPatch blank;
  blank.license_text = " \n ";
  auto cleared = run(demo.studio_project_update(kDraftProject, blank));
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->license_text, std::nullopt);
  EXPECT_EQ(cleared->name, "Photo Mode");

  change_state([](DemoState& s) {
    for (auto& p : s.projects) {
      if (p.id == kDraftProject) p.updated_at = "2025-01-01T00:00:00Z";
    }
  });
  auto renewed = run(demo.studio_project_update(kDraftProject, {}));
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->updated_at, "2025-01-01T00:00:00Z");
}

TEST_F(DemoStudioProjectsTest, PatchRefusals) {
  struct Case {
    std::string what;
    std::function<void(DemoState&)> prepare;
    std::string project;
    std::function<void(StudioProjectPatch&)> change;
    ErrorCode code;
    std::string message;
  };
  auto no_prep = [](DemoState&) {};
  auto no_category = [](DemoState& s) {
    for (auto& p : s.projects) {
      if (p.id == kDraftProject) p.categories.clear();
    }
  };
  const std::vector<Case> cases{
      {"bad name before an unknown project", no_prep, "prj_none", [](auto& p) { p.name = ""; }, ErrorCode::Validation,
       "Project name can't be empty."},
      {"long name", no_prep, kDraftProject, [](auto& p) { p.name = std::string(61, 'n'); }, ErrorCode::Validation,
       "Project name can be at most 60 characters."},
      {"summary", no_prep, kDraftProject, [](auto& p) { p.summary = " "; }, ErrorCode::Validation,
       "The summary is 1 to 140 characters."},
      {"licence", no_prep, kDraftProject, [](auto& p) { p.license = ""; }, ErrorCode::Validation,
       "Pick a license (an SPDX id such as CC-BY-4.0)."},
      {"link", no_prep, kDraftProject,
       [](auto& p) {
         p.links = backend::StudioLinks{};
         p.links->discord = "discord.gg/abc";
       },
       ErrorCode::Validation, "The discord link must be a web address (https://…)."},
      {"licence text", no_prep, kDraftProject, [](auto& p) { p.license_text = std::string(20'001, 't'); },
       ErrorCode::Validation, "The license text can be at most 20,000 characters."},
      {"description", no_prep, kDraftProject, [](auto& p) { p.description_md = std::string(50'001, 'd'); },
       ErrorCode::Validation, "The description can be at most 50,000 characters."},
      {"unknown project", no_prep, "prj_none", [](auto&) {}, ErrorCode::NotFound, "Project not found."},
      {"tags", no_prep, kDraftProject, [](auto& p) { p.tags = std::vector<std::string>(11, "tag"); }, ErrorCode::Validation,
       "Use at most 10 tags (lowercase letters, digits and dashes, up to 24 characters)."},
      {"stored project without a category", no_category, kDraftProject, [](auto& p) { p.name = "Renamed"; },
       ErrorCode::Validation, "Pick 1 to 3 categories."},
      {"removed project",
       [](DemoState& s) {
         for (auto& p : s.projects) {
           if (p.id == "prj_neonreflect") p.status = PublicationStatus::removed;
         }
       },
       "prj_neonreflect", [](auto& p) { p.categories = std::vector<std::string>{}; }, ErrorCode::PermissionDenied,
       "This project was removed by moderators and can't be edited."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    change_state(c.prepare);
    const std::string before = stored_project(kDraftProject).name;
    StudioProjectPatch patch;
    c.change(patch);
    auto refusal = refused(demo.studio_project_update(c.project, patch));
    EXPECT_EQ(refusal.code, c.code);
    EXPECT_EQ(refusal.message, c.message);
    EXPECT_EQ(stored_project(kDraftProject).name, before);
  }
}

TEST_F(DemoStudioProjectsTest, DeleteRefusesPublishedVersionsAndRunningUploads) {
  const auto project = create("to-delete");
  auto set_versions = [&](std::vector<backend::StudioVersion> versions) {
    change_state([&](DemoState& s) {
      for (auto& p : s.projects) {
        if (p.id == project.id) p.versions = versions;
      }
    });
  };
  auto set_upload = [&](backend::UploadPhase phase) {
    change_state([&](DemoState& s) {
      DemoUpload upload;
      upload.upload.upload_id = "upl_one";
      upload.upload.version_id = "ver_draft";
      upload.upload.state = phase;
      upload.projectId = project.id;
      s.uploads.insert_or_assign("upl_one", upload);
    });
  };

  set_versions({version_in("ver_yanked", VersionState::yanked)});
  auto yanked = refused(demo.studio_project_delete(project.id));
  EXPECT_EQ(yanked.code, ErrorCode::Conflict);
  EXPECT_EQ(yanked.message, "Projects with published versions can't be deleted. Yank the versions instead.");

  set_versions({version_in("ver_draft", VersionState::draft)});
  change_state([](DemoState& s) {
    backend::VersionStatus status;
    status.id = "ver_draft";
    s.versions.insert_or_assign("ver_draft", status);
  });
  for (auto phase : {backend::UploadPhase::uploading, backend::UploadPhase::paused, backend::UploadPhase::completing,
                     backend::UploadPhase::processing}) {
    set_upload(phase);
    auto running = refused(demo.studio_project_delete(project.id));
    EXPECT_EQ(running.code, ErrorCode::Conflict);
    EXPECT_EQ(running.message, "An upload for this project is still running.");
  }

  set_upload(backend::UploadPhase::failed);
  ASSERT_TRUE(run(demo.studio_member_invite(project.id, "friend", backend::MemberRole::uploader)));
  ASSERT_TRUE(run(demo.studio_project_delete(project.id)));
  {
    auto locked = demo.lock_state();
    EXPECT_TRUE(locked->uploads.contains("upl_one"));
    EXPECT_FALSE(locked->versions.contains("ver_draft"));
    EXPECT_FALSE(locked->project_members.contains(project.id));
  }
  auto listed = run(demo.studio_projects_list());
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::ranges::count(listed_ids(*listed), project.id), 0);
  EXPECT_EQ(refused(demo.studio_project_get(project.id)).message, "Project not found.");
  EXPECT_EQ(refused(demo.studio_project_update(project.id, {})).message, "Project not found.");
  EXPECT_EQ(refused(demo.studio_project_transfer(project.id, "someone")).message, "Project not found.");
  EXPECT_EQ(refused(demo.studio_project_delete(project.id)).message, "Project not found.");
}

TEST_F(DemoStudioProjectsTest, TransferPutsThePendingNewOwnerFirstAndOwnersBecomeMaintainers) {
  ASSERT_TRUE(run(demo.studio_project_transfer(kDraftProject, " @First-One ")));
  ASSERT_TRUE(run(demo.studio_project_transfer(kDraftProject, "second")));
  auto members = run(demo.studio_members_list(kDraftProject));
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 3u);
  const auto& [second, first, creator] = std::tie((*members)[0], (*members)[1], (*members)[2]);
  EXPECT_EQ(second.handle, "second");
  EXPECT_EQ(second.role, backend::MemberRole::owner);
  EXPECT_TRUE(second.pending);
  EXPECT_EQ(second.user_id, demo_user_id("second"));
  EXPECT_EQ(second.display_name, std::nullopt);
  EXPECT_EQ(first.handle, "first-one");
  EXPECT_EQ(first.user_id, demo_user_id("first-one"));
  EXPECT_EQ(first.role, backend::MemberRole::maintainer);
  EXPECT_TRUE(first.pending);
  EXPECT_EQ(creator.handle, kHandle);
  EXPECT_EQ(creator.user_id, demo_auth_user(false).id);
  EXPECT_EQ(creator.role, backend::MemberRole::maintainer);
  EXPECT_FALSE(creator.pending);

  const std::string first_id = first.user_id;
  // Handing it back to the first target moves that member to the front again, with the same id.
  ASSERT_TRUE(run(demo.studio_project_transfer(kDraftProject, "FIRST-ONE")));
  members = run(demo.studio_members_list(kDraftProject));
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 3u);
  EXPECT_EQ((*members)[0].user_id, first_id);
  EXPECT_EQ((*members)[0].role, backend::MemberRole::owner);
  EXPECT_EQ((*members)[1].handle, "second");
  EXPECT_EQ((*members)[1].role, backend::MemberRole::maintainer);

  const auto project = stored_project(kDraftProject);
  EXPECT_EQ(project.ref, "qorvstudio/vice-photo-mode");
  EXPECT_EQ(project.updated_at, "2025-03-08T09:30:00Z");
}

TEST_F(DemoStudioProjectsTest, TransferRefusals) {
  auto own = refused(demo.studio_project_transfer("prj_none", "@QorvStudio"));
  EXPECT_EQ(own.code, ErrorCode::Validation);
  EXPECT_EQ(own.message, "You already own this project.");
  auto bad = refused(demo.studio_project_transfer(kDraftProject, "  not a handle "));
  EXPECT_EQ(bad.code, ErrorCode::Validation);
  EXPECT_EQ(bad.message, "\"not a handle\" isn't a Quorvel handle.");
  auto missing = refused(demo.studio_project_transfer("prj_none", "someone"));
  EXPECT_EQ(missing.code, ErrorCode::NotFound);
  EXPECT_EQ(missing.message, "Project not found.");
}

}  // namespace
}  // namespace qv::demo
