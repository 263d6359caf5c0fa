#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/platform/json/parse.hpp"
#include "../support/test_data_dir.hpp"

namespace qv::manifest {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(qv::testing::test_data_dir() / "manifest" / name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

Manifest read_text(std::string_view text) {
  auto manifest = deserialize_manifest(text);
  EXPECT_TRUE(manifest) << manifest.error();
  return manifest ? *manifest : Manifest{};
}

constexpr std::string_view kMinimalLine =
    R"({"schemaVersion":1,"id":"acme/road-pack","name":"Road pack","version":"1.2.0","summary":"",)"
    R"("authors":[],"license":"MIT","kind":"asset-pack","categories":[],)"
    R"("game":{"id":"example-game","builds":[]}})";

TEST(ManifestWriter, MinimalManifestIsOneExactLine) {
  EXPECT_EQ(write_manifest_json(read_text(fixture("minimal.json"))), kMinimalLine);
}

TEST(ManifestWriter, EmptyOptionalKeysAreLeftOut) {
  const std::string text =
      R"({"$schema":null,"links":{},"tags":[],"loadOrder":{"after":[],"before":[]},"launch":null,)"
      R"("native":null,"dependencies":[],"conflicts":[],"provides":[],"launcherConflicts":[],)"
      R"("install":[],"options":[],"contentWarnings":[],)" +
      std::string(kMinimalLine.substr(1));
  EXPECT_EQ(write_manifest_json(read_text(text)), kMinimalLine);
}

TEST(ManifestWriter, ExtraKeysComeLastInByteOrder) {
  std::string text(kMinimalLine);
  text.pop_back();
  text += R"(,"x-b":{"z":1,"a":[2.5,-3,null]},"x-a":null,"Zed":true})";
  const auto written = write_manifest_json(read_text(text));
  std::string expected(kMinimalLine);
  expected.pop_back();
  expected += R"(,"Zed":true,"x-a":null,"x-b":{"a":[2.5,-3,null],"z":1}})";
  EXPECT_EQ(written, expected);
}

TEST(ManifestWriter, LaunchFieldWritesTheSectionOrNull) {
  std::string out;
  JsonTextObject object(out);
  manifest_json_write_launch_field(object, nullptr);
  LaunchSpec spec;
  spec.program.file_names = {"L.exe"};
  manifest_json_write_launch_field(object, &spec);
  object.close();
  EXPECT_EQ(out, R"({"launch":null,"launch":{"program":{"fileNames":["L.exe"]}}})");
}

TEST(ManifestWriter, NormalisesRecordForms) {
  const std::string fresh =
      R"({"schemaVersion":1,"id":"acme/road-pack","name":"Road pack","version":"1.2.0",)"
      R"("summary":"","authors":[["A"],{"name":"B","url":null,"extra":1}],"license":"MIT",)"
      R"("links":[null,null,null,"https://d"],"kind":{"plugin":null},"categories":[{"ui":null}],)"
      R"("game":["example-game",">= 1.0"],"dependencies":[["loader:asi","*",false]]})";
  EXPECT_EQ(write_manifest_json(read_text(fresh)),
            R"({"schemaVersion":1,"id":"acme/road-pack","name":"Road pack","version":"1.2.0",)"
            R"("summary":"","authors":[{"name":"A"},{"name":"B"}],"license":"MIT",)"
            R"("links":{"discord":"https://d"},"kind":"plugin","categories":["ui"],)"
            R"("game":{"id":"example-game","builds":">= 1.0"},)"
            R"("dependencies":[{"id":"loader:asi","version":"*"}]})");
}

// Options, choices, rules and relations in their stored form: each list an option or a choice
// always has is written even when empty, "optional" only when true, content warnings in their
// own order.
TEST(ManifestWriter, NestedRecordsInTheirStoredForm) {
  std::string text(kMinimalLine);
  text.pop_back();
  text += R"(,"contentWarnings":["gore","nsfw"],"install":[{"from":"data/","to":null,"include":[]}],)"
          R"("options":[{"type":"toggle","id":"t","label":"T","description":"","default":false},)"
          R"({"type":"multi","id":"m","label":"M","default":[],"choices":[{"value":"a","label":"A","image":"A.png"}]}],)"
          R"("dependencies":[{"id":"ab/cd","version":"^1","optional":false},{"id":"loader:asi","version":"*","optional":true}],)"
          R"("conflicts":[{"id":"ef/gh","version":"<2","reason":null}]})";
  std::string expected(kMinimalLine);
  expected.pop_back();
  expected += R"(,"dependencies":[{"id":"ab/cd","version":"^1"},{"id":"loader:asi","version":"*","optional":true}],)"
              R"("conflicts":[{"id":"ef/gh","version":"<2"}],"install":[{"from":"data/","to":null}],)"
              R"("options":[{"type":"toggle","id":"t","label":"T","description":"","default":false,"install":[]},)"
              R"({"type":"multi","id":"m","label":"M","default":[],"choices":[{"value":"a","label":"A","image":"A.png","install":[]}]}],)"
              R"("contentWarnings":["gore","nsfw"]})";
  EXPECT_EQ(write_manifest_json(read_text(text)), expected);
}

TEST(ManifestWriter, EscapesStrings) {
  std::string text(kMinimalLine);
  text.replace(text.find("Road pack"), 9, R"(q\"b\\s\n\u0001/é\u007f)");
  const auto written = write_manifest_json(read_text(text));
  EXPECT_NE(written.find("\"name\":\"q\\\"b\\\\s\\n\\u0001/é\x7f\""), std::string::npos) << written;
}

TEST(ManifestWriter, FixturesReadBackEqualThroughBothReaders) {
  for (const char* name :
       {"minimal.json", "asset_pack_full.json", "launcher_full.json", "plugin_native.json"}) {
    SCOPED_TRACE(name);
    const auto original = read_text(fixture(name));
    const auto written = write_manifest_json(original);
    EXPECT_EQ(read_text(written), original);
    EXPECT_EQ(write_manifest_json(read_text(written)), written);

    auto value = json::parse(fixture(name));
    ASSERT_TRUE(value);
    auto from_value = Manifest::deserialize(*value);
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, original);
  }
}

}  // namespace
}  // namespace qv::manifest
