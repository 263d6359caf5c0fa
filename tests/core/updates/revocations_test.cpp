#include <gtest/gtest.h>

#include "library_fixture.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {
namespace {

using namespace std::chrono_literals;
using manifest::RefParts;
using test::LibraryTest;
using test::ref;
using test::time_at;

Revocation revoke(std::string version_id, RevocationSeverity severity = RevocationSeverity::High,
                  std::string reason = "unsafe", std::optional<std::string> withdrawn = std::nullopt) {
  return Revocation{"", std::move(version_id), std::move(reason), severity, "2025-03-01T00:00:00Z", std::move(withdrawn)};
}

Digest list_digest(std::uint8_t fill) {
  Digest d{};
  d.fill(fill);
  return d;
}

std::string upper_hex(const Digest& d) {
  std::string hex = digest_hex(d);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

class PortsClock : public Clock {
 public:
  platform::TimePoint time;
  platform::TimePoint now() override { return time; }
};

class RevocationsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(repo->save_install(install("i1", true)));
  }

  void store_list(std::vector<Revocation> items, platform::TimePoint checked_at = time_at(10)) {
    StoredRevocations s;
    s.list.generated_at = "2025-03-07T09:00:00Z";
    s.list.items = std::move(items);
    s.checked_at = checked_at;
    ASSERT_TRUE(save_stored_revocations(*repo, s));
  }

  // A mod with one version; `sha` is the package digest, if any.
  StoredVersion add(std::string_view reference, std::string id, std::string_view version_text,
                    std::optional<Digest> sha = std::nullopt, std::string name = "A mod") {
    if (!repo->find_mod("i1", ref(reference)).value()) {
      EXPECT_TRUE(repo->save_mod(mod("i1", reference, std::move(name))));
    }
    auto v = version("i1", reference, std::move(id), version_text);
    v.package_sha256 = sha;
    EXPECT_TRUE(repo->save_version(v, {}));
    return v;
  }

  void add_profile(std::string id, std::vector<ProfileEntry> entries, bool active, platform::TimePoint created) {
    auto p = profile(std::move(id), "i1", created);
    p.is_active = active;
    p.entries = std::move(entries);
    ASSERT_TRUE(repo->save_profile(p));
  }
};

TEST_F(RevocationsTest, LoadingTheStoredList) {
  EXPECT_EQ(load_stored_revocations(*repo).value(), std::nullopt);

  store_list({revoke("v1")});
  auto loaded = load_stored_revocations(*repo);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->list.items.size(), 1u);
  EXPECT_EQ((*loaded)->checked_at, time_at(10));

  ASSERT_TRUE(repo->put_setting("revocations.list", json::JsonValue("damaged")));
  platform::LogCapture log;
  EXPECT_EQ(load_stored_revocations(*repo).value(), std::nullopt);
  ASSERT_TRUE(log.has_message("ignoring a damaged stored revocation list"));
  EXPECT_EQ(log.records()[0].level, platform::LogLevel::warn);
  EXPECT_EQ(log.records()[0].target, "qv_core::app::revocations");
  EXPECT_NE(log.records()[0].field("error"), nullptr);

  test::FailingRepo failing(*repo, 1);
  EXPECT_FALSE(load_stored_revocations(failing));
}

TEST_F(RevocationsTest, ReinstatedNoticesReadAsEmptyUnlessTheWholeArrayReads) {
  EXPECT_TRUE(load_reinstated_notices(*repo).value().empty());
  std::vector<ReinstatedNotice> notices{
      {"i1", ref("alice/cars"), "v1", "unsafe", RevocationSeverity::High, "a", "b"},
      {"i1", ref("bob/boats"), "v2", "pulled", RevocationSeverity::Low, "c", "d"},
  };
  ASSERT_TRUE(save_reinstated_notices(*repo, notices));
  EXPECT_EQ(load_reinstated_notices(*repo).value(), notices);

  for (const char* bad : {R"({"install":"i1"})", R"([{"install":"i1"}])", "7"}) {
    ASSERT_TRUE(repo->put_setting("revocations.reinstated", *json::parse(bad)));
    EXPECT_TRUE(load_reinstated_notices(*repo).value().empty()) << bad;
  }
  test::FailingRepo failing(*repo, 1);
  EXPECT_FALSE(load_reinstated_notices(failing));
}

TEST(SelectRevocation, MostSevereActiveMatchLaterOnTies) {
  using S = RevocationSeverity;
  struct Case {
    std::vector<Revocation> items;
    std::optional<std::string> chosen_reason;
  } cases[] = {
      {{revoke("v1", S::High, "h"), revoke("v1", S::Critical, "c")}, "c"},
      {{revoke("v1", S::Critical, "first"), revoke("v1", S::Critical, "second")}, "second"},
      {{revoke("v1", S::Critical, "c", "2025-03-02T00:00:00Z"), revoke("v1", S::Low, "l")}, "l"},
      {{revoke("v1", S::Critical, "c"), revoke("v1", S::Low, "l")}, "c"},
      {{revoke("v2", S::Critical, "other")}, std::nullopt},
      {{revoke("v1", S::Low, "gone", "x")}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    RevocationList list{"g", c.items, ""};
    const Revocation* r = select_revocation(list, "v1", std::nullopt);
    ASSERT_EQ(r != nullptr, c.chosen_reason.has_value());
    if (r) {
      EXPECT_EQ(r->reason, *c.chosen_reason);
    }
  }
}

TEST_F(RevocationsTest, WithdrawnOnlyListGivesNoRowsWithoutReadingVersions) {
  add("alice/cars", "v1", "1.0.0");
  store_list({revoke("v1", RevocationSeverity::Critical, "x", "2025-03-02T00:00:00Z")});
  test::FailingRepo only_one_call(*repo, 2);  // the second call would fail
  auto rows = list_revoked_mods(only_one_call, "i1");
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(only_one_call.calls(), 1);
}

TEST_F(RevocationsTest, RevokedRowsSortedByteWiseWithTheirEnabledState) {
  const Digest sha = list_digest(0x5c);
  add("b-owner/x-mod", "bx1", "1.0.0", std::nullopt, "X mod");
  add("a-owner/y-mod", "ay2", "2.0.0", std::nullopt, "Y mod");
  add("a-owner/y-mod", "ay10", "10.0.0", sha, "Y mod");
  add("c-owner/fine", "c1", "1.0.0", list_digest(1));
  add_profile("p1", {entry("a-owner/y-mod", "ay2"), entry("b-owner/x-mod", "bx1", false)}, true, time_at(8));
  add_profile("p2", {entry("b-owner/x-mod", "bx1")}, false, time_at(9));

  Revocation by_digest = revoke("not-installed", RevocationSeverity::Low, "by digest");
  by_digest.file_sha256 = "  " + upper_hex(sha) + " ";
  store_list({revoke("bx1", RevocationSeverity::Critical, "x bad"), revoke("ay2", RevocationSeverity::High, "y bad"),
              by_digest});

  auto rows = list_revoked_mods(*repo, "i1");
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0], (RevokedMod{ref("a-owner/y-mod"), "Y mod", "10.0.0", "ay10", "by digest",
                                    RevocationSeverity::Low, "2025-03-01T00:00:00Z", false, std::nullopt}));
  EXPECT_EQ((*rows)[1].version, "2.0.0");
  EXPECT_TRUE((*rows)[1].enabled);   // the active profile has this very version on
  EXPECT_EQ((*rows)[2].ref, ref("b-owner/x-mod"));
  EXPECT_EQ((*rows)[2].name, "X mod");
  EXPECT_FALSE((*rows)[2].enabled);  // on only in an inactive profile

  // The active profile holds the mod on, but at another version.
  ASSERT_TRUE(repo->delete_profile("p1"));
  add_profile("p1", {entry("a-owner/y-mod", "ay10")}, true, time_at(8));
  rows = list_revoked_mods(*repo, "i1");
  ASSERT_TRUE(rows);
  EXPECT_TRUE((*rows)[0].enabled);
  EXPECT_FALSE((*rows)[1].enabled);
}

TEST_F(RevocationsTest, RevokedRowsWithoutAnActiveProfileAreAllOff) {
  add("alice/cars", "v1", "1.0.0");
  store_list({revoke("v1")});
  auto rows = list_revoked_mods(*repo, "i1");
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_FALSE((*rows)[0].enabled);
}

TEST_F(RevocationsTest, CheckIsDueAtExactlySixHoursAndNeverWhenTheCheckTimeLiesAhead) {
  const platform::TimePoint now = time_at(16);
  EXPECT_TRUE(revocation_check_due(*repo, now).value());  // nothing stored
  struct Case {
    platform::TimePoint checked_at;
    bool due;
  } cases[] = {
      {now - 5h - 59min, false},
      {now - 6h + 1ns, false},
      {now - 6h, true},
      {now - 30h, true},
      {now, false},
      {now + 1ns, false},
      {now + 1min, false},
      {now + 24h * 365, false},
  };
  for (const auto& c : cases) {
    store_list({}, c.checked_at);
    EXPECT_EQ(revocation_check_due(*repo, now, kRevocationListMaxAge).value(), c.due)
        << (c.checked_at - now).count();
  }
  auto ports_clock = std::make_shared<PortsClock>();
  ports_clock->time = now + 7h;
  CorePorts ports;
  ports.repo = std::shared_ptr<LibraryRepo>(std::shared_ptr<void>(), repo.get());
  ports.clock = ports_clock;
  store_list({}, now);
  EXPECT_TRUE(revocation_check_due(ports, kRevocationListMaxAge).value());
  EXPECT_FALSE(revocation_check_due(ports, 8h).value());

  ASSERT_TRUE(repo->put_setting("revocations.list", json::JsonValue(3)));
  EXPECT_TRUE(revocation_check_due(*repo, now).value());
  test::FailingRepo failing(*repo, 1);
  EXPECT_FALSE(revocation_check_due(failing, now));
}

TEST(RevokedVersionIssue, OneBlockingIssuePerRevokedVersion) {
  StoredRevocations stored;
  stored.list.items = {revoke("v2", RevocationSeverity::High, "  contains malware\n")};
  auto version = [](std::string id, std::string_view reference, std::string name) {
    return RevocableVersion{std::move(id), *RefParts::from_text(reference), std::move(name),
                            *platform::Version::parse("1.4.0-beta.1"), std::nullopt};
  };
  auto issues = revoked_version_issue(stored, {version("v1", "alice/cars", "Cars"), version("v2", "bob/boats", "Boats")});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message,
            "Boats 1.4.0-beta.1 was revoked by Quorvel (contains malware) and can't be deployed. Remove it or disable it.");
  EXPECT_EQ(issues[0].mods, std::vector<RefParts>{*RefParts::from_text("bob/boats")});
  EXPECT_FALSE(issues[0].target);
  EXPECT_EQ(issues[0].severity, IssueSeverity::Error);
  EXPECT_EQ(issues[0].kind, IssueCode::Revoked);
  EXPECT_TRUE(revoked_version_issue(std::nullopt, {version("v2", "bob/boats", "Boats")}).empty());
}

TEST_F(RevocationsTest, DisablingSwitchesOffRevokedEntriesInEveryProfile) {
  const Digest sha = list_digest(0xab);
  add("alice/cars", "cars1", "1.0.0", sha);
  add("bob/boats", "boats1", "1.0.0");
  add("carl/planes", "planes1", "1.0.0");
  add_profile("p1", {entry("alice/cars", "cars1"), entry("bob/boats", "boats1"), entry("carl/planes", "planes1")},
              true, time_at(8));
  add_profile("p2", {entry("alice/cars", "cars1"), entry("bob/boats", "boats1", false)}, false, time_at(9));
  add_profile("p3", {entry("carl/planes", "planes1")}, false, time_at(9, 30));

  Revocation by_digest = revoke("elsewhere", RevocationSeverity::Low, "low first");
  by_digest.file_sha256 = digest_hex(sha);
  RevocationList list{"g", {by_digest, revoke("cars1", RevocationSeverity::Critical, "critical"), revoke("boats1")},
                      ""};
  platform::LogCapture log;
  auto disabled = disable_revoked_versions(*repo, "i1", list, time_at(12));
  ASSERT_TRUE(disabled) << disabled.error().message();
  EXPECT_EQ(*disabled, (std::vector<RefParts>{ref("alice/cars"), ref("bob/boats"), ref("alice/cars")}));

  auto warnings = log.records();
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].message, "disabling a revoked mod version");
  EXPECT_EQ(warnings[0].target, "qv_core::app::revocations");
  EXPECT_EQ(*warnings[0].field("mod_ref"), "alice/cars");
  EXPECT_EQ(*warnings[0].field("version"), "1.0.0");
  EXPECT_EQ(*warnings[0].field("reason"), "critical");

  auto p1 = repo->get_profile("p1").value().value();
  EXPECT_FALSE(p1.entries[0].enabled);
  EXPECT_FALSE(p1.entries[1].enabled);
  EXPECT_TRUE(p1.entries[2].enabled);
  EXPECT_EQ(p1.updated_at, time_at(12));
  EXPECT_EQ(repo->get_profile("p3").value()->updated_at, time_at(9, 30));  // unchanged, not written
  EXPECT_EQ(repo->list_install_versions("i1").value().size(), 3u);         // versions stay installed

  // Entries already off are not looked at again.
  auto again = disable_revoked_versions(*repo, "i1", list, time_at(13));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST_F(RevocationsTest, DisablingThatFailsHalfwayLeavesTheLibraryAsBefore) {
  add("alice/cars", "cars1", "1.0.0");
  add("bob/boats", "boats1", "1.0.0");
  add_profile("p1", {entry("alice/cars", "cars1"), entry("bob/boats", "boats1")}, true, time_at(8));
  add_profile("p2", {entry("bob/boats", "boats1")}, false, time_at(9));
  RevocationList list{"g", {revoke("cars1"), revoke("boats1")}, ""};
  const std::string before = test::snapshot(*repo);

  bool succeeded = false;
  for (int fail_at = 1; fail_at < 50 && !succeeded; ++fail_at) {
    test::FailingRepo failing(*repo, fail_at);
    auto r = disable_revoked_versions(failing, "i1", list, time_at(12));
    if (r) {
      succeeded = true;
      EXPECT_GT(fail_at, 5);
      EXPECT_EQ(r->size(), 3u);
      break;
    }
    EXPECT_EQ(test::snapshot(*repo), before) << "failing at call " << fail_at;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_NE(test::snapshot(*repo), before);
}

}  // namespace
}  // namespace qv::core
