#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "held_records.hpp"
#include "qv/manifest/writers/stored_records.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::manifest {
namespace {

std::expected<RemoteMeta, std::string> meta(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return RemoteMeta::from_json_value(std::move(*value));
}

constexpr std::string_view kDefinition =
    R"({"id":"larp-team/vad","name":"VAD","version":"1.0.0","builds":">=1.0",)"
    R"("launch":{"program":{"fileNames":["V.exe"]}}})";

TEST(StoredRecordsReader, RemoteMetaForms) {
  auto empty = meta("{}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, RemoteMeta{});
  EXPECT_EQ(write_remote_meta(*empty), write_remote_meta(RemoteMeta{}));

  auto full = meta(R"({"hasCode":null,"scanStatus":{"pending":null},"publishedAt":"2024-05-01T14:00:00.5+02:00",)"
                   R"("community":[["1.0.120",3,0]],"amendedBuilds":["1.0.121"]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_FALSE(full->has_code);
  EXPECT_EQ(full->scan_status, ScanStatus::Pending);
  EXPECT_NE(write_remote_meta(*full).find(R"("publishedAt":"2024-05-01T12:00:00.500Z")"), std::string::npos);
  EXPECT_EQ(full->community.at(0).works, 3u);
  EXPECT_EQ(meta(write_remote_meta(*full)), full);

  EXPECT_TRUE(meta(R"([null,null,null,[],null,null,null,null])"));
  for (const char* bad : {R"({"amendedBuilds":null})", R"({"community":null})", R"({"scanStatus":"Clean"})",
                          R"({"scanStatus":{"pending":1}})", R"({"scanStatus":{}})",
                          R"({"community":[{"build":"1.0","broken":0}]})", R"({"community":[["1.0",-1,0]]})",
                          R"([null,null,null,[],null,null,null])"}) {
    EXPECT_FALSE(meta(bad)) << bad;
  }
  EXPECT_EQ(meta(R"([null,null,null,[],null,null,null])").error(),
            "invalid length 7, expected struct RemoteMeta with 11 elements");
  // A publication date of any year from 0 to 9999 reads, and writes back as the same text.
  for (std::string_view text : {"0000-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z"}) {
    auto far = meta(fmt::format(R"({{"publishedAt":"{}"}})", text));
    ASSERT_TRUE(far) << text << ": " << far.error();
    EXPECT_NE(write_remote_meta(*far).find(fmt::format(R"("publishedAt":"{}")", text)), std::string::npos) << text;
  }
  EXPECT_EQ(meta(R"({"publishedAt":"0001-13-01T00:00:00Z"})").error(),
            "`0001-13-01T00:00:00Z` is not an RFC 3339 date-time: no such date");
}

TEST(StoredRecordsReader, LaunchBindingReadsBackWhatIsWritten) {
  const std::string text = R"({"definition":)" + std::string(kDefinition) +
                           R"(,"program":null,"options":{"q":"hd","m":["a","b"],"t":true,"q":"sd"},"x":1})";
  auto binding = LaunchBinding::from_json_text(text);
  ASSERT_TRUE(binding) << binding.error();
  EXPECT_EQ(binding->definition.summary, "");
  EXPECT_FALSE(binding->program);
  EXPECT_EQ(binding->options.at("q"), OptionValue(std::string("sd")));
  auto written = write_launch_binding(*binding);
  ASSERT_TRUE(written);
  EXPECT_EQ(LaunchBinding::from_json_text(*written), binding);

  EXPECT_FALSE(LaunchBinding::from_json_text(text + " x"));
  EXPECT_FALSE(LaunchBinding::from_json_text(""));
  auto bad_option = LaunchBinding::from_json_text(R"({"definition":)" + std::string(kDefinition) +
                                                  R"(,"options":{"a":1}})");
  ASSERT_FALSE(bad_option);
  EXPECT_NE(bad_option.error().find("data did not match any variant of untagged enum OptionValue"),
            std::string::npos);
  auto short_array = LaunchBinding::from_json_text(R"({"definition":["larp-team/vad","VAD","1.0.0"]})");
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().find("invalid length 4, expected struct LaunchMethod with 8 elements"),
            std::string::npos);
}

TEST(StoredRecordsReader, OptionValues) {
  EXPECT_EQ(test::option_value_of(*json::parse("true")).value(), OptionValue(OptionValue::Bool{true}));
  EXPECT_EQ(test::option_value_of(*json::parse(R"("hd")")).value(), OptionValue(OptionValue::Text{"hd"}));
  EXPECT_EQ(test::option_value_of(*json::parse(R"(["hd","sd"])")).value(),
            OptionValue(OptionValue::List{"hd", "sd"}));
  EXPECT_TRUE(std::holds_alternative<OptionValue::List>(test::option_value_of(*json::parse("[]")).value()));
  for (const char* bad : {"1", "null", "{}", R"(["hd",2])"}) {
    auto value = test::option_value_of(*json::parse(bad));
    ASSERT_FALSE(value) << bad;
    EXPECT_EQ(value.error(), "data did not match any variant of untagged enum OptionValue");
  }
}

}  // namespace
}  // namespace qv::manifest
