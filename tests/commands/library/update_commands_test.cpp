// The mod update, rollback, automatic update report, revocation and program update status commands
// over the real backend (see update_commands_fixture.hpp).
#include "qv/backend/updates/update_steps.hpp"

#include <condition_variable>
#include <shared_mutex>
#include <string>
#include <thread>

#include "failing_repo.hpp"
#include "qv/backend/settings/settings_value.hpp"
#include "qv/backend/tasks/auto_update_task.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "update_commands_fixture.hpp"
#include "../../support/log_line.hpp"

namespace qv::commands::update_test {
namespace {

// The address of a service that was there a moment ago: every request to it fails offline.
std::string closed_service_base() {
  qv::testing::LoopbackServer closed;
  closed.start();
  return closed.base_url();
}

// The members "policy" and "updatePolicy" of each listed update, by reference.
std::map<std::string, std::string> policies_of(const std::string& answer) {
  std::map<std::string, std::string> out;
  auto value = json::parse(std::string_view(answer).substr(3));
  if (!value || !value->as_array()) return out;
  for (const auto& item : *value->as_array()) {
    const auto& o = *item.as_object();
    out[*o.find("ref")->as_string()] = *o.find("policy")->as_string() + "/" + *o.find("updatePolicy")->as_string();
  }
  return out;
}

TEST_F(UpdateCommandsTest, ACheckWithoutCatalogueModsOrWithoutAnInstallAsksNothing) {
  auto local = store::test::make_manifest("me/local", "1.0.0");
  core_types::StoredMod mod;
  mod.install_id = "i1";
  mod.mod_ref = store::test::ref("me/local");
  mod.name = "Local";
  mod.source = core_types::ModSource::Local;
  ASSERT_TRUE(repo->save_mod(mod));
  core_types::StoredVersion version;
  version.id = "local-1";
  version.install_id = "i1";
  version.mod_ref = mod.mod_ref;
  version.version = *platform::Version::parse("1.0.0");
  version.manifest = local;
  version.staging_path = downloads.root() / "library" / "local-1";
  ASSERT_TRUE(repo->save_version(version, {}));

  EXPECT_EQ(call("updates_check"), "ok []");
  EXPECT_EQ(update_checks_sent(), 0u);
  EXPECT_EQ(setting_text("updates.i1"), "[]");

  ASSERT_TRUE(core::remove_game_install_records(*repo, "i1"));
  EXPECT_EQ(call("updates_check"), "ok []");
  EXPECT_EQ(update_checks_sent(), 0u);
}

TEST_F(UpdateCommandsTest, ThePolicyTableHoldsAndAutomaticUpdatesRunInTheBackground) {
  for (const std::string name : {"auto", "notify", "pin", "never"}) {
    install_mod("ab/" + name, name + "-1", "1.0.0");
    offer("ab/" + name, "1.0.0", "2.0.0", name + "-2");
  }
  install_mod("ab-c/aa", "aa-1", "1.0.0");
  offer("ab-c/aa", "1.0.0", "1.1.0", "aa-2", false, R"("Faster traffic.")");
  set_policy("ab/auto", core_types::UpdatePolicy::Auto);
  set_policy("ab/pin", core_types::UpdatePolicy::Pinned);
  set_policy("ab/never", core_types::UpdatePolicy::Never);
  std::function<bool()> idle = [&] { return !backend::auto_update_run_in_progress().load() && real->running_jobs.load() == 0; };

  // Mode notify (nothing stored): only the mod set to auto is updated without asking.
  const std::string first = call("updates_check");
  EXPECT_EQ(policies_of(first), (std::map<std::string, std::string>{{"ab/auto", "auto/auto"},
                                                                     {"ab/notify", "notify/notify"},
                                                                     {"ab/pin", "pinned/never"},
                                                                     {"ab/never", "notify/never"},
                                                                     {"ab-c/aa", "notify/notify"}}));
  // Owner before slug: every mod of "ab" comes before "ab-c", whose joined text sorts first.
  EXPECT_LT(first.find("\"ab/pin\""), first.find("\"ab-c/aa\""));
  EXPECT_NE(first.find(R"({"ref":"ab-c/aa","name":"Mod ab-c/aa","thumbnailUrl":null,"from":"1.0.0","to":"1.1.0",)"
                       R"("versionId":"aa-2","changelogExcerpt":"Faster traffic.","compatible":true,"sizeBytes":)"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find(R"("publishedAt":"2026-01-01T00:00:00.250Z","policy":"notify","updatePolicy":"notify","codeConsent":false})"),
            std::string::npos);
  EXPECT_NE(first.find(R"("versionId":"auto-2","changelogExcerpt":null,)"), std::string::npos);
  ASSERT_TRUE(net::testing::eventually([&] { return setting_text("autoUpdates.report").find("ab/auto") != std::string::npos; }));
  ASSERT_TRUE(net::testing::eventually(idle));
  EXPECT_TRUE(repo->get_version("i1", "auto-2").value());

  // Mode auto (the settings' default, which each automatic run copies): notify counts as auto; one
  // background run applies both such updates.
  backend::Settings settings = real->load_settings().value();
  settings.mod_updates = backend::ModUpdatesMode::auto_;
  ASSERT_TRUE(repo->put_setting(backend::kSettingsKey, settings.to_value()));
  put_setting("autoUpdates.mode", R"("auto")");
  const std::string second = call("updates_check");
  EXPECT_EQ(policies_of(second), (std::map<std::string, std::string>{{"ab/notify", "auto/notify"},
                                                                      {"ab/pin", "pinned/never"},
                                                                      {"ab/never", "notify/never"},
                                                                      {"ab-c/aa", "auto/notify"}}));
  ASSERT_TRUE(net::testing::eventually([&] { return setting_text("autoUpdates.report").find("ab-c/aa") != std::string::npos; }));
  ASSERT_TRUE(net::testing::eventually(idle));
  EXPECT_NE(setting_text("autoUpdates.report").find(R"("updated":[{"from":"1.0.0","name":"Mod ab/notify")"), std::string::npos)
      << setting_text("autoUpdates.report");
  EXPECT_EQ(downloads.server.seen("notify-2.qorv").size(), 1u);
  EXPECT_EQ(downloads.server.seen("aa-2.qorv").size(), 1u);
  EXPECT_TRUE(downloads.server.seen("pin-2.qorv").empty());
  EXPECT_TRUE(downloads.server.seen("never-2.qorv").empty());
}

TEST_F(UpdateCommandsTest, OfflineTheStoredCandidatesStayAsTheyWere) {
  install_mod("ab/cd", "cd-1", "1.0.0");
  offer("ab/cd", "1.0.0", "2.0.0", "cd-2");
  ASSERT_TRUE(call("updates_check").starts_with("ok [{"));
  const std::string stored = setting_text("updates.i1");
  ASSERT_NE(stored.find("cd-2"), std::string::npos);

  const std::string dead_base = closed_service_base();
  wire(dead_base);
  sign_in();
  const std::string answer = call("updates_check");
  EXPECT_TRUE(answer.starts_with(R"(err {"code":"OFFLINE","message":"You appear to be offline: )")) << answer;
  EXPECT_EQ(setting_text("updates.i1"), stored);
}

// Checks the page makes while the service is out of reach: the page shows the answer, the
// dispatcher writes no record of it.
TEST_F(UpdateCommandsTest, OfflineChecksLeaveNoRecordOfTheirReply) {
  install_mod("ab/cd", "cd-1", "1.0.0");
  const std::string dead_base = closed_service_base();
  wire(dead_base);
  sign_in();
  platform::LogCapture logs;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(call("updates_check").starts_with(R"(err {"code":"OFFLINE")"));
  for (const auto& r : logs.records()) EXPECT_NE(r.target, "qv_app::commands") << ::qv::testing::log_line(r);
}

TEST_F(UpdateCommandsTest, ApplyChecksTheReferencesThenTheJobRefusesPinsAndNewCode) {
  install_mod("ab/cd", "cd-1", "1.0.0");
  install_mod("ab/pin", "pin-1", "1.0.0");
  install_mod("ab/art", "art-1", "1.0.0");
  offer("ab/cd", "1.0.0", "2.0.0", "cd-2");
  offer("ab/pin", "1.0.0", "2.0.0", "pin-2");
  offer("ab/art", "1.0.0", "2.0.0", "art-2", true);
  ASSERT_TRUE(call("updates_check").starts_with("ok [{"));
  set_policy("ab/pin", core_types::UpdatePolicy::Pinned);

  const std::string bad = call("updates_apply", R"({"refs":["ab/cd","not a ref"]})");
  EXPECT_TRUE(bad.starts_with(R"(err {"code":"VALIDATION","message":"\"not a ref\" isn't a mod reference (owner/slug): )"))
      << bad;
  EXPECT_TRUE(page.of("job://finished").empty());
  EXPECT_EQ(real->running_jobs.load(), 0u);

  const auto pinned = finished(job_of(call("updates_apply", R"({"refs":["ab/cd","ab/pin"],"codeConsent":true})")));
  EXPECT_EQ(error_of(pinned), R"({"code":"CONFLICT","message":"ab/pin is pinned. Unpin it to update it."})");
  EXPECT_TRUE(downloads.server.seen("cd-2.qorv").empty());
  EXPECT_TRUE(downloads.server.seen("pin-2.qorv").empty());

  const auto refused = finished(job_of(call("updates_apply", R"({"refs":["ab/art"]})")));
  EXPECT_EQ(error_of(refused),
            R"({"code":"PERMISSION_DENIED","message":"Permission denied: Mod ab/art 2.0.0 runs code in your game. )"
            R"(Review the update and confirm that you trust it."})");
  EXPECT_FALSE(repo->get_version("i1", "art-2").value());
  const auto consented = finished(job_of(call("updates_apply", R"({"refs":["ab/art"],"codeConsent":true})")));
  EXPECT_EQ(error_of(consented), "<none>");
  EXPECT_TRUE(repo->get_version("i1", "art-2").value());

  const std::uint64_t deploys = real->auto_deploy().generation();
  const std::string empty = call("updates_apply", R"({"refs":[]})");
  ASSERT_TRUE(empty.starts_with(R"(ok {"jobId":"job_)")) << empty;
  const auto nothing = finished(job_of(empty));
  EXPECT_EQ(json::to_compact(*nothing.as_object()->find("ok")), "true");
  EXPECT_TRUE(net::testing::eventually([&] { return real->auto_deploy().generation() > deploys; }));
}

TEST_F(UpdateCommandsTest, RollbackNeedsAnEarlierKeptVersionAndPinsTheMod) {
  install_mod("ab/cd", "cd-1", "1.0.0");
  EXPECT_EQ(call("mod_rollback", R"({"modRef":"ab/cd"})"),
            R"(err {"code":"CONFLICT","message":"No earlier version of ab/cd is kept on this computer."})");

  offer("ab/cd", "1.0.0", "2.0.0", "cd-2");
  ASSERT_TRUE(call("updates_check").starts_with("ok [{"));
  ASSERT_EQ(error_of(finished(job_of(call("updates_apply", R"({"refs":["ab/cd"]})")))), "<none>");
  EXPECT_EQ(call("updates_check"), "ok []");

  const std::uint64_t deploys = real->auto_deploy().generation();
  EXPECT_EQ(call("mod_rollback", R"({"modRef":" ab/cd "})"), "ok null");
  EXPECT_GT(real->auto_deploy().generation(), deploys);
  EXPECT_EQ(policies_of(call("updates_check")), (std::map<std::string, std::string>{{"ab/cd", "pinned/never"}}));
  const auto pinned = finished(job_of(call("updates_apply", R"({"refs":["ab/cd"]})")));
  EXPECT_EQ(error_of(pinned), R"({"code":"CONFLICT","message":"ab/cd is pinned. Unpin it to update it."})");
}

TEST_F(UpdateCommandsTest, BelowTheSupportedVersionOnlyApplyAndRollbackRefuse) {
  const std::string gate = (data_dir / "app-update.json").string();
  struct Case {
    std::string file;
    std::string status;
  };
  const std::vector<Case> cases{
      {"", R"({"currentVersion":"1.2.0","readOnly":false,"minSupportedVersion":null,"gsdRequiresApp":null})"},
      {R"({"minSupported":"1.2.0"})",
       R"({"currentVersion":"1.2.0","readOnly":false,"minSupportedVersion":"1.2.0","gsdRequiresApp":null})"},
      {R"({"minSupported":" 1.2.0-beta.1 "})",
       R"({"currentVersion":"1.2.0","readOnly":false,"minSupportedVersion":"1.2.0-beta.1","gsdRequiresApp":null})"},
      {R"({"minSupported":)",
       R"({"currentVersion":"1.2.0","readOnly":false,"minSupportedVersion":null,"gsdRequiresApp":null})"},
      {R"({"minSupported":"soon"})",
       R"({"currentVersion":"1.2.0","readOnly":false,"minSupportedVersion":null,"gsdRequiresApp":null})"},
      {R"({"minSupported":"0.1.0","minSupported":"9.0.0"})",
       R"({"currentVersion":"1.2.0","readOnly":false,"minSupportedVersion":null,"gsdRequiresApp":null})"},
      {R"({"minSupported":"1.2.1"})",
       R"({"currentVersion":"1.2.0","readOnly":true,"minSupportedVersion":"1.2.1","gsdRequiresApp":null})"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(gate);
    if (!c.file.empty()) {
      ASSERT_TRUE(platform::write_file_atomic(gate, c.file, "json.tmp"));
    }
    reset_update_gate_cache();
    EXPECT_EQ(call("app_update_status"), "ok " + c.status) << c.file;
  }
  // A newer definition that the definition service refused names the program version it needs,
  // beside the gate's minimum.
  {
    gsd::GsdService& definitions = *real->services()->get().definitions;
    std::unique_lock lock(definitions.mutex());
    definitions.state_unlocked().requires_app = "1.3.0";
  }
  EXPECT_EQ(call("app_update_status"),
            R"(ok {"currentVersion":"1.2.0","readOnly":true,"minSupportedVersion":"1.2.1","gsdRequiresApp":"1.3.0"})");

  const std::string refused =
      R"(err {"code":"CONFLICT","message":"Quorvel VI 1.2.0 is no longer supported (the minimum is 1.2.1). )"
      R"(Update the app to install, update or deploy mods. Restore vanilla still works."})";
  EXPECT_EQ(call("updates_apply", R"({"refs":["not a ref"]})"), refused);
  EXPECT_EQ(call("mod_rollback", R"({"modRef":"ab/cd"})"), refused);
  EXPECT_EQ(call("updates_check"), "ok []");
  EXPECT_TRUE(page.of("job://finished").empty());
}

TEST_F(UpdateCommandsTest, TheAutomaticUpdateReportIsAnsweredInItsRecordOrder) {
  EXPECT_EQ(call("updates_auto_report"), "ok null");

  const std::string stored =
      R"({"skipped":[],"postponed":null,"available":3,"updated":[{"ref":"ab/cd","name":"Cd","from":"1.0.0",)"
      R"("to":"1.1.0","reason":null,"extra":1}],"needsConsent":[{"reason":"the mod runs code in your game; review )"
      R"(the update","to":"2","from":"1","name":"Ef","ref":"ab/ef"}],"installId":"i0","id":"i0-1741456800000",)"
      R"("at":"2025-03-08T20:00:00+02:00"})";
  put_setting("autoUpdates.report", stored);
  const std::string expected =
      R"(ok {"id":"i0-1741456800000","installId":"i0","at":"2025-03-08T18:00:00Z","updated":[{"ref":"ab/cd",)"
      R"("name":"Cd","from":"1.0.0","to":"1.1.0"}],"needsConsent":[{"ref":"ab/ef","name":"Ef","from":"1","to":"2",)"
      R"("reason":"the mod runs code in your game; review the update"}],"skipped":[],"available":3})";
  EXPECT_EQ(call("updates_auto_report"), expected);
  EXPECT_EQ(call("updates_auto_report"), expected);

  std::string no_slash = stored;
  no_slash.replace(no_slash.find(R"("ab/cd")"), 7, R"("abcd")");
  put_setting("autoUpdates.report", no_slash);
  const std::string kept = setting_text("autoUpdates.report");
  EXPECT_EQ(call("updates_auto_report"), "ok null");
  EXPECT_EQ(setting_text("autoUpdates.report"), kept);

  std::string huge = stored;
  huge.replace(huge.find(R"("available":3)"), 13, R"("available":4294967296)");
  put_setting("autoUpdates.report", huge);
  EXPECT_TRUE(call("updates_auto_report").starts_with(R"(err {"code":"INTERNAL","message":"unexpected data shape: )"));
  huge.replace(huge.find("4294967296"), 10, "4294967295");
  put_setting("autoUpdates.report", huge);
  EXPECT_NE(call("updates_auto_report").find(R"("available":4294967295})"), std::string::npos);
}

class RevocationCommands : public UpdateCommandsTest {
 protected:
  void SetUp() override {
    UpdateCommandsTest::SetUp();
    install_mod("ab/cd", "cd-1", "1.0.0");
    install_mod("ab/ef", "ef-1", "1.0.0");
    install_mod("ab/gh", "gh-1", "1.0.0");
    // The active profile keeps "ab/gh" switched off.
    auto profile = repo->get_profile("p1").value().value();
    for (auto& entry : profile.entries) entry.enabled = entry.mod_ref.to_string() != "ab/gh";
    ASSERT_TRUE(repo->save_profile(profile));

    const auto ef = repo->get_version("i1", "ef-1").value().value();
    ASSERT_TRUE(ef.package_sha256);
    std::string upper = core_types::digest_hex(*ef.package_sha256);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    core_types::StoredRevocations stored;
    stored.list.items = {
        {"", "cd-1", "worse", core_types::RevocationSeverity::Critical, "2025-01-02T00:00:00Z", std::nullopt},
        {"", "cd-1", "bad", core_types::RevocationSeverity::High, "2025-01-01T00:00:00Z", std::nullopt},
        {" " + upper + " ", "elsewhere", "by hash", core_types::RevocationSeverity::Low, "2025-01-03T00:00:00Z", std::nullopt},
        {"", "gh-1", "withdrawn", core_types::RevocationSeverity::High, "2025-01-04T00:00:00Z", "2025-02-01T00:00:00Z"},
    };
    ASSERT_TRUE(core::save_stored_revocations(*repo, stored));
    ASSERT_TRUE(core::save_reinstated_notices(
        *repo, {notice("i1", "gh-1"), notice("i2", "gh-1"), notice("i1", "gone-1")}));
  }
  static core_types::ReinstatedNotice notice(std::string install, std::string version_id) {
    return core_types::ReinstatedNotice{std::move(install), store::test::ref("ab/gh"), std::move(version_id), "withdrawn",
                                  core_types::RevocationSeverity::High, "2025-01-04T00:00:00Z", "2025-02-01T00:00:00Z"};
  }
  std::string stored_notice_ids() {
    std::string out;
    const auto notices = core::load_reinstated_notices(*repo).value();
    for (const auto& n : notices) out += n.install + ":" + n.version_id + ";";
    return out;
  }
};

TEST_F(RevocationCommands, RowsInForceThenReinstatedRowsSignedOutAndOffline) {
  const std::string dead_base = closed_service_base();
  secrets = std::make_shared<core_types::MemorySecretStore>();
  wire(dead_base);
  ASSERT_EQ(call("updates_check"), R"(err {"code":"NOT_SIGNED_IN","message":"Sign in to Quorvel to do this."})");

  const std::string expected =
      R"(ok [{"ref":"ab/cd","name":"Mod ab/cd","version":"1.0.0","versionId":"cd-1","reason":"worse",)"
      R"("severity":"critical","revokedAt":"2025-01-02T00:00:00Z","enabled":true},)"
      R"({"ref":"ab/ef","name":"Mod ab/ef","version":"1.0.0","versionId":"ef-1","reason":"by hash",)"
      R"("severity":"low","revokedAt":"2025-01-03T00:00:00Z","enabled":true},)"
      R"({"ref":"ab/gh","name":"Mod ab/gh","version":"1.0.0","versionId":"gh-1","reason":"withdrawn",)"
      R"("severity":"high","revokedAt":"2025-01-04T00:00:00Z","enabled":false,"withdrawnAt":"2025-02-01T00:00:00Z"}])";
  EXPECT_EQ(call("revocations_list"), expected);

  // Ids are trimmed, matched exactly and only against this install's notices.
  EXPECT_EQ(call("revocations_dismiss", R"({"versionIds":["GH-1","cd-1"]})"), "ok null");
  EXPECT_EQ(stored_notice_ids(), "i1:gh-1;i2:gh-1;i1:gone-1;");
  EXPECT_EQ(call("revocations_dismiss", R"({"versionIds":[" gh-1 "]})"), "ok null");
  EXPECT_EQ(stored_notice_ids(), "i2:gh-1;i1:gone-1;");
  EXPECT_EQ(call("revocations_list"), expected.substr(0, expected.rfind(",{")) + "]");
  EXPECT_EQ(call("revocations_dismiss", R"({"versionIds":[]})"), "ok null");
  EXPECT_NE(call("revocations_dismiss", "{}").find("versionIds"), std::string::npos);

  ASSERT_TRUE(core::remove_game_install_records(*repo, "i1"));
  const std::string no_game =
      R"(err {"code":"GAME_NOT_FOUND","message":"The game could not be found: no game install was added yet"})";
  EXPECT_EQ(call("revocations_list"), no_game);
  EXPECT_EQ(call("revocations_dismiss", R"({"versionIds":["gone-1"]})"), no_game);
}

// A library in which the revocation check stores a notice from another thread right after the
// dismissal read the notices, and before it writes them back.
class InterleavedNoticeRepo final : public core::test::FailingRepo {
 public:
  InterleavedNoticeRepo(core_types::LibraryRepo& inner, std::function<void()> after_read)
      : FailingRepo(inner, 0), inner_(inner), after_read_(std::move(after_read)) {}
  core_types::CoreResult<std::optional<json::JsonValue>> get_setting(const std::string& key) override {
    auto read = FailingRepo::get_setting(key);
    if (key == core_types::kRevocationsReinstatedKey && after_read_) std::exchange(after_read_, {})();
    return read;
  }
  core_types::CoreResult<void> transaction(const TransactionBody& body) override {
    return inner_.transaction([&](core_types::LibraryRepo& tx) {
      InterleavedNoticeRepo bound(tx, std::exchange(after_read_, {}));
      return body(bound);
    });
  }

 private:
  core_types::LibraryRepo& inner_;
  std::function<void()> after_read_;
};

TEST_F(RevocationCommands, ANoticeStoredDuringADismissalSurvivesIt) {
  std::thread check;
  std::promise<void> attempting;
  std::promise<void> stored;
  auto stored_done = stored.get_future().share();
  InterleavedNoticeRepo library(*repo, [&] {
    check = std::thread([&] {
      attempting.set_value();
      // The revocation check adds a notice to the stored ones, as one write of its own.
      (void)repo->transaction([&](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
        auto notices = core::load_reinstated_notices(tx);
        if (!notices) return std::unexpected(notices.error());
        notices->push_back(notice("i1", "new-1"));
        return core::save_reinstated_notices(tx, *notices);
      });
      stored.set_value();
    });
    attempting.get_future().wait();
    // While the dismissal holds the library the check must wait; otherwise it is done at once.
    (void)stored_done.wait_for(200ms);
  });
  EXPECT_TRUE(backend::dismiss_revocation_notices_blocking(library, {"gh-1"}));
  check.join();
  EXPECT_EQ(stored_notice_ids(), "i2:gh-1;i1:gone-1;i1:new-1;");
}

}  // namespace
}  // namespace qv::commands::update_test
