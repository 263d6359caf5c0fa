#include <gtest/gtest.h>

#include "qv/core/load_order/exported_profile.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {
namespace {

using manifest::OptionValue;
using manifest::OptionValues;

platform::Version version(std::string_view text) { return *platform::Version::parse(text); }

ExportedProfile sample_profile() {
  ExportedProfile p;
  p.name = "Race night";
  p.mods.push_back(ExportedEntry{*manifest::RefParts::from_text("ada/fast-cars"), version("1.2.0-beta.1+b7"), true,
                                 true, OptionValues{{"z", true}, {"a", std::string("x")}}});
  p.mods.push_back(ExportedEntry{*manifest::RefParts::from_text("bob/hud"), version("2.0.0"), false, false, {}});
  return p;
}

std::string code_of(std::string_view json) { return std::string(kProfileCodeTag) + platform::base64url_encode(json); }

TEST(ExportedProfile, WritesOnlyTheKeysThatCarrySomethingAndReadsItBack) {
  ExportedProfile p = sample_profile();
  p.v = 7;  // the writer always writes the layout it knows
  const std::string text = write_exported_profile(p);
  EXPECT_EQ(text,
            R"({"v":1,"name":"Race night","mods":[)"
            R"({"ref":"ada/fast-cars","version":"1.2.0-beta.1+b7","enabled":true,"locked":true,"options":{"a":"x","z":true}},)"
            R"({"ref":"bob/hud","version":"2.0.0","enabled":false}]})");
  p.description = "Fast \"cars\"";
  EXPECT_TRUE(write_exported_profile(p).starts_with(R"({"v":1,"name":"Race night","description":"Fast \"cars\"","mods":[)"));
  auto back = read_exported_profile(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, sample_profile());

  // The record has four members; a key it does not know after "mods" is skipped, and the text
  // written back ends with the mods.
  auto skipped = read_exported_profile(text.substr(0, text.size() - 1) + R"(,"leftOut":[{"ref":"cy/sky"}]})");
  ASSERT_TRUE(skipped) << skipped.error().to_string();
  EXPECT_EQ(*skipped, *back);
  EXPECT_EQ(write_exported_profile(*skipped), write_exported_profile(*back));
}

TEST(ExportedProfile, EntryReadingRules) {
  struct Case {
    std::string text;
    std::optional<ExportedEntry> entry;  // none: refused with `error`
    std::string error = {};
  };
  const auto ref = *manifest::RefParts::from_text("ada/cars");
  const Case cases[] = {
      {R"({"ref":"ada/cars","version":"1.0.0"})", ExportedEntry{ref, version("1.0.0"), true, false, {}}},
      {R"(["ada/cars","1.0.0"])", ExportedEntry{ref, version("1.0.0"), true, false, {}}},
      {R"(["ada/cars","1.0.0",false,true,{"o":"c"}])",
       ExportedEntry{ref, version("1.0.0"), false, true, OptionValues{{"o", std::string("c")}}}},
      {R"({"ref":"ada/cars","version":"1.0.0","options":{"t":true,"c":"x","m":["a","b"],"e":[],"t":false}})",
       ExportedEntry{ref, version("1.0.0"), true, false,
                     OptionValues{{"c", std::string("x")},
                                  {"e", std::vector<std::string>{}},
                                  {"m", std::vector<std::string>{"a", "b"}},
                                  {"t", false}}}},
      {R"({"ref":"ada/cars","version":"1.0"})", std::nullopt, "unexpected end of input while parsing minor version number at line 1 column 33"},
      {R"({"ref":"adacars","version":"1.0.0"})", std::nullopt, ""},
      {R"({"ref":"ada/cars","version":"1.0.0","options":{"o":1}})", std::nullopt,
       "data did not match any variant of untagged enum OptionValue at line 1 column 52"},
      {R"({"ref":"ada/cars","version":"1.0.0","options":{"o":null}})", std::nullopt,
       "data did not match any variant of untagged enum OptionValue at line 1 column 55"},
      {R"({"ref":"ada/cars","version":"1.0.0","options":{"o":["a",1]}})", std::nullopt,
       "data did not match any variant of untagged enum OptionValue at line 1 column 58"},
      {R"({"ref":"ada/cars","version":"1.0.0","options":null})", std::nullopt, "invalid type: null, expected a map at line 1 column 50"},
      {R"({"ref":"ada/cars","version":"1.0.0","enabled":1})", std::nullopt,
       "invalid type: integer `1`, expected a boolean at line 1 column 47"},
      {R"(["ada/cars"])", std::nullopt, "invalid length 1, expected struct ExportedEntry with 5 elements at line 1 column 12"},
      {R"(["ada/cars","1.0.0",true,false,{},1])", std::nullopt, "trailing characters at line 1 column 35"},
  };
  for (const auto& c : cases) {
    auto e = read_exported_entry(c.text);
    if (c.entry) {
      ASSERT_TRUE(e) << c.text << ": " << e.error().to_string();
      EXPECT_EQ(*e, *c.entry) << c.text;
    } else if (c.error.empty()) {
      // The reference parser's own message.
      ASSERT_FALSE(e) << c.text;
      EXPECT_EQ(e.error().message, manifest::RefParts::from_text("adacars").error().message);
    } else {
      ASSERT_FALSE(e) << c.text;
      EXPECT_EQ(e.error().to_string(), c.error) << c.text;
    }
  }
}

TEST(ExportedProfile, ProfileReadingRules) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"v":7,"name":"n","mods":[]})", std::nullopt},
      {R"([1,"n",null,[]])", std::nullopt},
      {R"({"v":-1,"name":"n","mods":[]})", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"v":1.5,"name":"n","mods":[]})", "invalid type: floating point `1.5`, expected u32 at line 1 column 8"},
      {R"({"v":1,"name":"n"})", "missing field `mods` at line 1 column 18"},
      {R"([1,"n",[]])", "invalid type: sequence, expected a string at line 1 column 7"},
      {R"([1,"n"])", "invalid length 2, expected struct ExportedProfile with 4 elements at line 1 column 7"},
      {R"({"v":1,"name":"n","mods":{}})", "invalid type: map, expected a sequence at line 1 column 25"},
  };
  for (const auto& [text, error] : cases) {
    auto p = read_exported_profile(text);
    if (!error) {
      EXPECT_TRUE(p) << text << ": " << p.error().to_string();
    } else {
      ASSERT_FALSE(p) << text;
      EXPECT_EQ(p.error().to_string(), *error) << text;
    }
  }
}

TEST(ProfileCode, EncodesAndDecodesAProfile) {
  const std::string code = encode_profile_code(sample_profile());
  ASSERT_TRUE(code.starts_with("qvp1."));
  EXPECT_EQ(code.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(code.substr(5), platform::base64url_encode(write_exported_profile(sample_profile())));
  auto back = decode_profile_code(code);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, sample_profile());
  // A pasted code keeps working with blanks around it; a padded body was not made here.
  EXPECT_TRUE(decode_profile_code(" \n" + code + "\n"));
  EXPECT_FALSE(decode_profile_code(code_of(R"({"v":1,"name":"n","mods":[]} )") + "="));
}

TEST(ProfileCode, RefusesMalformedCodesAndNewerLayouts) {
  const std::string json = R"({"v":1,"name":"n","mods":[]})";
  const std::string invalid[] = {
      "",
      "qvp1.",
      "qvp2." + platform::base64url_encode(json),
      "QVP1." + platform::base64url_encode(json),
      "qvp1" + platform::base64url_encode(json),
      "qvp1." + platform::base64_encode(std::string_view("{\"v\":1,\"name\":\"\xFB\xFF\",\"mods\":[]}")),
      "qvp1.!!!!",
      code_of(json + " x"),
      code_of(R"({"v":1,"name":"n"})"),
      code_of(R"({"v":1,"name":"\xFF","mods":[]})"),
      code_of("[]"),
      code_of(R"({"v":2,"name":"n","mods":[{"ref":"x","version":"1.0.0"}]})"),
  };
  for (const auto& code : invalid) {
    auto r = decode_profile_code(code);
    ASSERT_FALSE(r) << code;
    EXPECT_EQ(r.error(), CoreError::validation("This is not a valid profile code.")) << code;
  }
  for (std::string_view v : {"0", "2", "7"}) {
    auto r = decode_profile_code(code_of(R"({"v":)" + std::string(v) + R"(,"name":"n","mods":[]})"));
    ASSERT_FALSE(r) << v;
    EXPECT_EQ(r.error(), CoreError::validation("This profile code was made by a newer version of Quorvel."));
  }
}

// A pasted code that does not read is answered with the message alone: the log stays empty.
TEST(ProfileCode, ACodeThatDoesNotReadLeavesNoLogRecord) {
  const std::string codes[] = {
      "qvp1.!!!!",                              // not base64url
      code_of(R"({"v":1,"name":"n"})"),         // no "mods"
      code_of(R"({"v":1,"name":"n","mods":[]} x)"),  // text after the JSON
      code_of(R"({"v":2,"name":"n","mods":[]})"),    // a newer layout
  };
  for (const auto& code : codes) {
    platform::LogCapture logs;
    ASSERT_FALSE(decode_profile_code(code)) << code;
    EXPECT_TRUE(logs.records().empty()) << code;
  }
}

}  // namespace
}  // namespace qv::core
