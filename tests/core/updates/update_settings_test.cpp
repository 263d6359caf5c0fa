#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "../../support/stub_platform_api.hpp"
#include "core_ports_fixture.hpp"
#include "qv/core/install/install_context.hpp"
#include "qv/core/updates/update_check.hpp"
#include "qv/core/updates/update_settings.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::core {
namespace {

using namespace std::chrono_literals;
using test::ref;
using test::time_at;

json::JsonValue parsed(std::string_view text) { return json::parse(text).value(); }

platform::Version v(std::string_view text) { return platform::Version::parse(text).value(); }

UpdateCandidate candidate(std::string_view mod, std::string_view from, std::string_view to, std::string id = "v-new") {
  UpdateCandidate c;
  c.ref = ref(mod);
  c.from = v(from);
  c.to = v(to);
  c.version_id = std::move(id);
  c.compatible = true;
  c.size_bytes = 100;
  c.published_at = time_at(8);
  return c;
}

class UpdateSettingsTest : public test::CorePortsTest {
 protected:
  void SetUp() override {
    CorePortsTest::SetUp();
    ASSERT_TRUE(repo->save_install(install("i1", true)));
  }

  void put_setting(const std::string& key, std::string_view json_text) {
    ASSERT_TRUE(repo->put_setting(key, parsed(json_text)));
  }

  std::optional<json::JsonValue> setting(const std::string& key) { return repo->get_setting(key).value(); }
};

TEST_F(UpdateSettingsTest, CandidatesThatDoNotReadGiveNone) {
  EXPECT_TRUE(read_update_candidates(*repo, "i1").value().empty());

  const std::vector<UpdateCandidate> stored{candidate("ab/cd", "1.0.0", "1.1.0")};
  ASSERT_TRUE(repo->put_setting("updates.i1", update_candidates_to_json_value(stored)));
  EXPECT_EQ(read_update_candidates(*repo, "i1").value(), stored);
  EXPECT_TRUE(read_update_candidates(*repo, "i2").value().empty());

  for (const char* damaged : {R"({"ref":"ab/cd"})", R"([{"ref":"ab/cd"}])", "7", R"("text")"}) {
    put_setting("updates.i1", damaged);
    auto read = read_update_candidates(*repo, "i1");
    ASSERT_TRUE(read) << damaged;
    EXPECT_TRUE(read->empty()) << damaged;
  }

  test::FailingRepo failing(*repo, 1);
  EXPECT_FALSE(read_update_candidates(failing, "i1"));
}

TEST_F(UpdateSettingsTest, StoringTheSameCandidatesAgainWritesNothing) {
  const std::vector<UpdateCandidate> candidates{candidate("ab/cd", "1.0.0", "1.1.0"),
                                                candidate("ef/gh", "2.0.0", "3.0.0-rc.1")};
  EXPECT_TRUE(store_update_candidates(*repo, "i1", candidates).value());
  EXPECT_EQ(read_update_candidates(*repo, "i1").value(), candidates);

  // Equal: only the read happens, so a repository that fails its second call is never reached.
  test::FailingRepo second_fails(*repo, 2);
  EXPECT_FALSE(store_update_candidates(second_fails, "i1", candidates).value());
  EXPECT_EQ(second_fails.calls(), 1);

  EXPECT_TRUE(store_update_candidates(*repo, "i1", {}).value());
  EXPECT_EQ(*setting("updates.i1"), json::JsonValue(json::Array{}));

  test::FailingRepo first_fails(*repo, 1);
  EXPECT_FALSE(store_update_candidates(first_fails, "i1", candidates));
  test::FailingRepo write_fails(*repo, 2);
  EXPECT_FALSE(store_update_candidates(write_fails, "i1", candidates));
  EXPECT_EQ(*setting("updates.i1"), json::JsonValue(json::Array{}));
}

TEST_F(UpdateSettingsTest, TheModeReadsAsNotifyUnlessAKnownNameIsStored) {
  EXPECT_EQ(read_auto_update_mode(*repo).value(), AutoUpdateMode::Notify);
  struct Case {
    const char* stored;
    AutoUpdateMode mode;
  };
  for (const Case& c : {Case{R"("auto")", AutoUpdateMode::Auto}, Case{R"("off")", AutoUpdateMode::Off},
                        Case{R"({"off":null})", AutoUpdateMode::Off}, Case{R"("always")", AutoUpdateMode::Notify},
                        Case{"3", AutoUpdateMode::Notify}, Case{"null", AutoUpdateMode::Notify},
                        Case{R"("Off")", AutoUpdateMode::Notify}, Case{R"({"off":1})", AutoUpdateMode::Notify},
                        Case{R"({"auto":null,"off":null})", AutoUpdateMode::Notify}}) {
    put_setting("autoUpdates.mode", c.stored);
    EXPECT_EQ(read_auto_update_mode(*repo).value(), c.mode) << c.stored;
  }
  test::FailingRepo failing(*repo, 1);
  EXPECT_FALSE(read_auto_update_mode(failing));
}

TEST_F(UpdateSettingsTest, SettingTheModeWritesOnlyWhenTheStoredValueDiffers) {
  // Absent: notify is the mode already, but the setting is written all the same.
  ASSERT_TRUE(store_auto_update_mode(*repo, AutoUpdateMode::Notify));
  EXPECT_EQ(*setting("autoUpdates.mode"), json::JsonValue("notify"));

  // The same mode stored: read once, not written.
  test::FailingRepo no_write(*repo, 2);
  EXPECT_TRUE(store_auto_update_mode(no_write, AutoUpdateMode::Notify));
  EXPECT_EQ(no_write.calls(), 1);

  ASSERT_TRUE(store_auto_update_mode(*repo, AutoUpdateMode::Auto));
  EXPECT_EQ(*setting("autoUpdates.mode"), json::JsonValue("auto"));

  // A stored value that does not read is replaced, even by notify.
  put_setting("autoUpdates.mode", R"("always")");
  ASSERT_TRUE(store_auto_update_mode(*repo, AutoUpdateMode::Notify));
  EXPECT_EQ(*setting("autoUpdates.mode"), json::JsonValue("notify"));

  // The object form of the same mode counts as stored.
  put_setting("autoUpdates.mode", R"({"off":null})");
  test::FailingRepo object_form(*repo, 2);
  EXPECT_TRUE(store_auto_update_mode(object_form, AutoUpdateMode::Off));

  for (int fail_at = 1; fail_at <= 2; ++fail_at) {  // the read of the mode, the write
    test::FailingRepo failing(*repo, fail_at);
    EXPECT_FALSE(store_auto_update_mode(failing, AutoUpdateMode::Auto)) << fail_at;
  }
  test::FailingRepo same_mode(*repo, 1);  // the same mode: the read fails
  EXPECT_FALSE(store_auto_update_mode(same_mode, AutoUpdateMode::Off));
  EXPECT_EQ(*setting("autoUpdates.mode"), parsed(R"({"off":null})"));
}

TEST_F(UpdateSettingsTest, TheAutomaticCheckIsDueSixHoursAfterTheStoredTimeAndNotBeforeIt) {
  const auto stored = time_at(12);
  struct Case {
    std::string name;
    std::optional<std::string> value;  // JSON text stored under the key; none: nothing stored
    platform::TimePoint now;
    bool due;
  };
  const std::vector<Case> cases{
      {"nothing stored", std::nullopt, stored, true},
      {"a number", "1741348800", stored, true},
      {"not a date-time", R"("yesterday")", stored, true},
      {"just checked", R"("2025-03-07T12:00:00Z")", stored, false},
      {"one second short", R"("2025-03-07T12:00:00Z")", stored + 6h - 1s, false},
      {"a fraction short", R"("2025-03-07T12:00:00Z")", stored + 6h - 1ms, false},
      {"exactly six hours", R"("2025-03-07T12:00:00Z")", stored + 6h, true},
      {"later", R"("2025-03-07T12:00:00Z")", stored + 30h, true},
      {"an offset", R"("2025-03-07T14:00:00+02:00")", stored + 6h, true},
      // A time in the future is not due until the clock reaches six hours past it.
      {"one second ahead", R"("2025-03-07T12:00:01Z")", stored, false},
      {"a year ahead", R"("2026-03-07T12:00:00Z")", stored, false},
      {"a year ahead, six hours later", R"("2026-03-07T12:00:00Z")", stored + 6h, false},
  };
  for (const auto& c : cases) {
    if (c.value) put_setting("autoUpdates.checkedAt.i1", *c.value);
    auto due = auto_update_check_due(*repo, "i1", c.now);
    ASSERT_TRUE(due) << c.name;
    EXPECT_EQ(*due, c.due) << c.name;
  }
  // The caller's own age limit; the key names the install.
  put_setting("autoUpdates.checkedAt.i1", R"("2025-03-07T12:00:00Z")");
  EXPECT_FALSE(auto_update_check_due(*repo, "i1", stored + 6h, 7h).value());
  EXPECT_TRUE(auto_update_check_due(*repo, "i2", stored).value());
  clock->time = stored + 6h - 1s;
  EXPECT_FALSE(auto_update_check_due(ports(), "i1").value());
  clock->time = stored + 6h;
  EXPECT_TRUE(auto_update_check_due(ports(), "i1").value());

  test::FailingRepo failing(*repo, 1);
  EXPECT_FALSE(auto_update_check_due(failing, "i1", stored));
}

TEST_F(UpdateSettingsTest, ARecordedCheckReadsBackWithItsFraction) {
  const auto at = time_at(12, 0, 0, 250);
  ASSERT_TRUE(record_auto_update_check(*repo, "i1", at));
  EXPECT_EQ(*setting("autoUpdates.checkedAt.i1"), json::JsonValue("2025-03-07T12:00:00.250Z"));
  EXPECT_FALSE(auto_update_check_due(*repo, "i1", at + 6h - 1s).value());
  EXPECT_TRUE(auto_update_check_due(*repo, "i1", at + 6h).value());
}

TEST_F(UpdateSettingsTest, AReportThatDoesNotReadGivesNone) {
  EXPECT_FALSE(read_auto_update_report(*repo).value());
  AutoUpdateReport report;
  report.id = "run-1";
  report.install_id = "i1";
  report.at = time_at(12);
  report.needs_consent.push_back({ref("ab/cd"), "A mod", "1.0.0", "2.0.0", std::nullopt});
  report.available = 1;
  ASSERT_TRUE(repo->put_setting("autoUpdates.report", report.to_value()));
  EXPECT_EQ(read_auto_update_report(*repo).value(), report);

  put_setting("autoUpdates.report", R"({"id":"run-2"})");
  EXPECT_FALSE(read_auto_update_report(*repo).value());
  test::FailingRepo failing(*repo, 1);
  EXPECT_FALSE(read_auto_update_report(failing));
}

// The web service as the update check sees it: records each request, answers from a script.
class FakeFeed : public testing::StubPlatformApi {
 public:
  PlatformTask<std::vector<UpdateCandidate>> check_updates(UpdateCheckRequest request) const override {
    requests.push_back(request);
    if (fail) co_return std::unexpected(CoreError::offline("no network"));
    co_return answer;
  }
  mutable std::vector<UpdateCheckRequest> requests;
  std::vector<UpdateCandidate> answer;
  bool fail = false;
};

class ModUpdateCheckTest : public UpdateSettingsTest {
 protected:
  void SetUp() override {
    UpdateSettingsTest::SetUp();
    auto i1 = install("i1", true);
    i1.build_version = manifest::parse_build_version("1.0.2372").value();
    ASSERT_TRUE(repo->save_install(i1));
    // ab/cd: 1.0.0 and 1.2.0 installed, the profile points at 1.0.0.
    ASSERT_TRUE(repo->save_mod(mod("i1", "ab/cd")));
    put(version("i1", "ab/cd", "cd-1", "1.0.0"));
    put(version("i1", "ab/cd", "cd-2", "1.2.0"));
    // ef/gh: no profile entry; its highest version counts. Policy never.
    auto gh = mod("i1", "ef/gh");
    gh.update_policy = UpdatePolicy::Never;
    ASSERT_TRUE(repo->save_mod(gh));
    put(version("i1", "ef/gh", "gh-1", "0.9.0"));
    put(version("i1", "ef/gh", "gh-2", "0.10.0"));
    // a local mod and a mod without versions are not sent.
    auto local = mod("i1", "lo/cal");
    local.source = ModSource::Local;
    ASSERT_TRUE(repo->save_mod(local));
    put(version("i1", "lo/cal", "lo-1", "1.0.0"));
    ASSERT_TRUE(repo->save_mod(mod("i1", "no/versions")));

    auto p = profile("p1", "i1");
    p.is_active = true;
    p.entries = {entry("ab/cd", "cd-1")};
    ASSERT_TRUE(repo->save_profile(p));
  }

  CorePorts ports_with_feed() {
    CorePorts p = ports();
    p.api = feed_holder;
    return p;
  }

  // The check over the install context as the update service loads it, reading the library
  // through `library` (the fixture's own repository unless a test passes another).
  CoreResult<UpdateCheckOutcome> check(const std::string& install_id, LibraryRepo* library = nullptr) {
    CorePorts p = ports_with_feed();
    if (library != nullptr) p.repo = std::shared_ptr<LibraryRepo>(std::shared_ptr<void>(), library);
    auto context = load_install_context(*p.repo, install_id, gsd::model::Gsd{});
    if (!context) return std::unexpected(context.error());
    auto mode = read_auto_update_mode(*p.repo);
    if (!mode) return std::unexpected(mode.error());
    return check_mod_updates(p, *context, *mode);
  }

  std::shared_ptr<FakeFeed> feed_holder = std::make_shared<FakeFeed>();
  FakeFeed& feed = *feed_holder;
};

TEST_F(ModUpdateCheckTest, SendsCurrentVersionsAndStoresNewerCandidatesOncePerMod) {
  ASSERT_TRUE(store_auto_update_mode(*repo, AutoUpdateMode::Auto));
  feed.answer = {candidate("ef/gh", "0.10.0", "0.11.0", "gh-a"), candidate("ab/cd", "1.0.0", "1.1.0", "cd-a"),
                 candidate("ab/cd", "1.0.0", "1.3.0", "cd-b"),   candidate("zz/old", "2.0.0", "2.0.0", "old"),
                 candidate("zz/pre", "2.0.0", "2.0.0-rc.1", "pre")};

  auto outcome = check("i1");
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_EQ(feed.requests.size(), 1u);
  const auto& request = feed.requests[0];
  EXPECT_EQ(request.game_build, manifest::parse_build_version("1.0.2372").value());
  EXPECT_EQ(request.channel, RequestChannel::Release);
  const std::vector<UpdateCheckMod> sent{{ref("ab/cd"), v("1.0.0"), UpdatePolicy::Auto},
                                           {ref("ef/gh"), v("0.10.0"), UpdatePolicy::Notify}};
  EXPECT_EQ(request.mods, sent);

  std::vector<std::string> kept;
  for (const auto& c : outcome->candidates) kept.push_back(c.version_id);
  EXPECT_EQ(kept, (std::vector<std::string>{"cd-a", "gh-a"}));
  EXPECT_TRUE(outcome->stored);
  EXPECT_EQ(read_update_candidates(*repo, "i1").value(), outcome->candidates);
  ASSERT_EQ(events->events.size(), 1u);
  EXPECT_EQ(events->events[0], CoreEvent(ModsChanged{"i1", {ref("ab/cd"), ref("ef/gh")}}));
  events->events.clear();

  // The same answer again leaves the setting alone, and no change is announced.
  auto again = check("i1");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->stored);
  EXPECT_EQ(again->candidates, outcome->candidates);
  EXPECT_TRUE(events->events.empty());

  // A changed answer is stored and announced with the mods of the stored candidates.
  feed.answer = {candidate("ab/cd", "1.0.0", "1.4.0", "cd-c"), candidate("ef/gh", "0.10.0", "0.11.0", "gh-a")};
  ASSERT_TRUE(check("i1").value().stored);
  ASSERT_EQ(events->events.size(), 1u);
  EXPECT_EQ(events->events[0], CoreEvent(ModsChanged{"i1", {ref("ab/cd"), ref("ef/gh")}}));
}

TEST_F(ModUpdateCheckTest, WithTheModeNotifyEachModKeepsItsOwnPolicy) {
  ASSERT_TRUE(check("i1"));
  ASSERT_EQ(feed.requests.size(), 1u);
  EXPECT_EQ(feed.requests[0].channel, RequestChannel::Release);
  EXPECT_EQ(feed.requests[0].mods[0].policy, UpdatePolicy::Notify);
  EXPECT_EQ(effective_update_policy(UpdatePolicy::Pinned, AutoUpdateMode::Auto), UpdatePolicy::Pinned);
  EXPECT_EQ(effective_update_policy(UpdatePolicy::Auto, AutoUpdateMode::Off), UpdatePolicy::Auto);
  EXPECT_EQ(effective_update_policy(UpdatePolicy::Never, AutoUpdateMode::Auto), UpdatePolicy::Notify);
}

TEST_F(ModUpdateCheckTest, AFailedCheckStoresNothing) {
  const std::vector<UpdateCandidate> before{candidate("ab/cd", "1.0.0", "1.0.5")};
  ASSERT_TRUE(store_update_candidates(*repo, "i1", before));
  feed.fail = true;
  auto outcome = check("i1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), CoreError::offline("no network").message());
  EXPECT_EQ(read_update_candidates(*repo, "i1").value(), before);

  // A failure of the library at any step leaves the stored candidates as they were.
  feed.fail = false;
  feed.answer = {candidate("ab/cd", "1.0.0", "1.1.0")};
  bool succeeded = false;
  for (int fail_at = 1; fail_at < 50 && !succeeded; ++fail_at) {
    test::FailingRepo failing(*repo, fail_at);
    if (check("i1", &failing)) {
      succeeded = true;
      EXPECT_GT(fail_at, 5);
    } else {
      EXPECT_EQ(read_update_candidates(*repo, "i1").value(), before) << fail_at;
    }
  }
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(read_update_candidates(*repo, "i1").value(), feed.answer);
}

TEST_F(ModUpdateCheckTest, NothingToSendAsksNothingAndStoresAnEmptyList) {
  ASSERT_TRUE(repo->save_install(install("i2")));
  ASSERT_TRUE(repo->save_profile(profile("p2", "i2")));
  auto outcome = check("i2");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(feed.requests.empty());
  EXPECT_TRUE(outcome->candidates.empty());
  EXPECT_EQ(*setting("updates.i2"), json::JsonValue(json::Array{}));

  auto unknown = check("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), CoreError::not_found("Game install", "nope").message());
}

TEST_F(ModUpdateCheckTest, AsksAboutAtMostAThousandModsAtOnce) {
  ASSERT_TRUE(repo->save_install(install("big")));
  ASSERT_TRUE(repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
    for (int i = 0; i < 1001; ++i) {
      auto reference = fmt::format("m{:04}/mod", i);
      if (auto r = tx.save_mod(mod("big", reference)); !r) return r;
      if (auto r = tx.save_version(version("big", reference, "x" + std::to_string(i), "1.0.0"), {}); !r) return r;
    }
    return {};
  }));
  ASSERT_TRUE(repo->save_profile(profile("pb", "big")));
  feed.answer = {candidate("m0000/mod", "1.0.0", "1.0.1")};
  auto outcome = check("big");
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_EQ(feed.requests.size(), 2u);
  EXPECT_EQ(feed.requests[0].mods.size(), 1000u);
  ASSERT_EQ(feed.requests[1].mods.size(), 1u);
  EXPECT_EQ(feed.requests[1].mods[0].mod_ref, ref("m1000/mod"));
  EXPECT_EQ(outcome->candidates.size(), 1u);  // the same candidate in both answers is kept once
}

}  // namespace
}  // namespace qv::core
