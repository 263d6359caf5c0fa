// The rows and dismissal of withdrawn-revocation notices over a real library, the merge of fresh
// compatibility data into a version's catalogue record, and the gate of social actions and the
// collection fetch in front of the web service.
#include "../../support/stub_platform_api.hpp"

#include <gtest/gtest.h>

#include "library_service_fixture.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core/session/social_gate.hpp"
#include "qv/core/updates/compat_record.hpp"
#include "qv/core/updates/revocation_notices.hpp"
#include "../../support/memory_secret_store.hpp"

namespace qv::core::test {

using namespace qv::core_types;
namespace {

ReinstatedNotice notice(std::string install, std::string_view reference, std::string version_id) {
  return ReinstatedNotice{std::move(install), ref(reference), std::move(version_id), "unsafe",
                          RevocationSeverity::High, "2025-03-01T00:00:00Z", "2025-03-05T00:00:00Z"};
}

class NoticesTest : public LibraryServiceTest {
 protected:
  std::vector<std::string> row_lines() {
    auto rows = list_reinstated_versions(ports(), "i1");
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    for (const auto& r : *rows) {
      out.push_back(fmt::format("{} {} {} {} {}", r.ref.to_string(), r.version, r.version_id,
                                r.withdrawn_at.value_or("-"), r.enabled));
    }
    return out;
  }
};

TEST_F(NoticesTest, RowsLeaveOutVersionsSwitchedOnAgainRevokedAgainOrGone) {
  add("zz/last", "z1", "1.0.0");
  add("ab/cd", "c2", "2.0.0");
  add("ab/cd", "c1", "1.0.0");
  add("ab/on", "o1", "1.0.0");
  add("ab/again", "a1", "1.0.0");
  ASSERT_TRUE(repo->save_install(install("i2")));
  add("other/install", "x1", "1.0.0", {}, "i2");
  set_entries({entry_of("ab/on", "o1"), entry_of("ab/cd", "c1", false)});
  ASSERT_TRUE(save_reinstated_notices(*repo, {notice("i1", "zz/last", "z1"), notice("i1", "ab/cd", "c2"),
                                              notice("i1", "ab/cd", "c1"), notice("i1", "ab/on", "o1"),
                                              notice("i1", "ab/again", "a1"), notice("i1", "ab/gone", "g1"),
                                              notice("i2", "other/install", "x1")}));
  store_setting("revocations.list",
                R"({"checkedAt":"2025-03-07T10:00:00Z","etag":null,"list":{"generatedAt":"2025-03-07T09:00:00Z",)"
                R"("items":[{"createdAt":"2025-03-07T09:00:00Z","fileSha256":"","reason":"worse","severity":"low",)"
                R"("versionId":"a1"}],"keyId":"k"}})");

  EXPECT_EQ(row_lines(), (std::vector<std::string>{"ab/cd 1.0.0 c1 2025-03-05T00:00:00Z false",
                                                   "ab/cd 2.0.0 c2 2025-03-05T00:00:00Z false",
                                                   "zz/last 1.0.0 z1 2025-03-05T00:00:00Z false"}));
  // The hidden notices stay stored.
  EXPECT_EQ(load_reinstated_notices(*repo).value().size(), 7u);
  auto rows = list_reinstated_versions(ports(), "i1").value();
  EXPECT_EQ(rows[0].name, "A mod");
  EXPECT_EQ(rows[0].reason, "unsafe");
  EXPECT_EQ(rows[0].revoked_at, "2025-03-01T00:00:00Z");
}

TEST_F(NoticesTest, DismissalDropsOnlyTheInstallsNoticesAndWritesOnlyWhenOneWent) {
  const std::vector<ReinstatedNotice> all{notice("i1", "ab/cd", "c1"), notice("i2", "ab/cd", "c1"),
                                          notice("i1", "ef/gh", "g1")};
  ASSERT_TRUE(save_reinstated_notices(*repo, all));

  // No notice of the install holds the id: nothing is written, not even over a damaged value.
  store_setting("revocations.reinstated", R"([{"ref":"ab/cd","versionId":"c1"}])");
  ASSERT_TRUE(dismiss_revocation_notices(*repo, "i1", {"c1"}));
  EXPECT_EQ(repo->get_setting("revocations.reinstated").value()->as_array()->size(), 1u);
  EXPECT_TRUE(load_reinstated_notices(*repo).value().empty());

  ASSERT_TRUE(save_reinstated_notices(*repo, all));
  ASSERT_TRUE(dismiss_revocation_notices(*repo, "i1", {"zz"}));
  ASSERT_TRUE(dismiss_revocation_notices(*repo, "i1", {"c1", "x"}));
  EXPECT_EQ(load_reinstated_notices(*repo).value(),
            (std::vector<ReinstatedNotice>{notice("i2", "ab/cd", "c1"), notice("i1", "ef/gh", "g1")}));

  // A repository failure is passed up.
  FailingRepo failing(*repo, 1);
  EXPECT_FALSE(dismiss_revocation_notices(failing, "i1", {"g1"}));
}

manifest::BuildVersion build(std::string_view text) { return *manifest::parse_build_version(text); }

TEST(CompatRecord, FreshDataReplacesTheStoredListsOnlyWhenItDiffers) {
  RemoteMeta stored;
  stored.author = "Tester";
  stored.amended_builds = {build("1.1"), build("1.2")};
  stored.community = {{build("1.1"), 4, 1}};

  // Equal up to order and trailing zeros: nothing to store.
  EXPECT_FALSE(updated_compat_record(stored, {build("1.2.0"), build("1.1"), build("1.2")}, {{build("1.1.0"), 4, 1}}));

  auto changed = updated_compat_record(stored, {build("1.3"), build("1.2"), build("1.2.0")},
                                       {{build("1.3"), 1, 0}, {build("1.1"), 5, 1}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->author, "Tester");
  EXPECT_EQ(changed->amended_builds, (std::vector<manifest::BuildVersion>{build("1.2"), build("1.3")}));
  ASSERT_EQ(changed->community.size(), 2u);
  EXPECT_EQ(changed->community[0].build, build("1.1"));
  EXPECT_EQ(changed->community[0].works, 5u);

  // Nothing stored and nothing fresh: an empty record needs no write; fresh data makes one.
  EXPECT_FALSE(updated_compat_record(std::nullopt, {}, {}));
  auto created = updated_compat_record(std::nullopt, {build("1.0")}, {});
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->author);
  // Written without "community" while it has no reports.
  EXPECT_EQ(manifest::write_remote_meta(*created).find("\"community\""), std::string::npos);
  EXPECT_NE(manifest::write_remote_meta(*changed).find("\"community\""), std::string::npos);

  EXPECT_TRUE(community_reports_equal({{build("1.0"), 1, 2}}, {{build("1.0.0.0"), 1, 2}}));
  EXPECT_FALSE(community_reports_equal({{build("1.0"), 1, 2}}, {{build("1.0"), 2, 1}}));
  EXPECT_FALSE(community_reports_equal({{build("1.0"), 1, 2}}, {}));
}

class CountingSocial : public qv::testing::StubPlatformApi {
 public:
  PlatformTask<SocialReply> social(SocialRequest request) const override {
    sent.push_back(std::move(request));
    co_return SocialReply{social_reply::Done{}};
  }
  PlatformTask<CollectionAnswer> collections(CollectionCall call) const override {
    calls.push_back(std::move(call));
    if (failure) co_return std::unexpected(*failure);
    co_return answer;
  }
  mutable std::vector<SocialRequest> sent;
  mutable std::vector<CollectionCall> calls;
  CollectionAnswer answer = collection_answer::Collection{FetchedCollection{"c1", "Picks", {}, std::nullopt}};
  std::optional<CoreError> failure;
};

TEST(SocialGate, OnlyASignedInUserReachesTheWebService) {
  CorePorts ports;
  ports.secrets = std::make_shared<MemorySecretStore>();
  ports.events = std::make_shared<RecordingEvents>();
  ports.clock = std::make_shared<FixedClock>();
  AuthService auth(ports);
  CountingSocial api;
  const AuthUser user{"u1", "u1@example.test", std::nullopt, std::nullopt, std::nullopt, {}};
  const SocialRequest rating = social::Rate{"ab", "cd", 5};

  struct Row {
    SessionState state;
    std::optional<CoreError> error;
  };
  for (const auto& row : {Row{session_state::OfflineGrace{user, time_at(20)},
                              CoreError::offline("this needs a connection to the platform")},
                          Row{session_state::Expired{}, CoreError::not_signed_in()},
                          Row{session_state::SigningIn{}, CoreError::not_signed_in()},
                          Row{session_state::SignedOut{}, CoreError::not_signed_in()},
                          Row{session_state::NeedsProfile{user}, CoreError::not_signed_in()}}) {
    auth.set_state(row.state);
    auto refused = wait_platform_task(social_platform(auth, api, rating));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), *row.error);
  }
  EXPECT_TRUE(api.sent.empty());
  auth.set_state(session_state::OfflineGrace{user, time_at(20)});
  EXPECT_EQ(wait_platform_task(social_platform(auth, api, rating)).error().message(),
            "You appear to be offline: this needs a connection to the platform");

  auth.set_state(session_state::SignedIn{user});
  auto sent = wait_platform_task(social_platform(auth, api, rating));
  ASSERT_TRUE(sent);
  ASSERT_EQ(api.sent.size(), 1u);
  EXPECT_EQ(api.sent[0], rating);
}

TEST(CollectionFetch, GivesTheCollectionOrTheError) {
  auto api = std::make_shared<CountingSocial>();
  CorePorts ports;
  ports.api = api;
  auto fetched = wait_platform_task(fetch_collection_to_install(ports, "c1"));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->name, "Picks");
  EXPECT_EQ(api->calls[0], (CollectionCall{collection_call::Fetch{"c1"}}));

  api->answer = collection_answer::Published{"c1", "https://site.test/c/c1"};
  EXPECT_EQ(wait_platform_task(fetch_collection_to_install(ports, "c1")).error(),
            CoreError::internal("unexpected answer to a collection fetch"));
  api->failure = CoreError::offline("down");
  EXPECT_EQ(wait_platform_task(fetch_collection_to_install(ports, "c1")).error(), CoreError::offline("down"));
}

}  // namespace
}  // namespace qv::core::test
