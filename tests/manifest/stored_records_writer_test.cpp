#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "qv/manifest/writers/stored_records.hpp"

namespace qv::manifest {
namespace {

using namespace std::chrono;

TEST(StoredRecordsWriter, EmptyRemoteMetaIsNullFilled) {
  EXPECT_EQ(write_remote_meta(RemoteMeta{}),
            R"({"amendedBuilds":[],"author":null,"changelog":null,"description":null,"hasCode":null,)"
            R"("heroImageUrl":null,"publishedAt":null,"scanStatus":null,"thumbnailUrl":null,)"
            R"("verifiedCreator":null})");
}

TEST(StoredRecordsWriter, TimesKeepTheirFraction) {
  const platform::TimePoint noon = sys_days(year(2024) / May / 1) + hours(12);
  const std::pair<nanoseconds, const char*> cases[] = {
      {nanoseconds(0), "2024-05-01T12:00:00Z"},
      {milliseconds(500), "2024-05-01T12:00:00.500Z"},
      {microseconds(1), "2024-05-01T12:00:00.000001Z"},
      {nanoseconds(1), "2024-05-01T12:00:00.000000001Z"},
  };
  for (const auto& [offset, text] : cases) {
    RemoteMeta meta;
    meta.published_at = noon + offset;
    meta.scan_status = ScanStatus::Flagged;
    meta.has_code = false;
    const auto written = write_remote_meta(meta);
    EXPECT_NE(written.find(std::string("\"publishedAt\":\"") + text + "\""), std::string::npos) << written;
    EXPECT_NE(written.find(R"("hasCode":false)"), std::string::npos);
    EXPECT_NE(written.find(R"("scanStatus":"flagged")"), std::string::npos);
  }
}

// Every member written, community reports included, with their members in byte order of names and
// strings escaped as the JSON writer escapes them.
TEST(StoredRecordsWriter, FullRemoteMetaHasItsMembersInNameOrder) {
  RemoteMeta meta;
  meta.thumbnail_url = "t";
  meta.hero_image_url = "h";
  meta.author = "a \"q\" \x01/";
  meta.amended_builds = {build_version_from_parts({1, 0, 2}).value()};
  meta.has_code = true;
  meta.changelog = "";
  meta.description = "d";
  meta.community = {{build_version_from_parts({1, 0, 3}).value(), 7, 2}};
  meta.verified_creator = false;
  meta.scan_status = ScanStatus::Clean;
  EXPECT_EQ(write_remote_meta(meta),
            R"({"amendedBuilds":["1.0.2"],"author":"a \"q\" \u0001/","changelog":"",)"
            R"("community":[{"broken":2,"build":"1.0.3","works":7}],"description":"d","hasCode":true,)"
            R"("heroImageUrl":"h","publishedAt":null,"scanStatus":"clean","thumbnailUrl":"t",)"
            R"("verifiedCreator":false})");
}

TEST(StoredRecordsWriter, LaunchBindingRefusesNonUtf8Program) {
  LaunchBinding binding;
  binding.program = std::string("C:/\xff.exe");
  EXPECT_EQ(write_launch_binding(binding).error(), "path contains invalid UTF-8 characters");
  binding.program.reset();
  binding.options["b"] = std::vector<std::string>{"x"};
  binding.options["a"] = true;
  const auto text = *write_launch_binding(binding);
  EXPECT_NE(text.find(R"("program":null,"options":{"a":true,"b":["x"]}})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("summary":"","builds":)"), std::string::npos) << text;
}

}  // namespace
}  // namespace qv::manifest
