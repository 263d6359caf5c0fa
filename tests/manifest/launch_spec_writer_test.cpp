#include <gtest/gtest.h>

#include <string>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/manifest_text_writer.hpp"
#include "qv/manifest/manifest_value_writer.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::manifest {
namespace {

std::string rewrite(std::string_view launch_json) {
  auto spec = launch_spec_from_json_value(*json::parse(launch_json));
  EXPECT_TRUE(spec) << spec.error();
  std::string out;
  if (spec) manifest_json_write_launch_spec(out, *spec);
  return out;
}

TEST(LaunchSpecWriter, LeavesDefaultsOut) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"program":{"fileNames":[],"singleInstance":false,"url":null}})", R"({"program":{"fileNames":[]}})"},
      {R"({"program":{"fileNames":[]},"roots":{},"modes":{"modded":{}},"bootstrap":null,"env":{}})",
       R"({"program":{"fileNames":[]}})"},
      {R"({"program":{"fileNames":[]},"env":{"a":"1","B":"2"}})",
       R"({"program":{"fileNames":[]},"env":{"B":"2","a":"1"}})"},
      {R"({"program":{"fileNames":[]},"modes":{"clean":{"env":{"X":"1"}}}})",
       R"({"program":{"fileNames":[]},"modes":{"clean":{"env":{"X":"1"}}}})"},
      {R"({"checks":[{"label":"a","message":"m","level":"error"},{"label":"b","message":"n","level":{"warning":null}}],"program":[["x.exe"]]})",
       R"({"program":{"fileNames":["x.exe"]},"checks":[{"label":"a","message":"m"},{"label":"b","message":"n","level":"warning"}]})"},
      {R"({"program":{"fileNames":[]},"optionArgs":[{"option":"o","equals":null,"args":[],"env":{}},{"option":"p","equals":"x"}]})",
       R"({"program":{"fileNames":[]},"optionArgs":[{"option":"o"},{"option":"p","equals":"x"}]})"},
      {R"({"program":{"fileNames":[],"singleInstance":true},"bootstrap":["game:/quorvel/loader-support/b.exe"]})",
       R"({"program":{"fileNames":[],"singleInstance":true},"bootstrap":{"executable":"game:/quorvel/loader-support/b.exe"}})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rewrite(in), out) << in;
}

TEST(ManifestValueWriter, ValueHoldsTheSameKeysAndValuesAsTheText) {
  const std::string text =
      R"({"schemaVersion":3,"id":"ab/cd","name":"N","version":"1.0.0","summary":"s","authors":[{"name":"A","role":"r"}],)"
      R"("license":"MIT","kind":"launcher","categories":["tools"],"game":{"id":"g","builds":"^1"},)"
      R"("launch":{"program":{"fileNames":["L.exe"]}},"options":[{"type":"toggle","id":"t","label":"T","default":true}],)"
      R"("z-extra":[1.5]})";
  auto manifest = deserialize_manifest(text);
  ASSERT_TRUE(manifest) << manifest.error();
  auto value = manifest_to_json_value(*manifest);
  ASSERT_TRUE(value);
  EXPECT_TRUE(json_value_eq(*value, *json::parse(write_manifest_json(*manifest))));
  EXPECT_EQ(value->find("options")->as_array()->at(0).find("install")->as_array()->size(), 0u);
  EXPECT_EQ(Manifest::deserialize(*value), manifest);
}

TEST(ManifestValueWriter, JsonValueEquality) {
  EXPECT_TRUE(json_value_eq(*json::parse(R"({"from":"a","to":"mods:/"})"), *json::parse(R"({"to":"mods:/","from":"a"})")));
  EXPECT_FALSE(json_value_eq(*json::parse("[1,2]"), *json::parse("[2,1]")));
  EXPECT_FALSE(json_value_eq(*json::parse("1"), *json::parse("1.0")));
  EXPECT_FALSE(json_value_eq(*json::parse(R"("1")"), *json::parse("1")));
}

}  // namespace
}  // namespace qv::manifest
