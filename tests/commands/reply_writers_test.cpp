#include "qv/commands/reply_writers.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "qv/backend/settings/settings_value.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {
namespace {

TEST(ReplyWriters, SettingsWriteAllSeventeenMembersInOrder) {
  backend::Settings s;
  s.language = "en";
  s.download_concurrency = 3;
  s.keep_previous_versions = 255;
  s.upload_bandwidth_kbps = 512;
  EXPECT_EQ(settings_to_json(s),
            R"({"theme":"system","reducedTransparency":false,"language":"en","downloadConcurrency":3,)"
            R"("modUpdates":"notify","appChannel":"stable","telemetry":false,"crashReports":false,)"
            R"("gameCrashReports":false,"showNsfw":false,"unblurNsfwThumbnails":false,"closeToTray":false,)"
            R"("osNotifications":false,"downloadBandwidthKbps":null,"uploadBandwidthKbps":512,)"
            R"("keepPreviousVersions":255,"autoDeploy":false})");
  EXPECT_EQ(json::parse(settings_to_json(s))->as_object()->size(), 17u);
}

TEST(ReplyWriters, SettingsValueHasTheKeysOfTheReplyInTheSameOrder) {
  backend::Settings changed = backend::default_settings();
  changed.theme = backend::Theme::dark;
  changed.language = "pt-BR";
  changed.download_bandwidth_kbps = 2048;
  changed.keep_previous_versions = 3;
  for (const backend::Settings& s : {backend::default_settings(), changed}) {
    // The value stored under "app.settings", written as it was built, is the reply's text.
    EXPECT_EQ(json::to_compact(s.to_value()), settings_to_json(s));
  }
}

TEST(ReplyWriters, AuthStateTagFirstAndAbsentMembers) {
  const core::AuthUser user{"u1", "a@b.c", std::nullopt, std::string("A \"B\""), std::nullopt,
                            {core::UserRole::Admin, core::UserRole::Tester}};
  struct Case {
    backend::AuthState state;
    std::string expected;
  };
  const Case cases[] = {
      {{backend::AuthSignedOut{}}, R"({"state":"signedOut"})"},
      {{backend::AuthSigningIn{backend::SignInMethod::loopback, {}, {}}}, R"({"state":"signingIn","method":"loopback"})"},
      {{backend::AuthSigningIn{backend::SignInMethod::device, "ABCD", "https://x/d"}},
       R"({"state":"signingIn","method":"device","userCode":"ABCD","verificationUri":"https://x/d"})"},
      {{backend::AuthExpired{}}, R"({"state":"expired","user":null})"},
      {{backend::AuthOfflineGrace{user, "2026-01-01T00:00:00Z"}},
       R"({"state":"offlineGrace","user":{"id":"u1","email":"a@b.c","handle":null,"displayName":"A \"B\"",)"
       R"("avatarUrl":null,"roles":["admin"]},"until":"2026-01-01T00:00:00Z"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(auth_state_to_json(c.state), c.expected);
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

TEST(ReplyWriters, InstallPlanInDeclaredOrder) {
  backend::InstallPlan plan;
  plan.plan_id = "p1";
  plan.root = {"ab/cd", "1.0.0", "v1"};
  backend::InstallPlanItem item;
  item.ref = "ab/cd";
  item.name = "CD";
  item.version = "1.0.0";
  item.version_id = "v1";
  item.size_bytes = 10;
  plan.items = {item};
  plan.total_bytes = 10;
  plan.conflicts = {{"ef/gh", "declared"}};
  plan.issues = {{"needs a loader", core_types::IssueSeverity::Warning, std::nullopt},
                 {"gone", core_types::IssueSeverity::Error, core_types::IssueCode::VersionMissing}};
  EXPECT_EQ(install_plan_to_json(plan),
            R"({"planId":"p1","root":{"ref":"ab/cd","version":"1.0.0","versionId":"v1"},"items":[{"ref":"ab/cd",)"
            R"("name":"CD","version":"1.0.0","versionId":"v1","reason":"requested","sizeBytes":10,)"
            R"("alreadyInstalled":false,"hasCode":false,"compat":"unknown","scanStatus":null,"verifiedCreator":null}],)"
            R"("totalBytes":10,"compat":"unknown","requiresCodeConsent":false,)"
            R"("conflicts":[{"ref":"ef/gh","reason":"declared"}],"issues":[{"severity":"warning",)"
            R"("message":"needs a loader"},{"code":"versionMissing","severity":"error","message":"gone"}]})");
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

TEST(ReplyWriters, ImportedProfileWithMissingModsSortsOptionsAndLeavesOutNone) {
  backend::ImportedProfile imported;
  imported.profile.id = "pr1";
  imported.profile.name = "Night";
  imported.profile.mods_count = 2;
  core::MissingMod with_options{{"ab", "cd"}, *platform::Version::parse("1.2.3"), false, {}};
  with_options.options["zeta"] = true;
  with_options.options["Alpha"] = std::string("x");
  with_options.options["mid"] = std::vector<std::string>{"a", "b"};
  core::MissingMod plain{{"ef", "gh"}, *platform::Version::parse("0.1.0"), true, {}};
  imported.missing = {with_options, plain};
  const std::string text = profile_detail_to_json(imported);
  EXPECT_TRUE(text.starts_with(R"({"id":"pr1","name":"Night","description":null,"active":false,"modsCount":2,)")) << text;
  EXPECT_TRUE(text.ends_with(
      R"(,"missing":[{"ref":"ab/cd","version":"1.2.3","enabled":false,"options":{"Alpha":"x","mid":["a","b"],"zeta":true}},)"
      R"({"ref":"ef/gh","version":"0.1.0","enabled":true}]})"))
      << text;
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

TEST(ReplyWriters, CreatorProjectLeavesOutWhatIsAbsent) {
  backend::StudioProject p;
  p.id = "p1";
  p.ref = "ab/cd";
  p.name = "CD";
  p.summary = "s";
  p.rating.avg = std::numeric_limits<double>::infinity();
  p.updated_at = "2026-01-01T00:00:00Z";
  p.license = "MIT";
  p.created_at = "2025-01-01T00:00:00Z";
  EXPECT_EQ(creator_project_to_json(p),
            R"({"id":"p1","ref":"ab/cd","name":"CD","summary":"s","status":"draft","thumbnailUrl":null,)"
            R"("latestVersion":null,"downloads":0,"rating":{"avg":null,"count":0},"updatedAt":"2026-01-01T00:00:00Z",)"
            R"("kind":"asset-pack","categories":[],"tags":[],"license":"MIT","nsfw":false,"links":{},)"
            R"("descriptionMd":"","media":[],"versions":[],"createdAt":"2025-01-01T00:00:00Z"})");

  p.license_text = "text";
  p.links.source = "https://x/src";
  p.rating = {4.5, 2};
  p.latest_version = backend::StudioLatestVersion{"v1", "1.0.0", backend::VersionState::changes_requested};
  p.media = {{"m1", "https://x/m.png", 640, std::nullopt, std::nullopt, true}};
  p.versions = {{"v1", std::nullopt, backend::ReleaseChannel::beta, backend::VersionState::yanked, "c", "1.0", 5, 6,
                 "t", std::nullopt, std::string("bad"), {{"f1", "main", "a.zip", 5, "clean", "stored"}}},
                {"v2", std::nullopt, backend::ReleaseChannel::release, backend::VersionState::draft, "", "", 0, 0, "t",
                 std::nullopt, std::nullopt, {}}};
  const std::string text = creator_project_to_json(p);
  for (const char* part : {
           R"("latestVersion":{"id":"v1","version":"1.0.0","status":"changes_requested"})",
           R"("rating":{"avg":4.5,"count":2})",
           R"("license":"MIT","licenseText":"text","nsfw":false,"links":{"source":"https://x/src"})",
           R"("media":[{"id":"m1","url":"https://x/m.png","width":640,"height":null,"caption":null,"featured":true}])",
           R"("versions":[{"id":"v1","version":null,"channel":"beta","status":"yanked","changelog":"c",)"
           R"("gameBuilds":"1.0","sizeBytes":5,"downloads":6,"createdAt":"t","publishedAt":null,"yankReason":"bad",)"
           R"("files":[{"id":"f1","role":"main","filename":"a.zip","sizeBytes":5,"scanStatus":"clean","state":"stored"}]},)",
           // A version without files is written without the key.
           R"("publishedAt":null,"yankReason":null}])",
       }) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

TEST(ReplyWriters, LoadOrderWithEntriesAndIssues) {
  backend::LoadOrder order;
  order.profile_id = "pr1";
  order.entries = {{1, "ab/cd", "CD", "1.0.0", std::nullopt, true, false, 2, 0}};
  order.issues = {{core_types::IssueSeverity::Warning, "loop", {"ab/cd", "ef/gh"}}};
  EXPECT_EQ(load_order_to_json(order),
            R"({"profileId":"pr1","entries":[{"position":1,"ref":"ab/cd","name":"CD","version":"1.0.0",)"
            R"("thumbnailUrl":null,"enabled":true,"locked":false,"conflictsWon":2,"conflictsLost":0}],)"
            R"("issues":[{"severity":"warning","message":"loop","refs":["ab/cd","ef/gh"]}]})");
}

}  // namespace
}  // namespace qv::commands

namespace qv::commands {
namespace {

TEST(ReplyWriters, LaunchSetupWritesAllEightMembersWithAbsentOnesAsNull) {
  core::LaunchSetup setup;
  setup.install_id = "i1";
  setup.ready = true;
  EXPECT_EQ(launch_setup_to_json(backend::reshape_launch_setup(setup).value()),
            R"({"installId":"i1","method":null,"program":null,"issues":[],"ready":true,"directLaunch":true,)"
            R"("launcherRoot":null,"update":null})");

  core_types::LaunchMethod method;
  method.id = "ab/vad";
  method.name = "Vad";
  method.version = "1.0.0";
  method.launch.program.file_names = {"V.exe"};
  setup.method = method;
  setup.program = "/opt/V.exe";
  setup.issues = {{"A \"quoted\" \\ text", game::LaunchIssueCode::NativePrerequisiteMissing}};
  setup.ready = false;
  setup.direct_launch = false;
  setup.launcher_root = "/opt/mods";
  const std::string text = launch_setup_to_json(backend::reshape_launch_setup(setup).value());
  EXPECT_TRUE(text.starts_with(R"({"installId":"i1","method":{"id":"ab/vad","name":"Vad","version":"1.0.0",)")) << text;
  EXPECT_TRUE(text.ends_with(
      R"(,"program":"/opt/V.exe","issues":[{"code":"nativePrerequisiteMissing","message":"A \"quoted\" \\ text"}],)"
      R"("ready":false,"directLaunch":false,"launcherRoot":"/opt/mods","update":null})"))
      << text;
}

TEST(ReplyWriters, LaunchSetupWritesEveryCoreIssueCodeByItsName) {
  const std::vector<std::pair<game::LaunchIssueCode, std::string_view>> cases = {
      {game::LaunchIssueCode::MethodRequired, "methodRequired"},
      {game::LaunchIssueCode::BuildUnsupported, "buildUnsupported"},
      {game::LaunchIssueCode::ProgramMissing, "programMissing"},
      {game::LaunchIssueCode::ProgramNotFound, "programNotFound"},
      {game::LaunchIssueCode::ProgramInvalid, "programInvalid"},
      {game::LaunchIssueCode::NativePrerequisiteMissing, "nativePrerequisiteMissing"},
      {game::LaunchIssueCode::ProgramRunning, "programRunning"},
      {game::LaunchIssueCode::GameExeMissing, "gameExeMissing"},
      {game::LaunchIssueCode::DefinitionInvalid, "definitionInvalid"},
      {game::LaunchIssueCode::Revoked, "revoked"},
      {game::LaunchIssueCode::CheckFailed, "checkFailed"},
  };
  for (const auto& [code, name] : cases) {
    SCOPED_TRACE(name);
    core::LaunchSetup setup;
    setup.install_id = "i1";
    setup.issues = {{"m", code}};
    const std::string text = launch_setup_to_json(backend::reshape_launch_setup(setup).value());
    EXPECT_NE(text.find(R"("issues":[{"code":")" + std::string(name) + R"(","message":"m"}],"ready":false,)"),
              std::string::npos)
        << text;
  }
}

TEST(ReplyWriters, StudioMemberBuiltPackageAndProfile) {
  EXPECT_EQ(member_to_json({"u1", "ana", std::nullopt, std::string("https://a/x.png"), backend::MemberRole::maintainer, true}),
            R"({"userId":"u1","handle":"ana","displayName":null,"avatarUrl":"https://a/x.png","role":"maintainer",)"
            R"("pending":true})");

  backend::PackageBuild package{"/data/studio/builds/a.zip", "ab12", 4096, 3,
                                {{core_types::IssueSeverity::Warning, "readme.md", "missing", std::nullopt},
                                 {core_types::IssueSeverity::Error, "x.dll", "blocked", std::string("path.blocked")}},
                                std::nullopt};
  EXPECT_EQ(package_build_to_json(package),
            R"({"path":"/data/studio/builds/a.zip","sha256":"ab12","sizeBytes":4096,"filesCount":3,"issues":[)"
            R"({"severity":"warning","path":"readme.md","message":"missing"},)"
            R"({"severity":"error","path":"x.dll","message":"blocked","code":"path.blocked"}]})");
  package.version = "1.2.0";
  package.issues.clear();
  EXPECT_TRUE(package_build_to_json(package).ends_with(R"("issues":[],"version":"1.2.0"})"));

  backend::Profile profile{"p1", "Day", std::nullopt, true, 3, 2, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"};
  EXPECT_EQ(profile_to_json(profile),
            R"({"id":"p1","name":"Day","description":null,"active":true,"modsCount":3,"enabledCount":2,)"
            R"("createdAt":"1970-01-01T00:00:00Z","updatedAt":"1970-01-01T00:00:00Z"})");
}

TEST(ReplyWriters, LauncherConfigWithDocumentsFieldsAndBounds) {
  game::LarpConfigView view;
  view.root = "/opt/vad";
  view.game_directory_revision = "r0";
  game::LarpConfigDocument document;
  document.file = game::LarpConfigFile::Settings;
  document.path = "/opt/vad/settings.ini";
  document.revision = "r1";
  document.exists = true;
  document.fields = {game::Field{game::LarpConfigFile::Settings, "video", "fps", "60", {}, true, 30.0,
                                 std::numeric_limits<double>::infinity()},
                     game::Field{game::LarpConfigFile::Settings, "", "lang", "en", {"en", "de"}, false,
                                 std::nullopt, std::nullopt}};
  view.documents = {document};
  EXPECT_EQ(launcher_config_to_json(view),
            R"({"root":"/opt/vad","gameDirectory":null,"gameDirectoryRevision":"r0","documents":[{"file":"settings",)"
            R"("path":"/opt/vad/settings.ini","revision":"r1","exists":true,"fields":[{"file":"settings",)"
            R"("section":"video","key":"fps","value":"60","choices":[],"restart":true,"min":30.0,"max":null},)"
            R"({"file":"settings","section":"","key":"lang","value":"en","choices":["en","de"],"restart":false,)"
            R"("min":null,"max":null}]}]})");
}

}  // namespace
}  // namespace qv::commands
