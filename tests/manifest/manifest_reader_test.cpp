#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "held_records.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/manifest/writers/manifest_value_writer.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/reader.hpp"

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

// Each vocabulary's own reader over a parsed value: the name, or an object whose one key is the
// name holding null. The name is judged before the object's value.
TEST(ManifestReader, VocabularyReadersTakeTheNameOrAOneKeyObject) {
  const auto reader = [](auto deserialize) {
    return [deserialize](std::string_view text) -> std::string {
      auto value = json::parse(text);
      EXPECT_TRUE(value) << text;
      if (!value) return {};
      std::string out;
      json::Status status = json::read_value(*value, [&](json::Reader& r) -> json::Status {
        auto read = deserialize(r);
        if (!read) return std::unexpected(read.error());
        out = std::string(name_of(*read));
        return {};
      });
      return status ? out : status.error().to_string();
    };
  };
  const std::function<std::string(std::string_view)> kind = reader(PackageKind::deserialize);
  const std::function<std::string(std::string_view)> category = reader(Category::deserialize);
  const std::function<std::string(std::string_view)> warning = reader(ContentWarning::deserialize);
  const std::string kinds =
      "expected one of `asset-pack`, `config`, `script`, `plugin`, `library`, `loader`, `bundle`, `launcher`";
  struct Case {
    const std::function<std::string(std::string_view)>& read;
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {kind, R"("plugin")", "plugin"},
      {kind, R"({"plugin":null})", "plugin"},
      {kind, R"({"plugin":1})", "invalid type: integer `1`, expected unit"},
      {kind, R"({"nope":1})", "unknown variant `nope`, " + kinds},
      {kind, R"("Plugin")", "unknown variant `Plugin`, " + kinds},
      {kind, R"({})", "invalid value: map, expected map with a single key"},
      {kind, R"(3)", "invalid type: integer `3`, expected string or map"},
      {category, R"("ui")", "ui"},
      {category, R"({"tools":null})", "tools"},
      {category, R"("Ui")",
       "unknown variant `Ui`, expected one of `vehicles`, `visuals`, `environment`, `gameplay`, `world`, "
       "`ui`, `audio`, `scripts`, `characters`, `weapons`, `tools`"},
      {warning, R"("flashing-lights")", "flashing-lights"},
      {warning, R"("gore ")", "unknown variant `gore `, expected one of `nsfw`, `gore`, `flashing-lights`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.result) << c.text;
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
  EXPECT_EQ(m->extra_fields.at("homepage"), json::JsonValue("h"));
  EXPECT_EQ(m->extra_fields.at("x-a"), *json::parse(R"({"b":[1.0,-1]})"));
}

// The native block from a parsed value: any unsigned 32-bit ABI, every entry point with its three
// members, both records refusing keys they do not know and arrays of the wrong length.
TEST(ManifestReader, NativeBlock) {
  const std::string entry = R"({"id":"main","path":"game:/quorvel/plugins/ab/tp/tp.dll","export":"q"})";
  for (std::string abi : {"0", "1", "4294967295"}) {
    auto value = json::parse(with(R"("native":{"abi":)" + abi + R"(,"entrypoints":[)" + entry + "]}"));
    auto m = Manifest::deserialize(*value);
    ASSERT_TRUE(m) << abi << ": " << m.error();
    ASSERT_TRUE(m->native);
    EXPECT_EQ(std::to_string(m->native->abi), abi);
    ASSERT_EQ(m->native->entrypoints.size(), 1u);
    EXPECT_EQ(m->native->entrypoints[0].id, "main");
    EXPECT_EQ(m->native->entrypoints[0].path.to_string(), "game:/quorvel/plugins/ab/tp/tp.dll");
    EXPECT_EQ(m->native->entrypoints[0].export_name, "q");
  }
  auto arrays = Manifest::deserialize(*json::parse(with(R"("native":[7,[["i","game:/a.dll","e"]]])")));
  ASSERT_TRUE(arrays) << arrays.error();
  EXPECT_EQ(arrays->native->abi, 7u);
  EXPECT_EQ(arrays->native->entrypoints[0].export_name, "e");
  auto empty = Manifest::deserialize(*json::parse(with(R"("native":{"abi":1,"entrypoints":[]})")));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->native->entrypoints.empty());

  struct Case {
    std::string native, error;
  } cases[] = {
      {R"({"abi":1.0,"entrypoints":[]})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"abi":-1,"entrypoints":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"abi":4294967296,"entrypoints":[]})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"entrypoints":[]})", "missing field `abi`"},
      {R"({"abi":1})", "missing field `entrypoints`"},
      {R"({"abi":1,"entrypoints":{}})", "invalid type: map, expected a sequence"},
      {R"({"abi":1,"entrypoints":["x"]})", "invalid type: string \"x\", expected struct NativeEntrypoint"},
      {R"("x")", "invalid type: string \"x\", expected struct NativeSpec"},
      {R"([1])", "invalid length 1, expected struct NativeSpec with 2 elements"},
      {R"([1,[],2])", "invalid length 3, expected fewer elements in array"},
      {R"({"abi":1,"entrypoints":[{"id":"m","path":"game:/a.dll"}]})", "missing field `export`"},
      {R"({"abi":1,"entrypoints":[{"id":1,"path":"game:/a.dll","export":"q"}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"abi":1,"entrypoints":[["m","game:/a.dll","q",1]]})", "invalid length 4, expected fewer elements in array"},
      {R"({"abi":1,"entrypoints":[{"id":"m","path":"a.dll","export":"q"}]})",
       "target must have the form `<root>:/<path>`, e.g. `mods:/vehicles/`"},
      {R"({"abi":1,"entrypoints":[{"id":"m","path":"bin:/a.dll","export":"q"}]})",
       "unknown root `bin` (v1 roots: game, mods, scripts, plugins, documents, launcher)"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(with(R"("native":)" + c.native)), c.error) << c.native;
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

// The relation keys read alike from text and from a parsed value (the text reader adds the place),
// and are written back without the defaults.
TEST(ManifestReader, RelationKeys) {
  struct Case {
    std::string members;
    std::string error;  // "" when it reads
  };
  const std::vector<Case> cases = {
      {R"("dependencies":[{"id":"loader:asi","version":"*"}])", ""},
      {R"("dependencies":[{"id":"ab/cd"}])", "missing field `version`"},
      {R"("dependencies":[{"version":"*"}])", "missing field `id`"},
      {R"("dependencies":[{}])", "missing field `id`"},
      {R"("dependencies":[{"id":"ab/cd","version":"^1","optional":null}])",
       "invalid type: null, expected a boolean"},
      {R"("dependencies":[["ab/cd"]])", "invalid length 1, expected struct Dependency with 3 elements"},
      {R"("dependencies":[[]])", "invalid length 0, expected struct Dependency with 3 elements"},
      {R"("dependencies":["ab/cd"])", "invalid type: string \"ab/cd\", expected struct Dependency"},
      {R"("dependencies":[{"id":5,"version":"*"}])", "invalid type: integer `5`, expected a string"},
      {R"("conflicts":[[]])", "invalid length 0, expected struct Conflict with 3 elements"},
      {R"("conflicts":[{"id":"ab/cd","version":"<2.0.0","reason":5}])",
       "invalid type: integer `5`, expected a string"},
      {R"("dependencies":null)", "invalid type: null, expected a sequence"},
      {R"("conflicts":{})", "invalid type: map, expected a sequence"},
      {R"("provides":"loader:asi")", "invalid type: string \"loader:asi\", expected a sequence"},
      {R"("provides":["game:x"])", "`game:x`: the `game:` namespace is reserved"},
      {R"("loadOrder":null)", "invalid type: null, expected struct LoadOrderHints"},
      {R"("loadOrder":{"after":"ab/cd"})", "invalid type: string \"ab/cd\", expected a sequence"},
      {R"("loadOrder":{"before":[1]})", "invalid type: integer `1`, expected a string"},
      {R"("launcherConflicts":["plugins/a.dll"])", ""},
      {R"("launcherConflicts":"plugins/a.dll")", "invalid type: string \"plugins/a.dll\", expected a sequence"},
      {R"("launcherConflicts":[1])", "invalid type: integer `1`, expected a string"},
      {R"("launcherConflicts":["a/../b.dll"])", "path must not contain `..` segments"},
  };
  for (const auto& c : cases) {
    const std::string text = with(c.members);
    auto from_value = Manifest::deserialize(*json::parse(text));
    auto from_text = deserialize_manifest(text);
    if (c.error.empty()) {
      EXPECT_TRUE(from_value) << text << ": " << (from_value ? "" : from_value.error());
      EXPECT_TRUE(from_text) << text << ": " << (from_text ? "" : from_text.error());
      continue;
    }
    EXPECT_EQ(from_value ? std::string() : from_value.error(), c.error) << text;
    EXPECT_EQ(from_text ? std::string() : from_text.error().substr(0, c.error.size()), c.error) << text;
    if (!from_text) {
      EXPECT_NE(from_text.error().find(" at line 1 column "), std::string::npos) << text;
    }
  }

  // An array of more than three fields: too long for the value reader, trailing for the text one.
  const std::string four = with(R"("dependencies":[["ab/cd","^1",true,1]])");
  EXPECT_EQ(Manifest::deserialize(*json::parse(four)).error(), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(deserialize_manifest(four).error().substr(0, 19), "trailing characters");

  // The defaults and the keys the records do not name are not written back.
  const std::string text = with(
      R"("dependencies":[{"id":"ab/cd","version":"^1","optional":false,"note":1},["ef/gh","^1",true],)"
      R"({"id":"loader:asi","version":"*"}],)"
      R"("conflicts":[{"id":"ab/cd","version":"<2.0.0","reason":null},["ij/kl","*","old"]],)"
      R"("loadOrder":{"after":["ab/cd"],"note":1},"provides":["launcher:xy"],)"
      R"("launcherConflicts":["plugins/a.dll"])");
  auto m = Manifest::deserialize(*json::parse(text));
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->dependencies.size(), 3u);
  EXPECT_FALSE(m->dependencies[0].optional);
  EXPECT_TRUE(m->dependencies[1].optional);
  EXPECT_FALSE(m->conflicts[0].reason);
  EXPECT_EQ(m->conflicts[1].reason, "old");
  EXPECT_TRUE(m->load_order.before.empty());
  const std::string relations =
      R"("dependencies":[{"id":"ab/cd","version":"^1"},{"id":"ef/gh","version":"^1","optional":true},)"
      R"({"id":"loader:asi","version":"*"}],)"
      R"("conflicts":[{"id":"ab/cd","version":"<2.0.0"},{"id":"ij/kl","version":"*","reason":"old"}],)"
      R"("loadOrder":{"after":["ab/cd"]},"provides":["launcher:xy"])";
  const std::string written = write_manifest_json(*m);
  EXPECT_NE(written.find(relations), std::string::npos) << written;
  EXPECT_NE(written.find(R"("launcherConflicts":["plugins/a.dll"])"), std::string::npos) << written;
  auto value = manifest_to_json_value(*m);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(value->find("dependencies")->as_array()->at(0), *json::parse(R"({"id":"ab/cd","version":"^1"})"));
  EXPECT_EQ(*value->find("conflicts"),
            *json::parse(R"([{"id":"ab/cd","version":"<2.0.0"},{"id":"ij/kl","version":"*","reason":"old"}])"));
  EXPECT_EQ(*value->find("loadOrder"), *json::parse(R"({"after":["ab/cd"]})"));

  // Without the five keys nothing of them is written.
  auto bare = Manifest::deserialize(*json::parse(with("")));
  ASSERT_TRUE(bare);
  const std::string plain = write_manifest_json(*bare);
  for (const char* key : {"dependencies", "conflicts", "loadOrder", "provides", "launcherConflicts"})
    EXPECT_EQ(plain.find(key), std::string::npos) << key;
}

}  // namespace
}  // namespace qv::manifest
