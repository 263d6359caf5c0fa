#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/launch/launch_spec.hpp"
#include "qv/manifest/options/options.hpp"

namespace qv::manifest {
namespace {

constexpr std::string_view kMinimal =
    R"({"schemaVersion":1,"id":"acme/road-pack","name":"Road pack","version":"1.2.0","summary":"",)"
    R"("authors":[],"license":"MIT","kind":"asset-pack","categories":[],)"
    R"("game":{"id":"example-game","builds":[]}})";

// The minimal manifest with `members` added before its closing brace.
std::string plus(std::string_view members) {
  std::string text(kMinimal);
  text.pop_back();
  return text + "," + std::string(members) + "}";
}

std::string text_error(std::string_view text) {
  auto manifest = deserialize_manifest(text);
  EXPECT_FALSE(manifest) << text;
  return manifest ? std::string() : manifest.error();
}

TEST(ManifestTextReader, ErrorTextsCarryPositions) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected struct Manifest at line 1 column 2"},
      {"{}", "missing field `schemaVersion` at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {plus(R"("name":"Road pack")"), "duplicate field `name` at line 1 column 203"},
      {R"({"version":"1.0.0","version":"1.0.0"})", "duplicate field `version` at line 1 column 28"},
      {std::string(kMinimal) + " {}", "trailing characters at line 1 column 199"},
      {plus(R"("contentWarnings":[null])"), "expected value at line 1 column 217"},
      {R"({"schemaVersion":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
      {R"({"authors":[["a","b","c","d"]]})", "trailing characters at line 1 column 26"},
      {plus(R"("options":[["toggle","a","A",null,true,[],1,2]])"),
       "invalid length 7, expected 5 elements in sequence at line 1 column 244"},
      {plus(R"("launch":{"program":{"fileNames":[]},"bootstrap":{"executable":"game:/quorvel/loader-support/x.exe","extra":1}})"),
       "unknown field `extra`, expected `executable` or `args` at line 1 column 304"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.error) << c.text;
}

// An option's tag is read where it stands; its other members are held and read once the option
// has closed, so their errors stand after the whole option. A held array form that is too long
// fails with its length and the number of members read ("5 elements in sequence"), where a streamed
// one fails with "trailing characters".
TEST(ManifestTextReader, HeldAndStreamedMembers) {
  struct Case {
    std::string members;
    std::string error;
  };
  const std::string toggle = R"("options":[{"type":"toggle","id":"a","label":"A","default":true,)";
  const std::string choice = R"("options":[{"type":"choice","id":"a","label":"A","default":"x",)";
  const std::vector<Case> cases = {
      {R"("options":[{"type":"Toggle","id":"a","label":"A","default":false}])",
       "unknown variant `Toggle`, expected one of `toggle`, `choice`, `multi` at line 1 column 224"},
      {R"("options":[{"type":"toggle","id":"a","label":"A","default":"false"}])",
       "invalid type: string \"false\", expected a boolean at line 1 column 265"},
      {toggle + R"("install":[["a/",null,[],[],5]]}])",
       "invalid length 5, expected 4 elements in sequence at line 1 column 294"},
      {R"("install":[["a/",null,[],[],1]])", "trailing characters at line 1 column 226"},
      {toggle + R"("install":[{"from":"a/","to":"mod:/x"}]}])",
       "unknown root `mod` (v1 roots: game, mods, scripts, plugins, documents, launcher) at line 1 column 302"},
      {choice + R"("choices":["x"]}])", "invalid type: string \"x\", expected struct Choice at line 1 column 277"},
      {choice + R"("choices":[{"value":"x","label":"X","image":"../a.png"}]}])",
       "path must not contain `..` segments at line 1 column 318"},
      {choice + R"("choices":[["x","X","d",null,[],9]]}])",
       "invalid length 6, expected 5 elements in sequence at line 1 column 297"},
      {R"("loadOrder":[["ab/cd"],["bad id"]])", "`bad id` must have the form `owner/slug` at line 1 column 229"},
      {R"("dependencies":[["ab/cd"]])",
       "invalid length 1, expected struct Dependency with 3 elements at line 1 column 222"},
      {R"("native":{"abi":1,"entrypoints":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 232"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(plus(c.members)), c.error) << c.members;

  auto m = deserialize_manifest(
      plus(choice + R"("choices":[["x","X","d","Img/Pic.PNG",[["a/",null]]],{"value":"y","label":"Y"}]}])"));
  ASSERT_TRUE(m) << m.error();
  const auto& one = std::get<ModOption::Choice>(m->options.at(0).kind);
  ASSERT_EQ(one.choices.size(), 2u);
  EXPECT_EQ(one.choices[0].description, "d");
  EXPECT_EQ(one.choices[0].image, "Img/Pic.PNG");
  EXPECT_EQ(one.choices[0].install.at(0).to, std::nullopt);
  EXPECT_EQ(one.choices[1].image, std::nullopt);
}

// Options and install rules as the library reads them back: the first fault decides, the tag
// before any other member and the required members in their declared order.
TEST(ManifestTextReader, OptionAndRuleRefusals) {
  struct Case {
    std::string members;
    std::string error;  // without the position
  };
  const std::string choice = R"("options":[{"type":"choice","id":"a","label":"A","default":"x",)";
  const std::vector<Case> cases = {
      {R"("options":[{"type":"toggle","type":"toggle"}])", "duplicate field `type`"},
      {R"("options":[{"id":1,"label":2,"default":"no"}])", "missing field `type`"},
      {R"("options":[{"type":"toggle","id":"a"}])", "missing field `label`"},
      {R"("options":[{"type":"toggle","id":"a","label":"A"}])", "missing field `default`"},
      {R"("options":[{"type":"choice","id":"a","label":"A","default":"x"}])", "missing field `choices`"},
      {R"("options":[{"type":"choice","id":"a","label":"A","default":["x"],"choices":[]}])",
       "invalid type: sequence, expected a string"},
      {R"("options":[{"type":"multi","id":"a","label":"A","default":"x","choices":[]}])",
       "invalid type: string \"x\", expected a sequence"},
      {choice + R"("choices":null}])", "invalid type: null, expected a sequence"},
      {choice + R"("choices":[{"value":"x","label":"X","image":"img\\a.png"}]}])",
       "path must use `/` separators, not `\\`"},
      {choice + R"("choices":[{"label":"X"}]}])", "missing field `value`"},
      {R"("install":[{"to":"mods:/"}])", "missing field `from`"},
      {R"("install":[{"from":"C:/x"}])",
       "path must not contain `:` (drive letters and alternate data streams are forbidden)"},
      {R"("install":[{"from":"a/","include":"*.dll"}])", "invalid type: string \"*.dll\", expected a sequence"},
      {R"("install":[{"from":"a/","include":[1]}])", "invalid type: integer `1`, expected a string"},
      {R"("install":[["a/"]])", "invalid length 1, expected struct InstallRule with 4 elements"},
  };
  for (const auto& c : cases) {
    const std::string error = text_error(plus(c.members));
    EXPECT_EQ(error.substr(0, error.find(" at line ")), c.error) << c.members;
  }

  // What reads: a skipped member, a null target, a short array form, "type" last, an empty multi
  // default.
  auto m = deserialize_manifest(plus(
      R"("install":[{"from":"a/","to":null,"note":1},["b/","mods:/",["*.x"]]],)"
      R"("options":[{"id":"t","label":"T","default":false,"choices":[1],"type":"toggle"},)"
      R"({"type":"multi","id":"m","label":"M","default":[],"choices":[]}])"));
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->install.size(), 2u);
  EXPECT_EQ(m->install[0].to, std::nullopt);
  EXPECT_EQ(m->install[1].include, std::vector<std::string>{"*.x"});
  EXPECT_TRUE(m->install[1].exclude.empty());
  const auto& toggle = std::get<ModOption::Toggle>(m->options.at(0).kind);
  EXPECT_FALSE(toggle.default_value);
  EXPECT_TRUE(toggle.install.empty());
  EXPECT_EQ(m->options[0].description, std::nullopt);
  EXPECT_TRUE(std::get<ModOption::Multi>(m->options.at(1).kind).default_value.empty());
}

TEST(ManifestTextReader, KeysAndExtraValues) {
  // An escaped key that decodes to a declared key is that key; undeclared keys keep the later value.
  std::string text(kMinimal);
  text.replace(text.find("\"name\""), 6, R"("n\u0061me")");
  text.pop_back();
  text += R"(,"Name":1,"x-a":1,"x-a":[2.0])";
  text += "}";
  auto m = deserialize_manifest(text);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "Road pack");
  EXPECT_EQ(m->extra_fields.at("Name"), json::JsonValue(1));
  EXPECT_EQ(m->extra_fields.at("x-a"), json::JsonValue(json::array(2.0)));
}

TEST(ManifestTextReader, NestingLimit) {
  const auto nested = [](int depth) {
    return plus("\"x-deep\":" + std::string(depth, '[') + std::string(depth, ']'));
  };
  EXPECT_TRUE(deserialize_manifest(nested(126)));
  EXPECT_NE(text_error(nested(127)).find("recursion limit exceeded"), std::string::npos);
}

TEST(ManifestTextReader, SkippedValuesHaveNoNestingLimit) {
  // A key that a nested record does not declare is dropped with its value, whose levels are not
  // counted: in the game record, and in the launch section's program. Its syntax still counts.
  const auto deep = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string in_game(kMinimal);
  in_game.replace(in_game.find("\"builds\""), 0, "\"x-deep\":" + deep(300) + ",");
  auto game = deserialize_manifest(in_game);
  EXPECT_TRUE(game) << game.error();
  auto launch = deserialize_manifest(plus(R"("launch":{"program":{"fileNames":["L.exe"],"note":)" + deep(300) + "}}"));
  ASSERT_TRUE(launch) << launch.error();
  EXPECT_EQ(launch->launch->program.file_names, std::vector<std::string>{"L.exe"});
  EXPECT_EQ(text_error(plus(R"("launch":{"program":{"fileNames":[],"note":[1 2]}})")),
            "expected `,` or `]` at line 1 column 244");
}

// The launch section as the library stores it, read from text: what each refused member says
// (before its position), member by member.
TEST(ManifestTextReader, LaunchSectionRefusals) {
  struct Case {
    std::string launch;
    std::string error;
  };
  const std::string program = R"("program":{"fileNames":["L.exe"]})";
  const std::vector<Case> cases = {
      {R"({"program":{"url":"u","singleInstance":true}})", "missing field `fileNames`"},
      {R"({"program":{"fileNames":["L.exe"],"url":null,"url":"u"}})", "duplicate field `url`"},
      {R"({"program":{"fileNames":["L.exe"],"singleInstance":null}})", "invalid type: null, expected a boolean"},
      {R"({"program":{"fileNames":null}})", "invalid type: null, expected a sequence"},
      {R"({"program":{"fileNames":[],"requires":["a/../b.dll"]}})", "path must not contain `..` segments"},
      {R"({"program":[]})", "invalid length 0, expected struct LaunchProgram with 7 elements"},
      {R"({"program":[[],[],[],null,false,null,null,null]})", "trailing characters"},
      {"{" + program + R"(,"bootstrap":{"executable":"bin/x.exe"}})",
       "target must have the form `<root>:/<path>`, e.g. `mods:/vehicles/`"},
      {"{" + program + R"(,"bootstrap":{"executable":"textures:/x.exe"}})",
       "unknown root `textures` (v1 roots: game, mods, scripts, plugins, documents, launcher)"},
      {"{" + program + R"(,"bootstrap":{"args":[]}})", "missing field `executable`"},
      {"{" + program + R"(,"bootstrap":[]})", "invalid length 0, expected struct LaunchBootstrap with 2 elements"},
      {"{" + program + R"(,"optionArgs":[{"option":"a","equals":1}]})",
       "data did not match any variant of untagged enum OptionMatch"},
      {"{" + program + R"(,"optionArgs":[{"option":"a","equals":[true]}]})",
       "data did not match any variant of untagged enum OptionMatch"},
      {"{" + program + R"(,"optionArgs":null})", "invalid type: null, expected a sequence"},
      {"{" + program + R"(,"optionArgs":[{"args":["-x"]}]})", "missing field `option`"},
      {"{" + program + R"(,"checks":[{"label":"L","message":"M","level":"Warning"}]})",
       "unknown variant `Warning`, expected `error` or `warning`"},
      {"{" + program + R"(,"checks":[{"label":"L","message":"M","level":null}]})", "expected value"},
      {"{" + program + R"(,"checks":[{"label":"L","message":"M","level":{}}]})", "expected value"},
      {"{" + program + R"(,"checks":[{"label":"L","message":"M","level":true}]})", "expected value"},
      {"{" + program + R"(,"checks":[{"label":"L","message":"M","level":{1:null}}]})", "key must be a string"},
      {"{" + program + R"(,"checks":[{"label":"L","message":"M","level":{"warning":1}}]})",
       "invalid type: integer `1`, expected unit"},
      {"{" + program + R"(,"checks":[{"label":"L","message":"M","level":{"warning":null,"error":null}}]})",
       "expected value"},
      {"{" + program + R"(,"bootstrap":nope})", "expected ident"},
      {"{" + program + R"(,"checks":[{"exists":"a"}]})", "missing field `label`"},
      {"{" + program + R"(,"checks":[["L","a"]]})", "invalid length 3, expected struct LaunchCheck with 5 elements"},
      {"{" + program + R"(,"modes":{"modded":{},"modded":{}}})", "duplicate field `modded`"},
      {"{" + program + R"(,"modes":null})", "invalid type: null, expected struct LaunchModes"},
      {"{" + program + R"(,"env":{"A":null}})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    const std::string error = text_error(plus("\"launch\":" + c.launch));
    EXPECT_EQ(error.substr(0, error.find(" at line ")), c.error) << c.launch;
  }
}

// What absent, null and untagged members of the launch section read as.
TEST(ManifestTextReader, LaunchSectionDefaultsAndForms) {
  auto m = deserialize_manifest(plus(
      R"("launch":{"program":{"fileNames":["L.exe"],"requires":["Bin/Helper.DLL"],"x-note":[1,{}]},)"
      R"("bootstrap":null,"env":{"b":"1","B":"2","a":"x","a":"y"},"modes":{},)"
      R"("optionArgs":[{"option":"t","equals":true},{"option":"c","equals":"true"},{"option":"n","equals":null}],)"
      R"("checks":[{"label":"L","message":"M"},{"label":"W","message":"M","level":{"warning":null}}]})"));
  ASSERT_TRUE(m) << m.error();
  const LaunchSpec& spec = *m->launch;
  EXPECT_EQ(spec.program.required_files, std::vector<std::string>{"Bin/Helper.DLL"});
  EXPECT_TRUE(spec.program.default_locations.empty());
  EXPECT_FALSE(spec.program.url || spec.program.label || spec.program.description);
  EXPECT_FALSE(spec.program.single_instance);
  EXPECT_FALSE(spec.bootstrap);
  EXPECT_EQ(spec.env, (std::map<std::string, std::string>{{"B", "2"}, {"a", "y"}, {"b", "1"}}));
  EXPECT_EQ(spec.modes.modded, LaunchModeSpec{});
  EXPECT_EQ(spec.modes.clean, LaunchModeSpec{});
  ASSERT_EQ(spec.option_args.size(), 3u);
  EXPECT_EQ(spec.option_args[0].equals, std::optional<OptionMatch>(OptionMatch(true)));
  EXPECT_EQ(spec.option_args[1].equals, std::optional<OptionMatch>(OptionMatch(std::string("true"))));
  EXPECT_EQ(spec.option_args[2].equals, std::nullopt);
  ASSERT_EQ(spec.checks.size(), 2u);
  EXPECT_EQ(spec.checks[0].level, LaunchCheckLevel::Error);
  EXPECT_EQ(spec.checks[1].level, LaunchCheckLevel::Warning);

  auto listed = deserialize_manifest(plus(
      R"("launch":{"program":[["L.exe"]],"bootstrap":["game:/quorvel/loader-support/b.exe"],"optionArgs":[],"checks":[]})"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->launch->program.file_names, std::vector<std::string>{"L.exe"});
  EXPECT_TRUE(listed->launch->program.required_files.empty());
  ASSERT_TRUE(listed->launch->bootstrap);
  EXPECT_EQ(listed->launch->bootstrap->executable.root, InstallRoot::game);
  EXPECT_TRUE(listed->launch->bootstrap->args.empty());
  EXPECT_TRUE(listed->launch->option_args.empty());
  EXPECT_TRUE(listed->launch->checks.empty());
}

}  // namespace
}  // namespace qv::manifest

#include "qv/manifest/launch/launch_spec.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/reader.hpp"

namespace qv::manifest {
namespace {

// The bootstrap record alone, from JSON text and from a parsed value; a null bootstrap is the
// launch section's business, not the record's.
TEST(LaunchRecords, BootstrapReadsFromTextAndValue) {
  const auto from_text = [](std::string_view text) -> std::expected<LaunchBootstrap, std::string> {
    std::expected<LaunchBootstrap, std::string> out = std::unexpected(std::string("not read"));
    auto read = json::read_text(text, [&](json::Reader& r) -> json::Status {
      auto b = LaunchBootstrap::deserialize(r);
      if (!b) return std::unexpected(b.error());
      out = std::move(*b);
      return {};
    });
    if (!read) return std::unexpected(read.error().to_string());
    return out;
  };
  auto b = from_text(R"(["game:/quorvel/loader-support/x.exe",["-a"]])");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->executable.to_string(), "game:/quorvel/loader-support/x.exe");
  EXPECT_EQ(b->args, std::vector<std::string>{"-a"});
  EXPECT_EQ(from_text("null").error(), "invalid type: null, expected struct LaunchBootstrap at line 1 column 4");
  EXPECT_EQ(from_text(R"({"executable":"game:/x.exe","note":1})").error(),
            "unknown field `note`, expected `executable` or `args` at line 1 column 34");
  auto value = json::parse(R"({"args":[]})");
  json::Status refused = json::read_value(*value, [](json::Reader& r) -> json::Status {
    auto b = LaunchBootstrap::deserialize(r);
    if (!b) return std::unexpected(b.error());
    return {};
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "missing field `executable`");
}

// The list of checks on its own: each check as an object or as an array, in document order; null
// is no list.
TEST(LaunchRecords, CheckListReadsBothForms) {
  std::vector<LaunchCheck> checks;
  auto read = json::read_text(R"([{"label":"L","absent":"a.dll","message":"M","level":"warning"},["K","b.exe",null,"N"]])",
                              [&](json::Reader& r) -> json::Status {
                                auto list = LaunchCheck::deserialize_list(r);
                                if (!list) return std::unexpected(list.error());
                                checks = std::move(*list);
                                return {};
                              });
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].absent, std::optional<std::string>("a.dll"));
  EXPECT_EQ(checks[0].level, LaunchCheckLevel::Warning);
  EXPECT_EQ(checks[1].label, "K");
  EXPECT_EQ(checks[1].exists, std::optional<std::string>("b.exe"));
  EXPECT_EQ(checks[1].level, LaunchCheckLevel::Error);
  auto null = json::read_text("null", [](json::Reader& r) -> json::Status {
    auto list = LaunchCheck::deserialize_list(r);
    if (!list) return std::unexpected(list.error());
    return {};
  });
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().to_string(), "invalid type: null, expected a sequence at line 1 column 4");
}

}  // namespace
}  // namespace qv::manifest
