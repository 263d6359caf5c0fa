#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "held_records.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::manifest {
namespace {

// The minimal manifest with `extra` spliced in before the closing brace (replacing a key when
// `replace` names one).
std::string with(std::string_view extra, std::string_view replace = {}) {
  std::string members[] = {R"("schemaVersion":1)", R"("id":"acme/road-pack")", R"("name":"Road pack")",
                           R"("version":"1.2.0")", R"("summary":"")", R"("authors":[])",
                           R"("license":"MIT")", R"("kind":"asset-pack")", R"("categories":[])",
                           R"("game":{"id":"example-game","builds":[]})"};
  std::string out = "{";
  for (const auto& m : members) {
    if (!replace.empty() && m.starts_with("\"" + std::string(replace) + "\"")) continue;
    out += m + ",";
  }
  out += extra;
  if (out.back() == ',') out.pop_back();
  return out + "}";
}

std::string value_error(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  auto manifest = Manifest::deserialize(*value);
  EXPECT_FALSE(manifest) << text;
  return manifest ? std::string() : manifest.error();
}

TEST(ManifestReader, ValueReaderErrorTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {with(R"("schemaVersion":1.0)", "schemaVersion"), "invalid type: floating point `1.0`, expected u32"},
      {with(R"("schemaVersion":-1)", "schemaVersion"), "invalid value: integer `-1`, expected u32"},
      {with(R"("schemaVersion":4294967296)", "schemaVersion"),
       "invalid value: integer `4294967296`, expected u32"},
      {with(R"("game":["example-game"])", "game"),
       "invalid length 1, expected struct Game with 2 elements"},
      {with(R"("game":{})", "game"), "missing field `id`"},
      {with(R"("game":{"id":null,"builds":[]})", "game"), "invalid type: null, expected a string"},
      {with(R"("game":{"id":"g","builds":["1.0",2]})", "game"),
       "data did not match any variant of untagged enum Raw"},
      {with(R"("$schema":5)"), "invalid type: integer `5`, expected a string"},
      {with(R"("kind":"Plugin")", "kind"),
       "unknown variant `Plugin`, expected one of `asset-pack`, `config`, `script`, `plugin`, "
       "`library`, `loader`, `bundle`, `launcher`"},
      {with(R"("kind":{"plugin":null,"loader":null})", "kind"),
       "invalid value: map, expected map with a single key"},
      {with(R"("kind":null)", "kind"), "invalid type: null, expected string or map"},
      {with(R"("contentWarnings":["NSFW"])"),
       "unknown variant `NSFW`, expected one of `nsfw`, `gore`, `flashing-lights`"},
      {with(R"("authors":[[]])", "authors"), "invalid length 0, expected struct Author with 3 elements"},
      {with(R"("authors":[["a","b","c","d"]])", "authors"),
       "invalid length 4, expected fewer elements in array"},
      {with(R"("links":null)"), "invalid type: null, expected struct Links"},
      {with(R"("tags":null)"), "invalid type: null, expected a sequence"},
      {with(R"("version":"1.2")", "version"), "unexpected end of input while parsing minor version number"},
      {with(R"("version":1)", "version"), "invalid type: integer `1`, expected semver version"},
      {with(R"("id":"ab")", "id"), "`ab` must have the form `owner/slug`"},
      {with(R"("native":{"abi":1,"entrypoints":[],"note":1})"),
       "unknown field `note`, expected `abi` or `entrypoints`"},
      {with(R"("native":{"abi":1,"entrypoints":[{"id":"m","path":"game:/a.dll","export":"q","x":1}]})"),
       "unknown field `x`, expected one of `id`, `path`, `export`"},
      {with(R"("native":{"abi":1,"entrypoints":[["m","game:/a.dll"]]})"),
       "invalid length 2, expected struct NativeEntrypoint with 3 elements"},
      {with(R"("options":[{"type":"toggle","id":"a","label":"A","default":true}],)"
            R"("launch":{"program":{"fileNames":[]},"optionArgs":[{"option":"a","equals":1}]})"),
       "data did not match any variant of untagged enum OptionMatch"},
      {with(R"("launch":{"program":{"fileNames":[]},"bootstrap":{"executable":"game:/quorvel/loader-support/x.exe","extra":1}})"),
       "unknown field `extra`, expected `executable` or `args`"},
      {with(R"("launch":{})"), "missing field `program`"},
      {with(R"("launch":[])"), "invalid length 0, expected struct LaunchSpec with 10 elements"},
      {with(R"("launch":{"program":{"fileNames":[],"requires":["../x.dll"]}})"),
       "path must not contain `..` segments"},
      {with(R"("options":[{"id":"a","label":"A","default":true}])"), "missing field `type`"},
      {with(R"("options":[{"type":"Toggle"}])"),
       "unknown variant `Toggle`, expected one of `toggle`, `choice`, `multi`"},
      {with(R"("options":[{"type":1}])"), "invalid type: integer `1`, expected variant identifier"},
      {with(R"("options":[{"type":"choice","id":"a","label":"A"}])"), "missing field `default`"},
      {with(R"("options":[["toggle","a","A"]])"),
       "invalid length 3, expected struct variant ModOption::Toggle with 5 elements"},
      {with(R"("options":[["choice","a","A"]])"),
       "invalid length 3, expected struct variant ModOption::Choice with 5 elements"},
      {with(R"("options":[["toggle","a","A",null]])"),
       "invalid length 3, expected struct variant ModOption::Toggle with 5 elements"},
      {with(R"("options":[["multi","a","A",null,["x"]]])"),
       "invalid length 4, expected struct variant ModOption::Multi with 5 elements"},
      {with(R"("options":[["choice","a","A",null,"x",[["x"]]]])"),
       "invalid length 1, expected struct Choice with 5 elements"},
      {with(R"("options":[["toggle","a","A",null,true,[],1,2]])"),
       "invalid length 7, expected 5 elements in sequence"},
      {with(R"("options":[["choice","a","A",null,"x",[["x","X",null,null,[],9]]]])"),
       "invalid length 6, expected 5 elements in sequence"},
      {with(R"("install":[["content/"]])"), "invalid length 1, expected struct InstallRule with 4 elements"},
      {with(R"("install":[{"from":"a","to":"foo:/x"}])"),
       "unknown root `foo` (v1 roots: game, mods, scripts, plugins, documents, launcher)"},
      {with(R"("dependencies":[{"id":"ab/cd"}])"), "missing field `version`"},
      {with(R"("dependencies":[{"id":"game:x","version":"*"}])"),
       "`game:x`: the `game:` namespace is reserved"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(c.text), c.error) << c.text;
}

TEST(ManifestReader, DefaultsAndKeptKeys) {
  auto value = json::parse(with(R"("homepage":"h","x-a":{"b":[1.0,-1]},"SchemaVersion":2,"launch":null)"));
  auto m = Manifest::deserialize(*value);
  ASSERT_TRUE(m) << m.error();
  EXPECT_FALSE(m->schema);
  EXPECT_TRUE(m->links.empty());
  EXPECT_TRUE(m->load_order.empty());
  EXPECT_FALSE(m->launch);
  EXPECT_FALSE(m->native);
  EXPECT_EQ(m->extra_fields.size(), 3u);
  EXPECT_EQ(m->extra_fields.at("homepage"), json::Value("h"));
  EXPECT_EQ(m->extra_fields.at("x-a"), *json::parse(R"({"b":[1.0,-1]})"));
}

TEST(ManifestReader, LaunchSectionDefaults) {
  auto spec = test::launch_spec_of(*json::parse(R"([{"fileNames":["L.exe"]}])"));
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->program.file_names, std::vector<std::string>{"L.exe"});
  EXPECT_FALSE(spec->bootstrap);
  EXPECT_TRUE(spec->checks.empty());

  auto check = test::launch_spec_of(
      *json::parse(R"({"program":{"fileNames":[]},"checks":[{"exists":"{gameRoot}/x"}]})"));
  EXPECT_EQ(check.error(), "missing field `label`");
  auto level = test::launch_spec_of(*json::parse(
      R"({"program":{"fileNames":[]},"checks":[{"label":"l","message":"m","level":"Warning"}]})"));
  EXPECT_EQ(level.error(), "unknown variant `Warning`, expected `error` or `warning`");
}

TEST(ManifestReader, OptionArgumentConditions) {
  auto spec = test::launch_spec_of(*json::parse(
      R"({"program":{"fileNames":[]},"optionArgs":[{"option":"a","equals":true},{"option":"b","equals":"hd"},)"
      R"({"option":"c","equals":null},{"option":"d"}]})"));
  ASSERT_TRUE(spec) << spec.error();
  ASSERT_EQ(spec->option_args.size(), 4u);
  EXPECT_EQ(spec->option_args[0].equals, OptionMatch(OptionMatch::Bool{true}));
  EXPECT_EQ(spec->option_args[1].equals, OptionMatch(OptionMatch::Text{"hd"}));
  EXPECT_FALSE(spec->option_args[2].equals);
  EXPECT_FALSE(spec->option_args[3].equals);
  auto listed = test::launch_spec_of(
      *json::parse(R"({"program":{"fileNames":[]},"optionArgs":[{"option":"a","equals":["a"]}]})"));
  EXPECT_EQ(listed.error(), "data did not match any variant of untagged enum OptionMatch");
}

}  // namespace
}  // namespace qv::manifest
