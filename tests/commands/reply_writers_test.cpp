#include "qv/commands/reply_writers.hpp"

#include <gtest/gtest.h>

#include "qv/platform/json/parse.hpp"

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
       R"("avatarUrl":null,"roles":["admin","tester"]},"until":"2026-01-01T00:00:00Z"})"},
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
  plan.issues = {{"needs a loader", core::IssueSeverity::Warning, std::nullopt},
                 {"gone", core::IssueSeverity::Error, std::string("versionMissing")}};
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

TEST(ReplyWriters, ImportedProfileWithMissingModsAndSortedOptions) {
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
      R"({"ref":"ef/gh","version":"0.1.0","enabled":true,"options":{}}]})"))
      << text;
}

}  // namespace
}  // namespace qv::commands
