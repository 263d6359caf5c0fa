// The page's launch set-up and launch method records: the core's records read back through their
// JSON values, and the readers' rules on missing, null and extra members.
#include "qv/backend/games/launch_setup_record.hpp"

#include <gtest/gtest.h>

#include "qv/backend/studio/studio_records.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

core_types::LaunchMethod described_method() {
  core_types::LaunchMethod m;
  m.id = "ab/vad";
  m.name = "Vad";
  m.version = "1.0.0";
  m.summary = "A loader";
  m.file_names = {"V.exe"};
  m.launch.program.file_names = {"V.exe"};
  m.selected = true;
  m.needs_confirmation = false;
  m.compatibility = {{core_types::LaunchCheckKind::Build, "Game build", core_types::LaunchCheckStatus::Unknown, std::nullopt}};
  return m;
}

TEST(LaunchSetupRecord, TheCoresRecordReadsBackWithEveryIssueCode) {
  // The core and the page order their codes differently; a code crosses by its name.
  struct Case {
    game::LaunchIssueCode core;
    LaunchIssueCode page;
    std::string_view name;
  };
  const std::vector<Case> cases = {
      {game::LaunchIssueCode::MethodRequired, LaunchIssueCode::MethodRequired, "methodRequired"},
      {game::LaunchIssueCode::BuildUnsupported, LaunchIssueCode::BuildUnsupported, "buildUnsupported"},
      {game::LaunchIssueCode::ProgramMissing, LaunchIssueCode::ProgramMissing, "programMissing"},
      {game::LaunchIssueCode::ProgramNotFound, LaunchIssueCode::ProgramNotFound, "programNotFound"},
      {game::LaunchIssueCode::ProgramInvalid, LaunchIssueCode::ProgramInvalid, "programInvalid"},
      {game::LaunchIssueCode::NativePrerequisiteMissing, LaunchIssueCode::NativePrerequisiteMissing,
       "nativePrerequisiteMissing"},
      {game::LaunchIssueCode::ProgramRunning, LaunchIssueCode::ProgramRunning, "programRunning"},
      {game::LaunchIssueCode::GameExeMissing, LaunchIssueCode::GameExeMissing, "gameExeMissing"},
      {game::LaunchIssueCode::DefinitionInvalid, LaunchIssueCode::DefinitionInvalid, "definitionInvalid"},
      {game::LaunchIssueCode::Revoked, LaunchIssueCode::Revoked, "revoked"},
      {game::LaunchIssueCode::CheckFailed, LaunchIssueCode::CheckFailed, "checkFailed"},
  };
  core::LaunchSetup setup;
  setup.install_id = "i1";
  setup.method = described_method();
  setup.program = "/opt/V.exe";
  for (const auto& c : cases) setup.issues.push_back({"issue \"" + std::string(c.name) + "\"", c.core});
  setup.direct_launch = false;
  setup.launcher_root = "/opt/mods";
  auto read = reshape_launch_setup(setup);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->issues.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(game::launch_issue_code_text(cases[i].core), cases[i].name);
    EXPECT_EQ(json::name_of(cases[i].page), cases[i].name);
    EXPECT_EQ(read->issues[i].code, cases[i].page);
    EXPECT_EQ(read->issues[i].message, "issue \"" + std::string(cases[i].name) + "\"");
  }
  EXPECT_EQ(read->install_id, "i1");
  EXPECT_FALSE(read->ready);
  EXPECT_FALSE(read->direct_launch);
  EXPECT_EQ(read->program, "/opt/V.exe");
  EXPECT_EQ(read->launcher_root, "/opt/mods");
  EXPECT_FALSE(read->update);
  ASSERT_TRUE(read->method);
  EXPECT_EQ(read->method->id, "ab/vad");
  EXPECT_TRUE(read->method->selected);
  EXPECT_FALSE(read->method->needs_confirmation);
  EXPECT_EQ(json::to_compact(read->method->launch), R"({"program":{"fileNames":["V.exe"]}})");
  ASSERT_EQ(read->method->compatibility.size(), 1u);
  EXPECT_EQ(read->method->compatibility[0].status, core_types::LaunchCheckStatus::Unknown);
}

TEST(LaunchSetupRecord, AnUnknownCodeIsRefusedNamingThePagesElevenCodesInItsOrder) {
  constexpr std::string_view expected =
      "one of `nativePrerequisiteMissing`, `methodRequired`, `buildUnsupported`, `programMissing`, "
      "`programNotFound`, `programInvalid`, `programRunning`, `gameExeMissing`, `definitionInvalid`, "
      "`revoked`, `checkFailed`";
  struct Case {
    std::string_view issue;
    std::string_view found;
  };
  const std::vector<Case> cases = {
      {R"({"code":"launchFailed","message":"m"})", "unknown variant `launchFailed`, expected "},
      {R"(["MethodRequired","m"])", "unknown variant `MethodRequired`, expected "},
      {R"({"code":{"nope":null},"message":"m"})", "unknown variant `nope`, expected "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.issue);
    const std::string value = R"({"installId":"i","issues":[)" + std::string(c.issue) +
                              R"(],"ready":false,"directLaunch":true})";
    auto read = reshape<LaunchSetup>(*json::parse(value));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ErrorCode::Internal);
    EXPECT_EQ(read.error().message, "unexpected data shape: " + std::string(c.found) + std::string(expected));
    EXPECT_EQ(read.error().details, std::nullopt);
  }
  // Both forms of a known code read, the plain name and the object naming it.
  for (std::string_view issue : {R"({"code":"revoked","message":"m"})", R"({"code":{"revoked":null},"message":"m"})",
                                 R"(["revoked","m"])"}) {
    SCOPED_TRACE(issue);
    auto read = reshape<LaunchSetup>(*json::parse(R"({"installId":"i","issues":[)" + std::string(issue) +
                                                  R"(],"ready":false,"directLaunch":true})"));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->issues, (std::vector<LaunchIssue>{{LaunchIssueCode::Revoked, "m"}}));
  }
}

TEST(LaunchSetupRecord, ReadingRules) {
  struct Case {
    std::string_view value;
    std::optional<std::string_view> error;  // the start of the message, or none when it reads
  };
  const std::vector<Case> cases = {
      {R"({"installId":"i","issues":[],"ready":true,"directLaunch":true})", std::nullopt},
      {R"({"installId":"i","method":null,"program":null,"issues":[],"ready":true,"directLaunch":true,)"
       R"("launcherRoot":null,"update":null,"extra":1})",
       std::nullopt},
      {R"({"installId":"i","issues":[],"directLaunch":true})", "unexpected data shape: missing field `ready`"},
      {R"({"installId":"i","issues":[{"code":"launchFailed","message":"m"}],"ready":true,"directLaunch":true})",
       "unexpected data shape: "},
      {R"(["i",null,null,[],true])", "unexpected data shape: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto read = reshape<LaunchSetup>(*json::parse(c.value));
    if (!c.error) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_FALSE(read->method);
      EXPECT_FALSE(read->update);
      EXPECT_FALSE(read->launcher_root);
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().message.starts_with(*c.error)) << read.error().message;
      EXPECT_EQ(read.error().code, ErrorCode::Internal);
    }
  }
  auto short_array = reshape<LaunchSetup>(*json::parse(R"(["i",null,null,[],true])"));
  EXPECT_NE(short_array.error().message.find("struct LaunchSetup with 8 elements"), std::string::npos)
      << short_array.error().message;
}

TEST(LaunchMethodRecord, TheLaunchMemberIsRequiredButMayBeNull) {
  json::JsonValue value = to_value(described_method());
  json::Object without = *value.as_object();
  without.erase("launch");
  auto missing = reshape<LaunchMethod>(json::JsonValue(without));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "unexpected data shape: missing field `launch`");

  json::Object with_null = *value.as_object();
  with_null.insert_or_assign("launch", nullptr);
  with_null.insert_or_assign("extraKey", "skipped");
  auto read = reshape<LaunchMethod>(json::JsonValue(with_null));
  ASSERT_TRUE(read) << read.error().message;
  std::string text;
  read->write_json(text);
  EXPECT_NE(text.find(R"("launch":null,"options":[])"), std::string::npos) << text;
  EXPECT_EQ(text.find("extraKey"), std::string::npos);
}

TEST(LaunchMethodRecord, TheSetupReadsItsMethodsByTheMethodsReader) {
  const json::JsonValue method = to_value(described_method());
  auto setup_with = [&](json::JsonValue m, json::JsonValue update) {
    json::Object o;
    o.insert_or_assign("installId", "i1");
    o.insert_or_assign("method", std::move(m));
    o.insert_or_assign("program", nullptr);
    o.insert_or_assign("issues", json::Array{});
    o.insert_or_assign("ready", true);
    o.insert_or_assign("directLaunch", false);
    o.insert_or_assign("update", std::move(update));
    return reshape<LaunchSetup>(json::JsonValue(std::move(o)));
  };
  auto read = setup_with(method, nullptr);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(read->method);
  EXPECT_EQ(*read->method, LaunchMethod::deserialize(method).value());
  EXPECT_FALSE(read->update);

  auto refused = setup_with(nullptr, json::Object{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unexpected data shape: missing field `id`");

  // The positional form has 18 elements.
  auto short_method = LaunchMethod::deserialize(json::JsonValue(json::Array{}));
  ASSERT_FALSE(short_method);
  EXPECT_EQ(short_method.error().message, "invalid length 0, expected struct LaunchMethod with 18 elements");
}

}  // namespace
}  // namespace qv::backend
