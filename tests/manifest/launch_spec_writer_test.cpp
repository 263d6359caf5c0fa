#include "held_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/writers/manifest_text_writer.hpp"
#include "qv/manifest/writers/manifest_value_writer.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::manifest {
namespace {

std::string rewrite(std::string_view launch_json) {
  auto spec = test::launch_spec_of(*json::parse(launch_json));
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

}  // namespace
}  // namespace qv::manifest
