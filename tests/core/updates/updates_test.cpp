// Mod updates over a real library and the real planner, executor and archive port: the pending
// list, the check, the apply with its refusals, automatic runs with their report, and rollback to a
// kept version. The web service and the download queue are fakes.
#include <gtest/gtest.h>

#include "install_fixture.hpp"
#include "qv/core/updates/auto_updates.hpp"
#include "qv/core/updates/mod_rollback.hpp"
#include "qv/core/updates/update_check.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/core/updates/update_settings.hpp"

namespace qv::core::test {
namespace {

// The web service with update answers and one resolution per requested mod.
class UpdatesApi : public FakeApi {
 public:
  PlatformTask<std::vector<UpdateCandidate>> check_updates(UpdateCheckRequest request) const override {
    std::lock_guard lock(mutex);
    checks.push_back(std::move(request));
    if (check_failure) co_return std::unexpected(*check_failure);
    co_return answer;
  }
  PlatformTask<ResolvedGraph> resolve(ResolveRequest request) const override {
    {
      std::lock_guard lock(mutex);
      if (!request.requirements.empty()) {
        if (auto it = by_ref.find(request.requirements.front().mod_ref); it != by_ref.end()) {
          requests.push_back(std::move(request));
          co_return it->second;
        }
      }
    }
    auto planned = FakeApi::resolve(std::move(request));
    co_return co_await std::move(planned);
  }

  std::vector<UpdateCandidate> answer;
  std::optional<CoreError> check_failure;
  mutable std::vector<UpdateCheckRequest> checks;
  std::map<manifest::RefParts, ResolvedGraph> by_ref;
};

class FakeHost : public AutoUpdateTaskHost {
 public:
  void copy_update_mode() override { ++copies; }
  std::optional<std::string> busy_reason() override { return busy; }
  bool may_run() override { return ready; }
  void work_started() override { ++started; }
  void work_ended() override { ++ended; }
  void schedule_auto_deploy() override { ++deploys; }

  int copies = 0;
  std::optional<std::string> busy;
  bool ready = true;
  int started = 0;
  int ended = 0;
  int deploys = 0;
};

UpdateCandidate candidate(std::string_view reference, std::string_view from, std::string_view to, std::string id,
                          bool compatible = true) {
  UpdateCandidate c;
  c.ref = ref(reference);
  c.from = *platform::Version::parse(from);
  c.to = *platform::Version::parse(to);
  c.version_id = std::move(id);
  c.compatible = compatible;
  c.size_bytes = 42;
  c.published_at = time_at(8);
  return c;
}

std::vector<std::string> refs_of(const std::vector<ModUpdate>& updates) {
  std::vector<std::string> out;
  for (const auto& u : updates) out.push_back(u.ref.to_string());
  return out;
}

std::vector<std::string> lines_of(const std::vector<AutoUpdateItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(fmt::format("{} {}>{} {}", i.ref.to_string(), i.from, i.to, i.reason.value_or("-")));
  return out;
}

class UpdatesTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    api = updates_api;
  }

  UpdateService updates() { return UpdateService(install_ports(), install_service()); }
  void expect_held_back_for_review(const std::string& kind_and_rules,
                                   std::vector<std::pair<std::string, std::string>> files, const std::string& package,
                                   const std::string& held_back);

  void store_candidates(const std::vector<UpdateCandidate>& candidates) {
    ASSERT_TRUE(store_update_candidates(*repo, "i1", candidates));
  }
  std::vector<UpdateCandidate> stored_candidates() { return read_update_candidates(*repo, "i1").value(); }

  void set_policy(std::string_view reference, UpdatePolicy policy) {
    auto m = repo->find_mod("i1", ref(reference)).value().value();
    m.update_policy = policy;
    ASSERT_TRUE(repo->save_mod(m));
  }

  // An installed platform mod at 1.0.0 with its update to `to` offered as a package and stored as
  // a candidate; the resolution of the mod plans exactly that package.
  void offer_update(std::string_view reference, std::string_view to, const std::string& new_id,
                    std::vector<std::pair<std::string, std::string>> files = {{"data/a.txt", "new"}},
                    bool has_code = false, const Shape& shape = {}) {
    const std::string old_id = new_id + "-old";
    add(reference, old_id, "1.0.0", shape);
    entries.push_back(entry_of(reference, old_id));
    set_entries(entries);
    auto pkg = write_pkg(reference, to, std::move(files));
    auto item = resolved(reference, to, new_id, pkg, InstallReason::Update);
    item.has_code = has_code;
    updates_api->by_ref[ref(reference)].plan = {item};
    offer(item, pkg);
    pending.push_back(candidate(reference, "1.0.0", to, new_id));
    store_candidates(pending);
  }

  std::size_t events_seen() const { return events->events.size(); }

  std::shared_ptr<UpdatesApi> updates_api = std::make_shared<UpdatesApi>();
  std::vector<ProfileEntry> entries;
  std::vector<UpdateCandidate> pending;
  FakeHost host;
};

TEST_F(UpdatesTest, CheckStoresTheAnswerOnceAndAlwaysGivesThePendingList) {
  add("ab/cd", "c1", "1.0.0");
  add("ef/gh", "g1", "1.0.0");
  updates_api->answer = {candidate("ef/gh", "1.0.0", "1.5.0", "g2"), candidate("ab/cd", "1.0.0", "2.0.0", "c2")};
  auto service = updates();

  auto first = check_mod_updates(service, "i1");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(refs_of(*first), (std::vector<std::string>{"ab/cd", "ef/gh"}));
  EXPECT_EQ((*first)[0].from, "1.0.0");
  EXPECT_EQ((*first)[0].to, "2.0.0");
  EXPECT_EQ((*first)[0].version_id, "c2");
  EXPECT_EQ((*first)[0].size_bytes, 42u);
  ASSERT_EQ(events_seen(), 1u);
  EXPECT_EQ(events->events[0], (CoreEvent{ModsChanged{"i1", {ref("ab/cd"), ref("ef/gh")}}}));

  // The same answer again: nothing written, no event, the same list.
  auto second = check_mod_updates(service, "i1");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(events_seen(), 1u);
  EXPECT_EQ(updates_api->checks.size(), 2u);

  // Without a definition the check asks nothing.
  gsd->failure = CoreError::internal("no definition");
  EXPECT_FALSE(check_mod_updates(service, "i1"));
  EXPECT_EQ(updates_api->checks.size(), 2u);
}

TEST_F(UpdatesTest, CheckWithoutPlatformModsStoresAnEmptyListOnceAndLargeLibrariesGoInChunks) {
  add("ab/local", "l1", "1.0.0");
  auto local = repo->find_mod("i1", ref("ab/local")).value().value();
  local.source = ModSource::Local;
  ASSERT_TRUE(repo->save_mod(local));
  auto service = updates();
  for (int round = 0; round < 2; ++round) {
    auto none = check_mod_updates(service, "i1");
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_TRUE(none->empty());
  }
  EXPECT_TRUE(updates_api->checks.empty());
  EXPECT_EQ(repo->get_setting("updates.i1").value(), json::JsonValue(json::Array{}));
  ASSERT_EQ(events_seen(), 1u);
  EXPECT_EQ(events->events[0], (CoreEvent{ModsChanged{"i1", {}}}));

  ASSERT_TRUE(repo->transaction([&](LibraryRepo& tx) -> CoreResult<void> {
    for (int i = 0; i < 2500; ++i) {
      auto reference = fmt::format("m{:04}/mod", i);
      if (auto r = tx.save_mod(mod("i1", reference)); !r) return r;
      if (auto r = tx.save_version(version("i1", reference, "x" + std::to_string(i), "1.0.0"), {}); !r) return r;
    }
    return {};
  }));
  auto many = check_mod_updates(service, "i1");
  ASSERT_TRUE(many) << many.error().message();
  ASSERT_EQ(updates_api->checks.size(), 3u);
  EXPECT_EQ(updates_api->checks[0].mods.size(), 1000u);
  EXPECT_EQ(updates_api->checks[1].mods.size(), 1000u);
  EXPECT_EQ(updates_api->checks[2].mods.size(), 500u);
  EXPECT_EQ(updates_api->checks[2].mods[0].mod_ref, ref("m2000/mod"));
}

TEST_F(UpdatesTest, PendingListFollowsTheCurrentVersionAndThePolicies) {
  add("ab/auto", "a1", "1.0.0");
  add("ab/code", "k1", "1.0.0", [](StoredVersion& v) {
    v.manifest.kind = manifest::PackageKind::Script;
    RemoteMeta meta;
    meta.thumbnail_url = "https://img.test/k.png";
    v.remote_meta = meta;
  });
  add("ab/never", "n1", "1.0.0");
  add("ab/newer", "w1", "1.0.0");
  add("ab/newer", "w2", "2.0.0");
  add("ab/pinned", "p1", "1.0.0");
  set_policy("ab/auto", UpdatePolicy::Auto);
  set_policy("ab/never", UpdatePolicy::Never);
  pin("ab/pinned", "1.0.0");
  // The entry points at 1.0.0 although 2.0.0 is installed: the candidate 2.0.0 is still newer.
  set_entries({entry_of("ab/newer", "w1")});
  store_candidates({candidate("ab/auto", "1.0.0", "1.1.0", "a2"), candidate("ab/code", "1.0.0", "1.1.0", "k2"),
                    candidate("ab/gone", "1.0.0", "2.0.0", "x2"), candidate("ab/never", "1.0.0", "1.1.0", "n2"),
                    candidate("ab/newer", "1.0.0", "2.0.0", "w3"), candidate("ab/pinned", "1.0.0", "1.1.0", "p2")});
  auto service = updates();

  struct Row {
    AutoUpdateMode mode;
    std::vector<UpdatePolicy> policies;  // of ab/auto, ab/code, ab/never, ab/newer, ab/pinned
  };
  using P = UpdatePolicy;
  for (const auto& row : {Row{AutoUpdateMode::Notify, {P::Auto, P::Notify, P::Notify, P::Notify, P::Pinned}},
                          Row{AutoUpdateMode::Auto, {P::Auto, P::Auto, P::Notify, P::Auto, P::Pinned}},
                          Row{AutoUpdateMode::Off, {P::Auto, P::Notify, P::Notify, P::Notify, P::Pinned}}}) {
    ASSERT_TRUE(store_auto_update_mode(*repo, row.mode));
    auto listed = list_pending_updates(service, "i1");
    ASSERT_TRUE(listed) << listed.error().message();
    // ab/gone is not in the library; ab/newer's entry names 1.0.0, so 2.0.0 would be newer than it
    // is, but the stored candidate is 2.0.0 and the current version is the entry's 1.0.0.
    ASSERT_EQ(refs_of(*listed), (std::vector<std::string>{"ab/auto", "ab/code", "ab/never", "ab/newer", "ab/pinned"}));
    for (std::size_t i = 0; i < listed->size(); ++i) EXPECT_EQ((*listed)[i].policy, row.policies[i]) << i;
  }
  auto listed = list_pending_updates(service, "i1").value();
  // The mod's own policy as the user chooses it: a pinned mod reads as never.
  EXPECT_EQ(listed[0].update_policy, UpdatePolicyChoice::Auto);
  EXPECT_EQ(listed[2].update_policy, UpdatePolicyChoice::Never);
  EXPECT_EQ(listed[4].update_policy, UpdatePolicyChoice::Never);
  EXPECT_TRUE(listed[1].code_consent);
  EXPECT_FALSE(listed[0].code_consent);
  EXPECT_EQ(listed[1].thumbnail_url, "https://img.test/k.png");
  EXPECT_EQ(listed[1].name, "Test");

  // Once the entry follows 2.0.0, the candidate 2.0.0 is no update any more (but stays stored).
  set_entries({entry_of("ab/newer", "w2")});
  EXPECT_EQ(refs_of(list_pending_updates(service, "i1").value()),
            (std::vector<std::string>{"ab/auto", "ab/code", "ab/never", "ab/pinned"}));
  EXPECT_EQ(stored_candidates().size(), 6u);
}

TEST(UpdatePolicyTable, NotifyIsSentAsAutoOnlyInModeAuto) {
  using P = UpdatePolicy;
  using M = AutoUpdateMode;
  struct Row {
    P policy;
    M mode;
    P sent;
  };
  for (const auto& r : {Row{P::Notify, M::Auto, P::Auto}, Row{P::Notify, M::Notify, P::Notify},
                        Row{P::Notify, M::Off, P::Notify}, Row{P::Never, M::Auto, P::Notify},
                        Row{P::Pinned, M::Auto, P::Pinned}, Row{P::Auto, M::Off, P::Auto}}) {
    EXPECT_EQ(effective_update_policy(r.policy, r.mode), r.sent);
  }
}

TEST(UpdatePlanItems, TheWalkKeepsNeverAndTheRequestSendsItAsNotify) {
  using P = UpdatePolicy;
  using M = AutoUpdateMode;
  InstallContext context;
  const auto add = [&](std::string_view ref, P policy, ModSource source, bool installed) {
    StoredMod mod;
    mod.mod_ref = *manifest::RefParts::from_text(ref);
    mod.source = source;
    mod.update_policy = policy;
    context.mods.push_back(mod);
    if (!installed) return;
    StoredVersion version;
    version.mod_ref = mod.mod_ref;
    version.version = *platform::Version::parse("1.0.0");
    context.versions[mod.mod_ref].push_back(version);
  };
  add("ab/notify", P::Notify, ModSource::Platform, true);
  add("ab/never", P::Never, ModSource::Platform, true);
  add("ab/pinned", P::Pinned, ModSource::Platform, true);
  add("ab/local", P::Auto, ModSource::Local, true);
  add("ab/gone", P::Auto, ModSource::Platform, false);
  struct Row {
    M mode;
    std::vector<P> walked;
  };
  for (const auto& r : {Row{M::Auto, {P::Auto, P::Never, P::Pinned}}, Row{M::Notify, {P::Notify, P::Never, P::Pinned}},
                        Row{M::Off, {P::Notify, P::Never, P::Pinned}}}) {
    UpdatePlanItemWalk walk(context, r.mode);
    std::vector<P> walked;
    std::vector<P> sent;
    while (auto item = next_update_plan_item(walk)) {
      walked.push_back(item->policy);
      sent.push_back(effective_update_policy(item->policy, r.mode));
    }
    EXPECT_EQ(walked, r.walked);
    EXPECT_EQ(sent, (std::vector<P>{r.walked[0], P::Notify, P::Pinned}));
  }
}

TEST_F(UpdatesTest, ApplyChecksEveryRefBeforePlanningAnything) {
  offer_update("ab/cd", "2.0.0", "c2");
  offer_update("ab/pin", "2.0.0", "p2");
  add("ab/same", "s1", "1.0.0");
  pending.push_back(candidate("ab/same", "0.9.0", "1.0.0", "s1"));
  store_candidates(pending);
  pin("ab/pin", "1.0.0");
  auto service = updates();
  auto apply = [&](std::vector<std::string> names) {
    std::vector<manifest::RefParts> refs;
    for (const auto& n : names) refs.push_back(store::test::ref(n));
    return apply_mod_updates(service, "i1", refs, {}, nullptr, true, true);
  };

  struct Row {
    std::vector<std::string> refs;
    std::string message;
  };
  for (const auto& row : {Row{{"ab/cd", "ab/pin"}, "ab/pin is pinned. Unpin it to update it."},
                          Row{{"zz/none"}, "Mod `zz/none` was not found."},
                          Row{{"ab/same"}, "Update for `ab/same` was not found."}}) {
    auto refused = apply(row.refs);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), row.message);
  }
  EXPECT_TRUE(updates_api->requests.empty());
  EXPECT_TRUE(apply({}).value().empty());
  EXPECT_EQ(stored_candidates().size(), 3u);
}

TEST_F(UpdatesTest, ApplyInstallsTheUpdateAndOnlyItsCandidateLeaves) {
  offer_update("ab/cd", "2.0.0", "c2");
  offer_update("ef/gh", "1.5.0", "g2");
  auto service = updates();
  auto done = apply_mod_updates(service, "i1", {ref("ab/cd")}, {}, nullptr, false, false);
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_EQ(done->size(), 1u);
  EXPECT_EQ((*done)[0].id, "c2");
  EXPECT_EQ(stored_profile("p1").entries[0], entry_of("ab/cd", "c2"));
  ASSERT_EQ(stored_candidates().size(), 1u);
  EXPECT_EQ(stored_candidates()[0].ref, ref("ef/gh"));
  EXPECT_TRUE(service.install().state().plans.empty());
}

TEST_F(UpdatesTest, ApplyRefusesNewModsAndNewCodeWithoutPermission) {
  offer_update("ab/cd", "2.0.0", "c2");
  auto service = updates();
  auto held_plans = [&] { return service.install().state().plans.size(); };

  // A dependency outside the library.
  updates_api->by_ref[ref("ab/cd")].plan.push_back(listed("xy/new", "1.0.0", "x1"));
  updates_api->by_ref[ref("ab/cd")].plan.back().reason = InstallReason::Dependency;
  auto refused = apply_mod_updates(service, "i1", {ref("ab/cd")}, {}, nullptr, false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::permission_denied(
                                 "The update needs Mod xy/new 1.0.0, which isn't installed yet. Review the update to add it."));
  EXPECT_EQ(held_plans(), 0u);
  updates_api->by_ref[ref("ab/cd")].plan.pop_back();

  // The update starts running code while the current version does not.
  updates_api->by_ref[ref("ab/cd")].plan[0].has_code = true;
  refused = apply_mod_updates(service, "i1", {ref("ab/cd")}, {}, nullptr, false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::permission_denied(
                                 "Mod ab/cd 2.0.0 runs code in your game. Review the update and confirm that you trust it."));
  EXPECT_EQ(held_plans(), 0u);
  EXPECT_TRUE(downloads->enqueued.empty());

  // The current version runs code too, but the update adds a code file: the executor's gate refuses.
  auto current = repo->get_version("i1", "c2-old").value().value();
  RemoteMeta meta;
  meta.has_code = true;
  ASSERT_TRUE(repo->set_remote_meta("i1", current.id, meta));
  auto pkg = write_pkg("ab/cd", "2.0.0", {{"data/a.txt", "new"}, {"data/run.lua", "print()"}}, "", "cd-code.qorv");
  auto item = resolved("ab/cd", "2.0.0", "c2", pkg, InstallReason::Update);
  item.has_code = true;
  updates_api->by_ref[ref("ab/cd")].plan = {item};
  offer(item, pkg);
  refused = apply_mod_updates(service, "i1", {ref("ab/cd")}, {}, nullptr, false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Permission denied: ab/cd 2.0.0 adds or changes code that runs in your game (data/run.lua). Review the "
            "update and confirm that you trust it.");
  EXPECT_FALSE(repo->get_version("i1", "c2").value());
  EXPECT_EQ(stored_candidates().size(), 1u);

  // With consent it goes in.
  updates_api->by_ref[ref("ab/cd")].plan = {item};
  auto done = apply_mod_updates(service, "i1", {ref("ab/cd")}, {}, nullptr, true, false);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(stored_candidates().empty());
}

// Updates of a mod without code, which the service says hold none, that run code all the same: the
// automatic run leaves each for the player's review, as it does an update the service says runs
// code; with consent it goes in. `kind_and_rules` ends the new version's manifest.
void UpdatesTest::expect_held_back_for_review(const std::string& kind_and_rules,
                                              std::vector<std::pair<std::string, std::string>> files,
                                              const std::string& package, const std::string& held_back) {
  ASSERT_TRUE(store_auto_update_mode(*repo, AutoUpdateMode::Auto));
  offer_update("ab/cd", "2.0.0", "c2");
  const std::string manifest_text =
      std::string(R"({"schemaVersion":1,"id":"ab/cd","name":"Mod ab/cd","version":"2.0.0","summary":"A test mod.",)"
                  R"("authors":[{"name":"Tester"}],"license":"MIT",)") +
      kind_and_rules;
  auto pkg = write_pkg("ab/cd", "2.0.0", std::move(files), manifest_text, package);
  auto item = resolved("ab/cd", "2.0.0", "c2", pkg, InstallReason::Update);
  item.has_code = false;
  updates_api->by_ref[ref("ab/cd")].plan = {item};
  offer(item, pkg);
  auto service = updates();

  auto ran = run_auto_updates(service, host, false);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_TRUE((*ran)->updated.empty());
  EXPECT_EQ(lines_of((*ran)->needs_consent), (std::vector<std::string>{held_back}));
  EXPECT_FALSE(repo->get_version("i1", "c2").value());
  EXPECT_EQ(stored_candidates().size(), 1u);

  updates_api->by_ref[ref("ab/cd")].plan = {item};
  auto done = apply_mod_updates(service, "i1", {ref("ab/cd")}, {}, nullptr, true, false);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(repo->get_version("i1", "c2").value());
}

// A new version that installs a plain file under the name of a plug-in.
TEST_F(UpdatesTest, AnAutomaticRunHoldsBackAFileInstalledUnderACodeName) {
  expect_held_back_for_review(
      R"("kind":"asset-pack","categories":["visuals"],"game":{"id":"gta6","builds":"*"},)"
      R"("install":[{"from":"data/a.txt","to":"mods:/a.txt"},{"from":"data/shader.bin","to":"plugins:/shader.asi"}]})",
      {{"data/a.txt", "new"}, {"data/shader.bin", "MZ"}}, "cd-renamed.qorv",
      "ab/cd 1.0.0>2.0.0 ab/cd 2.0.0 adds or changes code that runs in your game (data/shader.bin). Review the "
      "update and confirm that you trust it.");
}

// A new version that turns the mod into a script mod whose scripts have no name the code check knows.
TEST_F(UpdatesTest, AnAutomaticRunHoldsBackAModBecomingAKindThatRunsCode) {
  expect_held_back_for_review(
      R"("kind":"script","categories":["visuals"],"game":{"id":"gta6","builds":"*"},)"
      R"("dependencies":[{"id":"loader:script-hook","version":"*"}],"install":[{"from":"data/","to":"mods:/"}]})",
      {{"data/menu.ysc", "script"}}, "cd-script.qorv",
      "ab/cd 1.0.0>2.0.0 Mod ab/cd 2.0.0 runs code in your game. Review the update and confirm that you trust it.");
}

TEST_F(UpdatesTest, ScheduledRunsCheckAtMostEverySixHours) {
  offer_update("ab/cd", "2.0.0", "c2");
  set_policy("ab/cd", UpdatePolicy::Auto);
  ASSERT_TRUE(store_auto_update_mode(*repo, AutoUpdateMode::Off));
  updates_api->answer = pending;
  auto service = updates();
  ASSERT_TRUE(record_auto_update_check(*repo, "i1", time_at(6, 1)));

  // 5 h 59 min after the last check: nothing at all.
  auto early = run_auto_updates(service, host, true);
  ASSERT_TRUE(early) << early.error().message();
  EXPECT_FALSE(*early);
  EXPECT_TRUE(updates_api->checks.empty());
  EXPECT_EQ(host.copies, 1);

  // At 6 h: checked, recorded, applied.
  clock->time = time_at(12, 1);
  auto ran = run_auto_updates(service, host, true);
  ASSERT_TRUE(ran) << ran.error().message();
  ASSERT_TRUE(*ran);
  EXPECT_EQ(updates_api->checks.size(), 1u);
  EXPECT_TRUE(auto_update_check_due(*repo, "i1", time_at(18, 1)).value());
  EXPECT_FALSE(auto_update_check_due(*repo, "i1", time_at(18, 0, 59)).value());
  EXPECT_EQ(lines_of((*ran)->updated), (std::vector<std::string>{"ab/cd 1.0.0>2.0.0 -"}));
  EXPECT_EQ((*ran)->id, fmt::format("i1-{}", platform::to_unix_millis(time_at(12, 1))));
  EXPECT_EQ(read_auto_update_report(*repo).value(), *ran);

  // Mode off without any mod set to auto: not wanted, nothing checked or recorded.
  set_policy("ab/cd", UpdatePolicy::Notify);
  clock->time = time_at(23);
  EXPECT_FALSE(auto_update_wanted(install_ports(), "i1").value());
  EXPECT_FALSE(run_auto_updates(service, host, true).value());
  EXPECT_EQ(updates_api->checks.size(), 1u);
}

TEST_F(UpdatesTest, RunSortsUpdatesIntoTheirListsAndStopsWhileTheGameRuns) {
  ASSERT_TRUE(store_auto_update_mode(*repo, AutoUpdateMode::Auto));
  offer_update("ab/code", "2.0.0", "k2", {{"data/a.txt", "new"}}, false,
               [](StoredVersion& v) { v.manifest.kind = manifest::PackageKind::Script; });
  offer_update("ab/incompatible", "2.0.0", "i2");
  offer_update("ab/notify", "2.0.0", "n2");
  offer_update("ab/revoked", "2.0.0", "r2");
  offer_update("ab/pinned", "2.0.0", "p2");
  pin("ab/pinned", "1.0.0");
  set_policy("ab/notify", UpdatePolicy::Never);
  pending[1].compatible = false;
  store_candidates(pending);
  store_setting("revocations.list",
                R"({"checkedAt":"2025-03-07T10:00:00Z","etag":null,"list":{"generatedAt":"2025-03-07T09:00:00Z",)"
                R"("items":[{"createdAt":"2025-03-07T09:00:00Z","fileSha256":"00","reason":"bad","severity":"high",)"
                R"("versionId":"r2"}],"keyId":"k"}})");
  auto service = updates();

  auto ran = run_auto_updates(service, host, false);
  ASSERT_TRUE(ran) << ran.error().message();
  const AutoUpdateReport& report = **ran;
  EXPECT_TRUE(report.updated.empty());
  EXPECT_EQ(lines_of(report.needs_consent),
            (std::vector<std::string>{"ab/code 1.0.0>2.0.0 the mod runs code in your game; review the update"}));
  EXPECT_EQ(lines_of(report.skipped),
            (std::vector<std::string>{"ab/incompatible 1.0.0>2.0.0 not compatible with the current game build",
                                      "ab/revoked 1.0.0>2.0.0 this version was revoked"}));
  EXPECT_EQ(report.available, 1u);  // the incompatible one; never and pinned are not counted
  EXPECT_FALSE(report.postponed);
  // Nothing was planned for any of them; the report is stored with one event.
  EXPECT_TRUE(updates_api->requests.empty());
  EXPECT_EQ(read_auto_update_report(*repo).value(), report);
  const auto stored_events = events_seen();
  EXPECT_EQ(events->events.back(), (CoreEvent{ModsChanged{"i1", {ref("ab/code")}}}));

  // The same review list again (a later run): nothing stored, no event.
  clock->time = time_at(13);
  auto again = run_auto_updates(service, host, false);
  ASSERT_TRUE(again && *again);
  EXPECT_NE((*again)->id, report.id);
  EXPECT_EQ(read_auto_update_report(*repo).value()->id, report.id);
  EXPECT_EQ(events_seen(), stored_events);

  // Two updates to apply while the game runs: postponed at the first, neither listed.
  set_policy("ab/notify", UpdatePolicy::Auto);
  offer_update("ab/second", "2.0.0", "s2");
  game->running.insert("i1");
  auto postponed = run_auto_updates(service, host, false);
  ASSERT_TRUE(postponed && *postponed);
  EXPECT_EQ((*postponed)->postponed, "the game is running");
  EXPECT_EQ((*postponed)->updated.size() + (*postponed)->skipped.size(), 2u);  // incompatible, revoked
  EXPECT_EQ((*postponed)->needs_consent.size(), 1u);
  EXPECT_TRUE(updates_api->requests.empty());

  // The application's busy reason stops it the same way.
  game->running.clear();
  host.busy = "downloads are running";
  auto busy = run_auto_updates(service, host, false);
  EXPECT_EQ((*busy)->postponed, "downloads are running");
  EXPECT_TRUE(updates_api->requests.empty());
}

TEST_F(UpdatesTest, AFailedDownloadSkipsOnlyThatUpdate) {
  ASSERT_TRUE(store_auto_update_mode(*repo, AutoUpdateMode::Auto));
  offer_update("ab/one", "2.0.0", "o2");
  offer_update("ab/two", "2.0.0", "t2");
  offer_update("ab/three", "2.0.0", "h2");
  downloads->files.erase("t2");
  // One update needs a mod the library lacks; the last one finds the service unreachable.
  offer_update("ab/needs", "2.0.0", "d2");
  updates_api->by_ref[ref("ab/needs")].plan.push_back(listed("xy/new", "1.0.0", "x1"));
  offer_update("ab/zoff", "2.0.0", "z2");
  updates_api->by_ref.erase(ref("ab/zoff"));
  api->resolve_failure = CoreError::offline("no network");
  auto service = updates();
  auto outcome = run_auto_updates(service, host, false);
  ASSERT_TRUE(outcome && *outcome);
  const auto& report = *outcome;
  EXPECT_EQ(lines_of(report->updated), (std::vector<std::string>{"ab/one 1.0.0>2.0.0 -", "ab/three 1.0.0>2.0.0 -"}));
  EXPECT_EQ(lines_of(report->skipped), (std::vector<std::string>{"ab/two 1.0.0>2.0.0 Download failed: download failed"}));
  EXPECT_EQ(lines_of(report->needs_consent),
            (std::vector<std::string>{"ab/needs 1.0.0>2.0.0 The update needs Mod xy/new 1.0.0, which isn't installed "
                                      "yet. Review the update to add it."}));
  EXPECT_EQ(report->postponed, "offline: no network");
  EXPECT_EQ(report->id, fmt::format("i1-{}", platform::to_unix_millis(time_at(12))));
  EXPECT_EQ(report->install_id, "i1");
  EXPECT_EQ(report->at, time_at(12));
  EXPECT_EQ(stored_candidates().size(), 3u);
  EXPECT_EQ(events->events.back(),
            (CoreEvent{ModsChanged{"i1", {ref("ab/needs"), ref("ab/one"), ref("ab/three")}}}));
}

TEST_F(UpdatesTest, RollbackGoesToTheNewestKeptVersionBelowTheCurrentOne) {
  add("ab/cd", "c1", "1.0.0");
  add("ab/cd", "c2", "1.1.0");
  add("ab/cd", "c3", "1.2.0");
  add("ab/single", "s1", "1.0.0");
  set_entries({entry_of("ab/cd", "c3")});
  auto other = profile("p2", "i1");
  other.entries = {entry_of("ab/cd", "c1")};
  ASSERT_TRUE(repo->save_profile(other));
  const CorePorts p = install_ports();

  auto first = rollback_mod_version(p, "i1", ref("ab/cd"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->id, "c2");
  EXPECT_EQ(stored_profile("p1").entries[0].version_id, "c2");
  // The pin moves the profile that named yet another version as well.
  EXPECT_EQ(stored_profile("p2").entries[0].version_id, "c2");
  auto mod = repo->find_mod("i1", ref("ab/cd")).value().value();
  EXPECT_EQ(mod.update_policy, UpdatePolicy::Pinned);
  EXPECT_EQ(mod.pinned_version, platform::Version::parse("1.1.0").value());

  auto second = rollback_mod_version(p, "i1", ref("ab/cd"));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->id, "c1");
  EXPECT_EQ(stored_profile("p1").entries[0].version_id, "c1");
  EXPECT_EQ(stored_profile("p2").entries[0].version_id, "c1");

  EXPECT_EQ(rollback_mod_version(p, "i1", ref("ab/cd")).error().message(),
            "No earlier version of ab/cd is kept on this computer.");
  EXPECT_EQ(rollback_mod_version(p, "i1", ref("ab/single")).error().message(),
            "No earlier version of ab/single is kept on this computer.");
  EXPECT_EQ(rollback_mod_version(p, "i1", ref("zz/none")).error().message(), "Mod `zz/none` was not found.");
}

}  // namespace
}  // namespace qv::core::test
