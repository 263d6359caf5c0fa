#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/manifest/writers/manifest_value_writer.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "../support/test_data_dir.hpp"

namespace qv::manifest {
namespace {

std::string value_fixture(const std::string& name) {
  std::ifstream in(qv::testing::test_data_dir() / "manifest" / name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

constexpr std::string_view kValueSinkHead =
    R"({"schemaVersion":1,"id":"acme/road-pack","name":"Road pack","version":"1.2.0-rc.1+b7","summary":"",)"
    R"("authors":[],"license":"MIT","kind":"asset-pack","categories":[],)"
    R"("game":{"id":"example-game","builds":[]})";

// The head with some keys replaced or added, as compact text.
std::string head_with(std::string_view members) {
  auto head = json::parse(std::string(kValueSinkHead) + "}");
  auto more = json::parse("{" + std::string(members) + "}");
  EXPECT_TRUE(head && more) << members;
  if (!head || !more) return {};
  json::Object object = *head->as_object();
  for (const auto& member : *more->as_object()) object.insert_or_assign(member.key, member.value);
  std::string out;
  json::write_compact(json::JsonValue(std::move(object)), out);
  return out;
}

// Each manifest goes through both sinks: the value must hold exactly what the compact text holds,
// and decode back to the manifest written.
TEST(ManifestValueWriter, BothSinksHoldTheSameKeysAndValues) {
  const std::string cases[] = {
      value_fixture("minimal.json"),
      value_fixture("asset_pack_full.json"),
      value_fixture("launcher_full.json"),
      value_fixture("plugin_native.json"),
      std::string(kValueSinkHead) + "}",
      head_with(R"("$schema":"s","links":{"discord":"d"},"tags":["t\"q","a/é\u0001"],"contentWarnings":["gore","nsfw"])"),
      head_with(R"("authors":[{"name":"A"},["B","u","r"]],"links":{"homepage":"h","source":"s","issues":"i","donate":"$"})"),
      head_with(R"("dependencies":[{"id":"ab/cd","version":" ^1.2 "},{"id":"loader:xx","version":"*","optional":true}],)"
             R"("conflicts":[{"id":"ab/ef","version":">=2","reason":"r"},{"id":"ab/gh","version":"<1"}],)"
             R"("loadOrder":{"before":["ab/cd"]},"provides":["loader:yy","ab/zz"],"launcherConflicts":["a/b.dll"])"),
      head_with(R"("loadOrder":{"after":["ab/cd","launcher:vv"]})"),
      head_with(R"("install":[{"from":"data","to":"game:/x","include":["*.a"],"exclude":["b/**"]},{"from":"docs"}])"),
      head_with(R"("options":[{"type":"toggle","id":"t","label":"T","description":"d","default":false,)"
             R"("install":[{"from":"a","to":"mods:/"}]},)"
             R"({"type":"multi","id":"m","label":"M","default":["x"],"choices":[{"value":"x","label":"X","image":"i.png"},)"
             R"({"value":"y","label":"Y","description":"why","install":[{"from":"y"}]}]}])"),
      head_with(R"("game":{"id":"g","builds":">=1.0.2"})"),
      head_with(R"("game":{"id":"g","builds":["1.0.120.0","7"]})"),
      head_with(R"("x-b":{"z":1,"a":[2.5,-3,null,18446744073709551615]},"x-a":null,"Zed":true,"$other":"o")"),
  };
  for (const auto& text : cases) {
    auto manifest = deserialize_manifest(text);
    ASSERT_TRUE(manifest) << manifest.error() << "\n" << text;
    const auto written = manifest_to_json_value(*manifest);
    ASSERT_TRUE(written) << written.error();
    const auto& value = *written;
    const auto from_text = json::parse(write_manifest_json(*manifest));
    ASSERT_TRUE(from_text);
    EXPECT_EQ(value, *from_text) << text;
    EXPECT_EQ(Manifest::deserialize(value), *manifest) << text;
  }
}

TEST(ManifestValueWriter, HoldsTypedUnescapedValues) {
  auto manifest = deserialize_manifest(head_with(
      R"("name":"Q\"\n","native":{"abi":1,"entrypoints":[]},"options":[{"type":"choice","id":"c","label":"C","default":"a","choices":[]}])"));
  ASSERT_TRUE(manifest) << manifest.error();
  const auto written = manifest_to_json_value(*manifest);
  ASSERT_TRUE(written) << written.error();
  const auto& value = *written;
  EXPECT_EQ(value.find("schemaVersion")->kind(), json::Kind::unsigned_integer);
  EXPECT_EQ(*value.find("name")->as_string(), "Q\"\n");
  EXPECT_EQ(value.find("native")->find("abi")->kind(), json::Kind::unsigned_integer);
  EXPECT_TRUE(value.find("native")->find("entrypoints")->as_array()->empty());
  EXPECT_TRUE(value.find("options")->as_array()->at(0).find("choices")->as_array()->empty());
  for (const char* absent : {"$schema", "links", "tags", "dependencies", "conflicts", "loadOrder", "provides",
                             "launch", "launcherConflicts", "install", "contentWarnings"}) {
    EXPECT_EQ(value.find(absent), nullptr) << absent;
  }
}

// The value written from a held manifest goes through the same checks as one read from a package.
TEST(ManifestValueWriter, HeldManifestIsCheckedAgain) {
  const auto good = deserialize_manifest(head_with(
      R"("id":"ab/tp","schemaVersion":3,"summary":"s","kind":"plugin","authors":[{"name":"A"}],"categories":["tools"],"game":["gta6","^1.0"],)"
      R"("dependencies":[{"id":"launcher:qv6-native-v1","version":"*"}],)"
      R"("install":[{"from":"bin/","to":"game:/quorvel/plugins/ab/tp/"}],)"
      R"("native":{"abi":1,"entrypoints":[{"id":"main","path":"game:/quorvel/plugins/ab/tp/tp.dll","export":"qv6_mod_query"}]})"));
  ASSERT_TRUE(good) << good.error();
  const auto outcome = good->to_json_value();
  for (const auto& issue : outcome.issues) ADD_FAILURE() << issue.path << ": " << issue.message;
  ASSERT_TRUE(outcome.manifest);
  EXPECT_EQ(*outcome.manifest, *good);

  auto bad = *good;
  bad.native->abi = 2;
  EXPECT_FALSE(bad.to_json_value().manifest);

  // Text that is not UTF-8 cannot be put into JSON: the held manifest is refused, not checked.
  const std::pair<const char*, void (*)(Manifest&)> broken[] = {
      {"summary", [](Manifest& m) { m.summary = "caf\xC3"; }},
      {"tags", [](Manifest& m) { m.tags = {"ok", "\xFF"}; }},
      {"x-\xEF\xBF\xBD", [](Manifest& m) { m.extra_fields.emplace("x-\xFF", json::JsonValue(1)); }},
      // The first writer that fails decides, in writing order: "tags" is written before "game".
      {"tags", [](Manifest& m) {
         m.tags = {"\xC0"};
         m.game.id = "\xC0";
       }},
      {"label", [](Manifest& m) {
         ModOption option;
         option.id = "o";
         option.label = "\xE2\x82";
         option.kind = ModOption::Toggle{};
         m.options = {option};
       }},
      {"A\xEF\xBF\xBD", [](Manifest& m) {
         m.launch.emplace();
         m.launch->env = {{"A\xFF", "x"}};
       }},
  };
  for (const auto& [key, breaks] : broken) {
    auto held = *good;
    breaks(held);
    const auto outcome = held.to_json_value();
    EXPECT_FALSE(outcome.manifest) << key;
    ASSERT_EQ(outcome.issues.size(), 1u) << key;
    EXPECT_EQ(outcome.issues[0].code, "internal.decode");
    EXPECT_EQ(outcome.issues[0].message,
              std::string("the manifest could not be encoded: invalid unicode code point in `") + key + "`");
  }
}

}  // namespace
}  // namespace qv::manifest
