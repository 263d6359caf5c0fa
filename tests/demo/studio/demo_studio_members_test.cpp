// The demo's project members: the implicit owner of an unchanged project, invitations by handle
// with their checks and the 20-member limit, role changes and removals.
#include "demo_studio_operations_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "qv/demo/demo_ids.hpp"

namespace qv::demo {
namespace {

using backend::ErrorCode;
using backend::MemberRole;

// A refused member operation: the project, the handle or user id it names, the role asked for.
struct MemberRefusalCase {
  std::string what;
  std::string project;
  std::string subject;
  MemberRole role;
  ErrorCode code;
  std::string message;
};

struct DemoStudioMembersTest : testing::DemoStudioProjectFixture {
  std::vector<backend::StudioMember> members(const std::string& project = kDraftProject) {
    auto listed = run(demo.studio_members_list(project));
    EXPECT_TRUE(listed) << listed.error().message;
    return listed ? *listed : std::vector<backend::StudioMember>{};
  }
  backend::StudioMember invite(const std::string& handle, MemberRole role = MemberRole::uploader) {
    auto invited = run(demo.studio_member_invite(kDraftProject, handle, role));
    EXPECT_TRUE(invited) << handle << ": " << invited.error().message;
    return invited ? *invited : backend::StudioMember{};
  }
};

TEST_F(DemoStudioMembersTest, AnUnchangedProjectListsTheCreatorAsItsOwner) {
  const auto listed = members();
  ASSERT_EQ(listed.size(), 1u);
  const auto user = demo_auth_user(false);
  EXPECT_EQ(listed[0].user_id, user.id);
  EXPECT_EQ(listed[0].handle, kHandle);
  EXPECT_EQ(listed[0].display_name, "Qorv Studio");
  EXPECT_EQ(listed[0].avatar_url, std::nullopt);
  EXPECT_EQ(listed[0].role, MemberRole::owner);
  EXPECT_FALSE(listed[0].pending);
  EXPECT_FALSE(demo.lock_state()->project_members.contains(kDraftProject));

  // A stored empty list stays empty.
  change_state([](DemoState& s) { s.project_members[kDraftProject] = {}; });
  EXPECT_TRUE(members().empty());
}

TEST_F(DemoStudioMembersTest, AnInvitationIsPendingUnderTheNormalisedHandle) {
  const auto invited = invite(" @ABC ", MemberRole::maintainer);
  EXPECT_EQ(invited.handle, "abc");
  EXPECT_EQ(invited.user_id, "usr_e71fa2190541574b");
  EXPECT_EQ(invited.role, MemberRole::maintainer);
  EXPECT_TRUE(invited.pending);
  EXPECT_EQ(invited.display_name, std::nullopt);

  const auto listed = members();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].handle, kHandle);
  EXPECT_EQ(listed[0].role, MemberRole::owner);
  EXPECT_EQ(listed[1], invited);
  EXPECT_EQ(demo.lock_state()->project_members.at(kDraftProject), listed);
}

TEST_F(DemoStudioMembersTest, InvitationChecksComeInOrder) {
  const std::vector<MemberRefusalCase> cases{
      {"bad handle before owner", "prj_none", " x ", MemberRole::owner, ErrorCode::Validation,
       "\"x\" isn't a Quorvel handle."},
      {"owner before the project", "prj_none", "someone", MemberRole::owner, ErrorCode::Validation,
       "Invite maintainers or uploaders; transfer the project to change its owner."},
      {"unknown project", "prj_none", "someone", MemberRole::uploader, ErrorCode::NotFound, "Project not found."},
      {"own handle", kDraftProject, "@QorvStudio", MemberRole::maintainer, ErrorCode::Conflict,
       "@qorvstudio is already on the team."},
  };
  for (const auto& c : cases) {
    auto refusal = refused(demo.studio_member_invite(c.project, c.subject, c.role));
    EXPECT_EQ(refusal.code, c.code) << c.what;
    EXPECT_EQ(refusal.message, c.message) << c.what;
  }
}

TEST_F(DemoStudioMembersTest, AProjectHoldsAtMostTwentyMembers) {
  for (int i = 1; i < 19; ++i) invite(fmt::format("member-{}", i));
  ASSERT_EQ(members().size(), 19u);
  invite("member-19");
  ASSERT_EQ(members().size(), 20u);

  auto full = refused(demo.studio_member_invite(kDraftProject, "member-20", MemberRole::uploader));
  EXPECT_EQ(full.code, ErrorCode::Validation);
  EXPECT_EQ(full.message, "A project can have at most 20 members.");
  auto listed = refused(demo.studio_member_invite(kDraftProject, "member-7", MemberRole::uploader));
  EXPECT_EQ(listed.code, ErrorCode::Conflict);
  EXPECT_EQ(listed.message, "@member-7 is already on the team.");
  EXPECT_EQ(members().size(), 20u);
}

TEST_F(DemoStudioMembersTest, RolesChangeExceptTheOwners) {
  const auto invited = invite("helper", MemberRole::uploader);
  auto changed = run(demo.studio_member_update(kDraftProject, invited.user_id, MemberRole::maintainer));
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(changed->role, MemberRole::maintainer);
  EXPECT_TRUE(changed->pending);
  EXPECT_EQ(changed->handle, "helper");
  EXPECT_EQ(members()[1], *changed);
  auto same = run(demo.studio_member_update(kDraftProject, invited.user_id, MemberRole::maintainer));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *changed);

  const std::string owner_id = demo_auth_user(false).id;
  const std::vector<MemberRefusalCase> cases{
      {"to owner before any look-up", "prj_none", "usr_none", MemberRole::owner, ErrorCode::Validation,
       "Transfer the project to make someone else the owner."},
      {"unknown project first", "prj_none", "usr_none", MemberRole::uploader, ErrorCode::NotFound, "Project not found."},
      {"unknown member", kDraftProject, "usr_none", MemberRole::uploader, ErrorCode::NotFound, "Member not found."},
      {"the owner", kDraftProject, owner_id, MemberRole::maintainer, ErrorCode::Conflict,
       "The owner's role can't be changed."},
  };
  for (const auto& c : cases) {
    auto refusal = refused(demo.studio_member_update(c.project, c.subject, c.role));
    EXPECT_EQ(refusal.code, c.code) << c.what;
    EXPECT_EQ(refusal.message, c.message) << c.what;
  }
}

TEST_F(DemoStudioMembersTest, RemovingCancelsAnInvitationButNeverTheOwner) {
  const auto first = invite("first");
  invite("second");
  ASSERT_TRUE(run(demo.studio_member_remove(kDraftProject, first.user_id)));
  auto listed = members();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].handle, "second");

  const auto again = invite("first", MemberRole::maintainer);
  EXPECT_EQ(again.user_id, first.user_id);
  EXPECT_TRUE(again.pending);
  listed = members();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[2].handle, "first");

  auto owner = refused(demo.studio_member_remove(kDraftProject, demo_auth_user(false).id));
  EXPECT_EQ(owner.code, ErrorCode::Conflict);
  EXPECT_EQ(owner.message, "A project needs its owner.");
  EXPECT_EQ(refused(demo.studio_member_remove(kDraftProject, "usr_none")).message, "Member not found.");
  EXPECT_EQ(refused(demo.studio_member_remove("prj_none", "usr_none")).message, "Project not found.");
}

}  // namespace
}  // namespace qv::demo
