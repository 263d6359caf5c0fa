#include "qv/backend/games/launch_method_json.hpp"

#include <gtest/gtest.h>

namespace qv::backend {
namespace {

core_types::LaunchMethod method() {
  core_types::LaunchMethod m;
  m.id = "ab/vad";
  m.name = "Vad Iror";
  m.version = "1.0.0";
  m.summary = "A loader";
  m.provides = {"vad"};
  m.file_names = {"VadIror.exe"};
  m.launch.program.file_names = {"VadIror.exe"};
  m.launch.args = {"-mods"};
  m.launch.checks = {manifest::LaunchCheck{"Runtime", std::string("{launcherDir}/rt.dll"), std::nullopt, "missing", 
                                           manifest::LaunchCheckLevel::Warning}};
  m.authors = {"Ana"};
  m.compatibility = {{core_types::LaunchCheckKind::Build, "Game build", core_types::LaunchCheckStatus::Unknown, std::nullopt},
                     {core_types::LaunchCheckKind::Check, "Runtime", core_types::LaunchCheckStatus::Warning, std::string("missing")}};
  return m;
}

TEST(LaunchMethodJson, EighteenMembersInOrderWithTheLaunchSectionsKeysSorted) {
  std::string out;
  reshape_launch_methods({method()}).value().at(0).write_json(out);
  EXPECT_EQ(out,
            R"({"id":"ab/vad","name":"Vad Iror","version":"1.0.0","summary":"A loader","provides":["vad"],)"
            R"("fileNames":["VadIror.exe"],"url":null,"launch":{"args":["-mods"],"checks":[{"exists":"{launcherDir}/rt.dll",)"
            R"("label":"Runtime","level":"warning","message":"missing"}],"program":{"fileNames":["VadIror.exe"]}},)"
            R"("options":[],"supportsBuild":null,"selected":false,"needsConfirmation":true,"detectedProgram":null,)"
            R"("authors":["Ana"],"inLibrary":false,"programLabel":null,"programDescription":null,)"
            R"("compatibility":[{"kind":"build","label":"Game build","status":"unknown","message":null},)"
            R"({"kind":"check","label":"Runtime","status":"warning","message":"missing"}]})");
}

TEST(LaunchMethodJson, NestedObjectsOfTheLaunchSectionAndOptions) {
  core_types::LaunchMethod m = method();
  m.launch = {};
  m.launch.program.file_names = {"A.exe"};
  m.launch.program.single_instance = true;
  m.launch.program.label = "A";
  m.launch.env = {{"b", "2"}, {"A", "1"}};
  m.launch.modes.clean.args = {"-clean"};
  m.launch.option_args = {manifest::OptionArgs{"fast", true, {"-fast"}, {}}};
  m.launch.bootstrap = manifest::LaunchBootstrap{manifest::parse_install_target("game:/quorvel/b.exe").value(), {}};
  m.options = {core_types::LaunchMethodOption{"fast", "toggle", "Fast", std::nullopt, std::nullopt, true},
               core_types::LaunchMethodOption{"mode", "choice", "Mode", std::string("How"),
                                        std::vector<core_types::LaunchMethodChoice>{{"a", "A", std::nullopt}},
                                        std::string("a")}};
  m.supports_build = true;
  std::string out;
  reshape_launch_methods({m}).value().at(0).write_json(out);
  EXPECT_NE(out.find(R"("launch":{"bootstrap":{"executable":"game:/quorvel/b.exe"},"env":{"A":"1","b":"2"},)"
                     R"("modes":{"clean":{"args":["-clean"]}},"optionArgs":[{"args":["-fast"],"equals":true,"option":"fast"}],)"
                     R"("program":{"fileNames":["A.exe"],"label":"A","singleInstance":true}},)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("options":[{"id":"fast","type":"toggle","label":"Fast","description":null,"choices":[],"value":true},)"
                     R"({"id":"mode","type":"choice","label":"Mode","description":"How","choices":[{"value":"a","label":"A",)"
                     R"("description":null}],"value":"a"}],"supportsBuild":true,)"),
            std::string::npos)
      << out;
}

// The reader takes the object by key or the eighteen values by position; unknown keys are skipped
// and not written back, and a null launch section is kept.
TEST(LaunchMethodJson, ReaderTakesTheObjectOrTheEighteenValues) {
  const json::JsonValue full = to_value(method());
  const json::Object& object = *full.as_object();
  auto with = [&](std::string_view key, json::JsonValue value) {
    json::Object o = object;
    o.insert_or_assign(std::string(key), std::move(value));
    return json::JsonValue(std::move(o));
  };
  auto without = [&](std::string_view key) {
    json::Object o = object;
    o.erase(key);
    return json::JsonValue(std::move(o));
  };
  static constexpr std::string_view kOrder[] = {"id",       "name",         "version",         "summary",      "provides",
                                                "fileNames", "url",         "launch",          "options",      "supportsBuild",
                                                "selected", "needsConfirmation", "detectedProgram", "authors", "inLibrary",
                                                "programLabel", "programDescription", "compatibility"};
  json::Array positional;
  for (auto key : kOrder) positional.push_back(*object.find(key));
  json::Array shorter = positional;
  shorter.pop_back();
  json::Array longer = positional;
  longer.emplace_back(nullptr);

  struct Case {
    const char* what;
    json::JsonValue value;
    std::string error;  // a part of the refusal; empty: it reads
  } cases[] = {
      {"object", full, ""},
      {"unknown key", with("colour", json::JsonValue("red")), ""},
      {"launch null", with("launch", json::JsonValue(nullptr)), ""},
      {"url missing", without("url"), ""},
      {"positional", json::JsonValue(positional), ""},
      {"launch missing", without("launch"), "missing field `launch`"},
      {"selected null", with("selected", json::JsonValue(nullptr)), "expected a boolean"},
      {"seventeen", json::JsonValue(shorter), "invalid length 17, expected struct LaunchMethod with 18 elements"},
      {"nineteen", json::JsonValue(longer), "fewer elements in array"},
      {"text", json::JsonValue("ab/vad"), "struct LaunchMethod"},
  };
  const LaunchMethod expected = LaunchMethod::deserialize(full).value();
  for (const auto& c : cases) {
    auto read = LaunchMethod::deserialize(c.value);
    if (!c.error.empty()) {
      ASSERT_FALSE(read) << c.what;
      EXPECT_NE(read.error().message.find(c.error), std::string::npos) << c.what << ": " << read.error().message;
      continue;
    }
    ASSERT_TRUE(read) << c.what << ": " << read.error().message;
    std::string out;
    read->write_json(out);
    EXPECT_EQ(out.find("colour"), std::string::npos) << c.what;
    if (std::string_view(c.what) == "launch null") {
      EXPECT_NE(out.find(R"("launch":null,)"), std::string::npos) << out;
    } else if (std::string_view(c.what) == "url missing") {
      EXPECT_NE(out.find(R"("url":null,)"), std::string::npos) << out;
    } else {
      EXPECT_EQ(*read, expected) << c.what;
    }
  }
}

}  // namespace
}  // namespace qv::backend
