#include <gtest/gtest.h>

#include "../../support/stub_platform_api.hpp"
#include "core_ports_fixture.hpp"
#include "qv/core/updates/revocation_refresh.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {
namespace {

using manifest::RefParts;
using test::ref;
using test::time_at;

class FakeApi : public testing::StubPlatformApi {
 public:
  PlatformTask<RevocationFetch> revocations(const std::optional<std::string>& etag) const override {
    asked.push_back(etag);
    co_return answer;
  }
  mutable std::vector<std::optional<std::string>> asked;
  CoreResult<RevocationFetch> answer = RevocationFetch{RevocationListUnchanged{}};
};

Revocation listed_revocation(std::string version_id, RevocationSeverity severity = RevocationSeverity::High,
                  std::string reason = "unsafe", std::string created = "2025-03-07T08:00:00Z",
                  std::optional<std::string> withdrawn = std::nullopt) {
  return Revocation{"", std::move(version_id), std::move(reason), severity, std::move(created), std::move(withdrawn)};
}

RevocationFetch fetched(std::string generated_at, std::vector<Revocation> items,
                        std::optional<std::string> etag = std::nullopt) {
  return FetchedRevocations{RevocationList{std::move(generated_at), std::move(items), "key-1"}, std::move(etag)};
}

class RefreshTest : public test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    ASSERT_TRUE(repo->save_install(install("i1", true, time_at(8))));
  }

  CoreResult<RevocationRefreshOutcome> refresh(platform::TimePoint now = time_at(12)) {
    clock->time = now;
    CorePorts p = ports();
    p.api = api;
    return refresh_revocation_list(p);
  }

  std::optional<StoredRevocations> stored() { return load_stored_revocations(*repo).value(); }

  void add(const std::string& install_id, std::string_view reference, std::string id) {
    if (!repo->find_mod(install_id, ref(reference)).value()) {
      ASSERT_TRUE(repo->save_mod(mod(install_id, reference)));
    }
    ASSERT_TRUE(repo->save_version(version(install_id, reference, std::move(id), "1.0.0"), {}));
  }

  void add_profile(const std::string& install_id, std::string id, std::vector<ProfileEntry> entries) {
    auto p = profile(std::move(id), install_id);
    p.is_active = true;
    p.entries = std::move(entries);
    ASSERT_TRUE(repo->save_profile(p));
  }

  std::shared_ptr<FakeApi> api = std::make_shared<FakeApi>();
};

TEST_F(RefreshTest, UnchangedAnswerWithoutAStoredListStoresAnEmptyOne) {
  auto outcome = refresh(time_at(12));
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, RevocationRefreshOutcome{});
  EXPECT_EQ(api->asked, std::vector<std::optional<std::string>>{std::nullopt});
  auto value = repo->get_setting("revocations.list").value().value();
  EXPECT_EQ(json::to_compact(value),
            R"({"checkedAt":"2025-03-07T12:00:00Z","etag":null,"list":{"generatedAt":"","items":[],"keyId":""}})");
}

TEST_F(RefreshTest, StoresTheListWithItsTagAndSendsTheTagNextTime) {
  api->answer = fetched("2025-03-07T09:00:00Z",
                        {listed_revocation("a"), listed_revocation("b"), listed_revocation("c", RevocationSeverity::Low, "x", "2025-03-07T08:00:00Z",
                                                          "2025-03-07T08:30:00Z")},
                        "\"e1\"");
  const RevocationList sent = std::get<FetchedRevocations>(*api->answer).list;
  auto first = refresh(time_at(12));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->updated);
  EXPECT_EQ(first->items, 2u);  // the withdrawn one does not count
  // What the refresh wrote into the library reads back as the list it was given: the switching
  // off and the withdrawal notices read it from there.
  EXPECT_EQ(stored()->list, sent);
  EXPECT_EQ(stored()->etag, "\"e1\"");
  EXPECT_EQ(stored()->checked_at, time_at(12));

  api->answer = RevocationFetch{RevocationListUnchanged{}};
  auto second = refresh(time_at(13));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->updated);
  EXPECT_EQ(second->items, 2u);
  EXPECT_EQ(api->asked.back(), "\"e1\"");
  EXPECT_EQ(stored()->list.items.size(), 3u);
  EXPECT_EQ(stored()->etag, "\"e1\"");
  EXPECT_EQ(stored()->checked_at, time_at(13));
}

TEST_F(RefreshTest, OlderListAndFeedFailuresStoreNothing) {
  api->answer = fetched("2025-03-07T11:00:00Z", {listed_revocation("a", RevocationSeverity::High, "r", "2025-03-07T10:00:00Z")});
  ASSERT_TRUE(refresh(time_at(12)));
  const auto before = stored();

  api->answer = fetched("2025-03-07T09:59:00Z", {});
  auto older = refresh(time_at(13));
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error(), CoreError::platform(409,
                                               "refusing a revocation list from 2025-03-07T09:59:00Z older than the "
                                               "stored one from 2025-03-07T11:00:00Z",
                                               "revocations_replayed"));
  EXPECT_EQ(stored(), before);

  api->answer = std::unexpected(CoreError::offline("no network"));
  EXPECT_FALSE(refresh(time_at(14)));
  EXPECT_EQ(stored(), before);  // checkedAt not advanced

  api->answer = fetched("2025-03-07T10:00:00Z", {});  // exactly the newest event: accepted
  auto same_time = refresh(time_at(15));
  ASSERT_TRUE(same_time) << same_time.error().message();
  EXPECT_TRUE(same_time->updated);
}

TEST_F(RefreshTest, SwitchesRevokedVersionsOffInEveryInstall) {
  ASSERT_TRUE(repo->save_install(install("i2", false, time_at(9))));
  add("i1", "bob/boats", "boats1");
  add("i1", "alice/cars", "cars1");
  add("i2", "alice/cars", "cars2");
  add_profile("i1", "p1", {entry("bob/boats", "boats1"), entry("alice/cars", "cars1")});
  add_profile("i1", "p2", {entry("alice/cars", "cars1")});
  add_profile("i2", "p3", {entry("alice/cars", "cars2")});
  api->answer = fetched("2025-03-07T09:00:00Z",
                        {listed_revocation("cars1", RevocationSeverity::Critical, "critical one"),
                         listed_revocation("cars1", RevocationSeverity::Low, "low one"), listed_revocation("boats1"), listed_revocation("cars2")});
  platform::LogCapture log;
  auto outcome = refresh();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->disabled, (std::vector<RefParts>{ref("alice/cars"), ref("bob/boats"), ref("alice/cars")}));
  std::size_t warnings = 0;
  for (const auto& r : log.records()) {
    if (r.message != "disabling a revoked mod version") continue;
    ++warnings;
    EXPECT_NE(*r.field("reason"), "low one");  // the critical revocation governs cars1
  }
  EXPECT_EQ(warnings, 4u);  // cars1 in two profiles, boats1, cars2
  EXPECT_FALSE(repo->get_profile("p3").value()->entries[0].enabled);
  EXPECT_EQ(events->events, (std::vector<CoreEvent>{
                                LibraryChanged{"i1", std::nullopt},
                                ModsChanged{"i1", {ref("alice/cars"), ref("bob/boats")}},
                                LibraryChanged{"i2", std::nullopt},
                                ModsChanged{"i2", {ref("alice/cars")}},
                            }));

  // A version switched back on by the user is switched off again by the next refresh.
  auto p2 = repo->get_profile("p2").value().value();
  p2.entries[0].enabled = true;
  ASSERT_TRUE(repo->save_profile(p2));
  api->answer = RevocationFetch{RevocationListUnchanged{}};
  auto again = refresh(time_at(13));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->disabled, std::vector<RefParts>{ref("alice/cars")});
}

TEST_F(RefreshTest, WithdrawnRevocationsLeaveNoticesAndVersionsStayOff) {
  add("i1", "alice/cars", "cars1");
  add("i1", "bob/boats", "boats1");
  add("i1", "carl/planes", "planes1");
  add_profile("i1", "p1", {entry("alice/cars", "cars1"), entry("bob/boats", "boats1")});
  api->answer = fetched("2025-03-07T09:00:00Z",
                        {listed_revocation("cars1", RevocationSeverity::Critical, "malware", "2025-03-07T08:00:00Z"),
                         listed_revocation("boats1", RevocationSeverity::Low, "pulled", "2025-03-07T08:10:00Z"),
                         listed_revocation("planes1")});
  ASSERT_TRUE(refresh(time_at(12)));

  // cars1 withdrawn with a time, boats1 gone from the list, planes1 still revoked.
  api->answer = fetched("2025-03-07T12:30:00Z",
                        {listed_revocation("cars1", RevocationSeverity::Critical, "malware", "2025-03-07T08:00:00Z",
                                "2025-03-07T12:00:00Z"),
                         listed_revocation("planes1")});
  platform::LogCapture log;
  auto outcome = refresh(time_at(13));
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->reinstated, (std::vector<RefParts>{ref("alice/cars"), ref("bob/boats")}));
  ASSERT_FALSE(events->events.empty());
  EXPECT_EQ(events->events.back(), CoreEvent(ModsChanged{"i1", {ref("alice/cars"), ref("bob/boats")}}));
  EXPECT_TRUE(log.has_message("revocation withdrawn; the version stays off until the user turns it on"));
  auto notices = load_reinstated_notices(*repo).value();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], (ReinstatedNotice{"i1", ref("alice/cars"), "cars1", "malware", RevocationSeverity::Critical,
                                          "2025-03-07T08:00:00Z", "2025-03-07T12:00:00Z"}));
  EXPECT_EQ(notices[1].withdrawn_at, "2025-03-07T12:30:00Z");  // vanished: the new list's time
  EXPECT_EQ(notices[1].severity, RevocationSeverity::Low);
  auto p1 = repo->get_profile("p1").value().value();
  EXPECT_FALSE(p1.entries[0].enabled);  // stays off
  EXPECT_FALSE(p1.entries[1].enabled);

  // Revoked again, then withdrawn again: one notice per version, the newer one last.
  api->answer = fetched("2025-03-07T14:00:00Z", {listed_revocation("cars1", RevocationSeverity::High, "again",
                                                        "2025-03-07T13:30:00Z"),
                                                 listed_revocation("planes1")});
  ASSERT_TRUE(refresh(time_at(14)));
  api->answer = fetched("2025-03-07T15:00:00Z", {listed_revocation("planes1")});
  ASSERT_TRUE(refresh(time_at(15)));
  notices = load_reinstated_notices(*repo).value();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].version_id, "boats1");
  EXPECT_EQ(notices[1].version_id, "cars1");
  EXPECT_EQ(notices[1].reason, "again");
  EXPECT_EQ(notices[1].withdrawn_at, "2025-03-07T15:00:00Z");
}

TEST_F(RefreshTest, AnInstallWithoutRevokedVersionsIsNotWritten) {
  add("i1", "alice/cars", "cars1");
  add_profile("i1", "p1", {entry("alice/cars", "cars1")});
  api->answer = fetched("2025-03-07T09:00:00Z", {listed_revocation("elsewhere")});
  const auto profile_before = repo->get_profile("p1").value();
  auto outcome = refresh();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->disabled.empty());
  EXPECT_EQ(repo->get_profile("p1").value(), profile_before);
  EXPECT_TRUE(events->events.empty());
}

}  // namespace
}  // namespace qv::core
