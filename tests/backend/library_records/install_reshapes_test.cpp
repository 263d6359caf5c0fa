// The reshapes of the install records: the core's plan, loader rows and wizard session read back as
// the page's records, and a package's hashes read from their JSON value.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qv/backend/install/install_plan_json.hpp"
#include "qv/backend/install/loader_status.hpp"
#include "qv/backend/studio/package_hashes.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/backend/install/wizard_session.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend::install_reshapes {
namespace {

json::JsonValue value_of(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::JsonValue();
}

std::string shape_error(std::string_view reason) { return fmt::format("unexpected data shape: {}", reason); }

TEST(PackageHashesReshape, DigestsMustBeSixtyFourHexDigits) {
  const std::string sha(64, 'a');
  const std::string b3 = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
  auto good = reshape_package_hashes(value_of(fmt::format(R"({{"sha256":"{}","blake3":"{}","sizeBytes":7,"x":1}})", sha, b3)));
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->size_bytes, 7u);
  EXPECT_EQ(good->sha256[0], 0xaa);
  EXPECT_EQ(core_types::digest_hex(good->sha256), sha);
  EXPECT_EQ(core_types::digest_hex(good->blake3), "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

  struct Case {
    std::string json;
    std::string reason;
  } cases[] = {
      {fmt::format(R"({{"sha256":"{}","blake3":"{}","sizeBytes":1}})", std::string(63, 'a'), b3),
       "a SHA-256 hash has 64 hex characters, got 63"},
      {fmt::format(R"({{"sha256":"{}","blake3":"{}","sizeBytes":1}})", std::string(63, 'a') + "g", b3),
       "a SHA-256 hash must be hexadecimal"},
      {fmt::format(R"({{"sha256":"{}","blake3":"{}","sizeBytes":1}})", sha, std::string(66, 'b')),
       "a BLAKE3 hash has 64 hex characters, got 66"},
      {fmt::format(R"({{"sha256":"{}","blake3":"{}","sizeBytes":1}})", sha, std::string(63, 'b') + "x"),
       "a BLAKE3 hash must be hexadecimal"},
      // The length is looked at before the digits.
      {fmt::format(R"({{"sha256":"{}","blake3":"{}","sizeBytes":1}})", sha, "x"), "a BLAKE3 hash has 64 hex characters, got 1"},
  };
  for (const auto& c : cases) {
    auto refused = reshape_package_hashes(value_of(c.json));
    ASSERT_FALSE(refused) << c.json;
    EXPECT_EQ(refused.error(), (AppError{ErrorCode::Internal, shape_error(c.reason), std::nullopt}));
  }
  for (const auto* bad : {R"({"sha256":"aa","blake3":"aa"})", R"({"sizeBytes":-1})", R"("text")"}) {
    auto refused = reshape_package_hashes(value_of(bad));
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().message.starts_with("unexpected data shape: ")) << refused.error().message;
  }
}

TEST(InstallPlanReshape, TheCoresPlanReadsBackWithItsNonesAndEmptyLists) {
  core::InstallPlan plan;
  plan.plan_id = "p1";
  plan.root = core::PlanRoot{*manifest::RefParts::from_text("ab/cd"), "1.0.0", "v1"};
  core::InstallPlanItem item;
  item.ref = plan.root.ref;
  item.name = "Cd";
  item.version = "1.0.0";
  item.version_id = "v1";
  item.already_installed = true;
  plan.items = {item};
  plan.issues = {core::Issue{"Heads up.", core_types::IssueSeverity::Warning, std::nullopt},
                 core::Issue{"Cycle.", core_types::IssueSeverity::Error, core_types::IssueCode::DependencyCycle}};
  auto ui = reshape_install_plan(plan);
  ASSERT_TRUE(ui) << ui.error().message;
  EXPECT_EQ(ui->plan_id, "p1");
  EXPECT_EQ(ui->root, (PlanRoot{"ab/cd", "1.0.0", "v1"}));
  ASSERT_EQ(ui->items.size(), 1u);
  EXPECT_EQ(ui->items[0].scan_status, std::nullopt);
  EXPECT_EQ(ui->items[0].verified_creator, std::nullopt);
  EXPECT_TRUE(ui->items[0].already_installed);
  EXPECT_TRUE(ui->conflicts.empty());
  EXPECT_EQ(ui->issues, plan.issues);
}

TEST(InstallPlanReshape, TheCoresPlanIsWrittenAsOneValueWithEveryMember) {
  core::InstallPlan plan;
  plan.plan_id = "p7";
  plan.root = core::PlanRoot{*manifest::RefParts::from_text("ab/cars"), "1.2.0", "v-cars"};
  core::InstallPlanItem cars;
  cars.ref = plan.root.ref;
  cars.name = "Cars";
  cars.version = "1.2.0";
  cars.version_id = "v-cars";
  cars.size_bytes = 300;
  cars.has_code = true;
  cars.compat = core::CompatStatus::NeedsUpdate;
  cars.scan_status = manifest::ScanStatus::Clean;
  cars.verified_creator = true;
  core::InstallPlanItem lib;
  lib.ref = *manifest::RefParts::from_text("ab/lib");
  lib.name = "Lib";
  lib.version = "2.0.0";
  lib.version_id = "v-lib";
  lib.reason = core::InstallReason::Dependency;
  lib.size_bytes = 50;
  lib.compat = core::CompatStatus::Compatible;
  plan.items = {cars, lib};
  plan.total_bytes = 350;
  plan.compat = core::CompatStatus::NeedsUpdate;
  plan.requires_code_consent = true;
  plan.conflicts = {{"cd/other", "both replace the same files"}, {"xy/one", "unrelated"}};
  plan.issues = {core::Issue{"Made for an older game build.", core_types::IssueSeverity::Warning, std::nullopt}};

  EXPECT_EQ(install_plan_value(plan),
            value_of(R"({"planId":"p7","root":{"ref":"ab/cars","version":"1.2.0","versionId":"v-cars"},)"
                     R"("items":[{"ref":"ab/cars","name":"Cars","version":"1.2.0","versionId":"v-cars",)"
                     R"("reason":"requested","sizeBytes":300,"alreadyInstalled":false,"hasCode":true,)"
                     R"("compat":"needs_update","scanStatus":"clean","verifiedCreator":true},)"
                     R"({"ref":"ab/lib","name":"Lib","version":"2.0.0","versionId":"v-lib",)"
                     R"("reason":"dependency","sizeBytes":50,"alreadyInstalled":false,"hasCode":false,)"
                     R"("compat":"compatible","scanStatus":null,"verifiedCreator":null}],"totalBytes":350,)"
                     R"("compat":"needs_update","requiresCodeConsent":true,"conflicts":[{"ref":"cd/other",)"
                     R"("reason":"both replace the same files"},{"ref":"xy/one","reason":"unrelated"}],)"
                     R"("issues":[{"severity":"warning","message":"Made for an older game build."}]})"));

  auto ui = reshape_install_plan(plan);
  ASSERT_TRUE(ui) << ui.error().message;
  EXPECT_EQ(ui->conflicts, (std::vector<PlanConflict>{{"cd/other", "both replace the same files"}, {"xy/one", "unrelated"}}));
  ASSERT_EQ(ui->items.size(), 2u);
  EXPECT_EQ(ui->items[0].scan_status, ScanStatus::Clean);
  EXPECT_EQ(ui->items[0].verified_creator, true);
  EXPECT_EQ(ui->items[1].reason, PlanItemReason::Dependency);
  EXPECT_EQ(ui->compat, CompatStatus::NeedsUpdate);
}

TEST(InstallPlanReshape, APlanInItsArrayFormReadsItsIssuesElementByElement) {
  const std::string head = R"("p1",["ab/cd","1.0.0","v1"],[],0,"compatible",false,[["ab/x","why"]])";
  auto plan = json::from_value<InstallPlan>(
      value_of("[" + head + R"(,[[null,"warning","Heads up."],{"code":"revoked","severity":"error","message":"Gone."}]])"));
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->conflicts, (std::vector<PlanConflict>{{"ab/x", "why"}}));
  EXPECT_EQ(plan->issues, (std::vector<core::Issue>{{"Heads up.", core_types::IssueSeverity::Warning, std::nullopt},
                                                    {"Gone.", core_types::IssueSeverity::Error, core_types::IssueCode::Revoked}}));

  struct Case {
    std::string json;
    std::string error;
  } cases[] = {
      {"[" + head + "]", "invalid length 7, expected struct InstallPlan with 8 elements"},
      {"[" + head + R"(,[{"severity":"info","message":"x"}]])", "unknown variant `info`, expected `error` or `warning`"},
      {"[" + head + R"(,[[null,"error"]]])", "invalid length 2, expected struct Issue with 3 elements"},
      {"[" + head + R"(,{"severity":"error"}])", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto refused = json::from_value<InstallPlan>(value_of(c.json));
    ASSERT_FALSE(refused) << c.json;
    EXPECT_EQ(refused.error().message, c.error) << c.json;
  }
}

TEST(LoaderStatusReshape, RowsReadBackUnchangedAndMisfitsAreRefused) {
  const std::vector<core::LoaderStatus> rows{
      {"asi", "Asi", "ab/asi", "1.0.0", true, ">=1", core::LoaderPresence::Ok, "1.1.0", {"ab/x"}, false},
      {"hook", "hook", std::nullopt, std::nullopt, false, std::nullopt, core::LoaderPresence::NotInstalled, std::nullopt, {}, false}};
  auto read = reshape_loader_statuses(rows);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, (std::vector<LoaderStatus>{
                       {"asi", "Asi", "ab/asi", "1.0.0", true, ">=1", LoaderPresence::Ok, "1.1.0", {"ab/x"}, false},
                       {"hook", "hook", std::nullopt, std::nullopt, false, std::nullopt, LoaderPresence::NotInstalled,
                        std::nullopt, {}, false}}));
  // The answer writes every member, an absent text as null.
  EXPECT_EQ(loader_statuses_to_json(*read),
            R"([{"id":"asi","name":"Asi","ref":"ab/asi","installedVersion":"1.0.0","enabled":true,)"
            R"("supportedRange":">=1","status":"ok","updateAvailable":"1.1.0","requiredBy":["ab/x"],"unmanaged":false},)"
            R"({"id":"hook","name":"hook","ref":null,"installedVersion":null,"enabled":false,"supportedRange":null,)"
            R"("status":"notInstalled","updateAvailable":null,"requiredBy":[],"unmanaged":false}])");
  // Every text of a row crosses unchanged, a quotation mark and a pre-release version included.
  const core::LoaderStatus full{"x\"y", "X", "ab/x", "1.2.0-rc.1+b", true, ">=1", core::LoaderPresence::Missing, "2.0.0",
                                {"ab/one", "cd/two"}, true};
  auto read_full = reshape_loader_statuses({full});
  ASSERT_TRUE(read_full) << read_full.error().message;
  EXPECT_EQ(loader_statuses_to_json(*read_full),
            R"([{"id":"x\"y","name":"X","ref":"ab/x","installedVersion":"1.2.0-rc.1+b","enabled":true,)"
            R"("supportedRange":">=1","status":"missing","updateAvailable":"2.0.0","requiredBy":["ab/one","cd/two"],)"
            R"("unmanaged":true}])");
  auto none = reshape_loader_statuses({});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(loader_statuses_to_json(*none), "[]");

  // The reader's rules, for rows from anywhere: a tag object and the positional form read; a text
  // in other letter case, a short array and a missing member are refused.
  auto one = [](std::string_view text) { return json::from_value<std::vector<LoaderStatus>>(value_of(text)); };
  auto tagged = one(R"([{"id":"a","name":"A","enabled":false,"status":{"missing":null},"requiredBy":[],"unmanaged":false,"x":1}])");
  ASSERT_TRUE(tagged) << tagged.error().message;
  EXPECT_EQ((*tagged)[0].status, LoaderPresence::Missing);
  EXPECT_EQ((*tagged)[0].ref, std::nullopt);
  EXPECT_TRUE(one(R"([["a","A",null,null,false,null,"unsupported",null,[],true]])"));
  EXPECT_FALSE(one(R"([["a","A",null,null,false,null,"unsupported",null,[]]])"));
  EXPECT_FALSE(one(R"([{"id":"a","name":"A","enabled":false,"status":"OK","requiredBy":[],"unmanaged":false}])"));
  EXPECT_FALSE(one(R"([{"id":"a","name":"A","enabled":false,"status":"ok","unmanaged":false}])"));
}

TEST(LoaderStatusReshape, ThePresenceReadsOneOfItsFourTexts) {
  struct Case {
    std::string text;
    std::optional<LoaderPresence> read;
    std::string error;  // the start of the refusal
  };
  const Case cases[] = {
      {R"("ok")", LoaderPresence::Ok, ""},
      {R"("missing")", LoaderPresence::Missing, ""},
      {R"({"unsupported":null})", LoaderPresence::Unsupported, ""},
      {R"("notInstalled")", LoaderPresence::NotInstalled, ""},
      {R"("Missing")", std::nullopt, "unknown variant `Missing`, expected one of `ok`, `missing`, `unsupported`, `notInstalled`"},
      {R"({"ok":null,"missing":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"(3)", std::nullopt, "invalid type: integer `3`"},
  };
  for (const auto& c : cases) {
    auto presence = LoaderPresence::deserialize(value_of(c.text));
    ASSERT_EQ(presence.has_value(), c.read.has_value()) << c.text;
    if (c.read) {
      EXPECT_EQ(*presence, *c.read) << c.text;
      EXPECT_EQ(presence->text(), c.text.find('{') == 0 ? "unsupported" : c.text.substr(1, c.text.size() - 2));
    } else {
      EXPECT_TRUE(presence.error().message.starts_with(c.error)) << c.text << ": " << presence.error().message;
    }
    // The element of the positional form reads alike.
    LoaderPresence element;
    auto next = json::read_value(value_of(c.text), [&](json::Reader& r) { return LoaderPresence::next_element(r, element); });
    ASSERT_EQ(next.has_value(), c.read.has_value()) << c.text;
    if (c.read) {
      EXPECT_EQ(element, *c.read) << c.text;
    }
  }
  // A refused status fails the whole answer.
  auto refused = reshape<std::vector<LoaderStatus>>(value_of(
      R"([{"id":"a","name":"A","enabled":false,"status":"ok","requiredBy":[],"unmanaged":false},)"
      R"({"id":"b","name":"B","enabled":false,"status":"OK","requiredBy":[],"unmanaged":false}])"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("unexpected data shape: unknown variant `OK`")) << refused.error().message;
}

TEST(WizardSessionReshape, TheSessionKeepsItsMembersInOrder) {
  core::WizardSession session{"w1", "a.zip", {{"Cars", 0, true}, {"Cars/a.ytd", 3, false}}, {{"Cars", "mods:/"}}, {"game", "mods"}};
  auto ui = reshape_wizard_session(session);
  ASSERT_TRUE(ui) << ui.error().message;
  EXPECT_EQ(wizard_session_to_json(*ui),
            R"({"wizardId":"w1","fileName":"a.zip","tree":[{"path":"Cars","isDir":true,"size":0},)"
            R"({"path":"Cars/a.ytd","isDir":false,"size":3}],"proposed":[{"from":"Cars","to":"mods:/"}],"roots":["game","mods"]})");
  auto mappings = json::from_value<std::vector<RootMapping>>(value_of(R"([{"from":"a","to":"mods:/","y":2},["b","game:/"]])"));
  ASSERT_TRUE(mappings);
  EXPECT_EQ(*mappings, (std::vector<RootMapping>{{"a", "mods:/"}, {"b", "game:/"}}));
  auto missing = json::from_value<std::vector<RootMapping>>(value_of(R"([{"from":"a"}])"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `to`");
}

}  // namespace
}  // namespace qv::backend::install_reshapes
