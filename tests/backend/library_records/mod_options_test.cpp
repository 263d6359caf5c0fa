#include <gtest/gtest.h>

#include <string>

#include "library_fixtures.hpp"
#include "qv/backend/library_records/mod_options.hpp"

namespace qv::backend {
namespace {

using test::parsed;

constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum OptionValue";

TEST(OptionValueMap, HeldInIdOrderWithEachFormKept) {
  auto values = read_option_values_from_json(parsed(R"({"b": true, "a": ["x"], "": "", "c": []})"));
  ASSERT_TRUE(values) << values.error().message;
  ASSERT_EQ(values->size(), 4u);
  auto it = values->begin();
  EXPECT_EQ(it->first, "");
  EXPECT_EQ((++it)->first, "a");
  EXPECT_EQ(it->second, OptionValue(std::vector<std::string>{"x"}));
  EXPECT_EQ((++it)->first, "b");
  EXPECT_EQ(it->second, OptionValue(true));
  EXPECT_EQ((++it)->second, OptionValue(std::vector<std::string>{}));

  auto empty = read_option_values_from_json(parsed("{}"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(read_option_values_from_json(parsed("[]")));
  EXPECT_FALSE(read_option_values_from_json(parsed("null")));
}

TEST(OptionValueMap, ABadValueFailsTheWholeMap) {
  for (const char* text : {R"({"a":true,"b":null})", R"({"a":1})", R"({"a":{}})", R"({"a":["x",1]})"}) {
    auto values = read_option_values_from_json(parsed(text));
    ASSERT_FALSE(values) << text;
    EXPECT_EQ(values.error().message, kNoVariant) << text;
  }
}

TEST(ModOptionRecord, ObjectAndArrayForms) {
  auto option = json::from_value<ModOption>(parsed(
      R"({"id":"hud","type":{"choice":null},"label":"HUD","choices":[{"value":"min","label":"Minimal"}],)"
      R"("value":"true","extra":1})"));
  ASSERT_TRUE(option) << option.error().message;
  EXPECT_EQ(option->type, ModOptionType::Choice);
  EXPECT_FALSE(option->description);
  ASSERT_EQ(option->choices.size(), 1u);
  EXPECT_FALSE(option->choices[0].description);
  EXPECT_EQ(option->value, OptionValue(std::string("true")));  // the text form, not the boolean

  auto array = json::from_value<ModOption>(parsed(R"(["hud","toggle","HUD",null,[],false])"));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->value, OptionValue(false));

  struct Case {
    std::string text;
    std::string error;
  };
  const Case refused[] = {
      {R"(["hud","toggle","HUD",null,[]])", "invalid length 5"},
      {R"(["hud","toggle","HUD",null,[],false,1])", "invalid length 7"},
      {R"({"id":"hud","type":"toggle","label":"HUD","value":true})", "missing field `choices`"},
      {R"({"id":"hud","type":"toggle","label":"HUD","choices":[]})", "missing field `value`"},
      {R"({"id":"hud","type":"Toggle","label":"HUD","choices":[],"value":true})",
       "unknown variant `Toggle`, expected one of `toggle`, `choice`, `multi`"},
      {R"({"id":"hud","type":"toggle","label":"HUD","choices":[["a","b"]],"value":true})", "invalid length 2"},
      {R"({"id":"hud","type":"toggle","label":"HUD","choices":[],"value":null})", std::string(kNoVariant)},
      {R"({"id":"hud","type":"toggle","label":"HUD","choices":[],"value":1})", std::string(kNoVariant)},
  };
  for (const auto& c : refused) {
    auto bad = json::from_value<ModOption>(parsed(c.text));
    ASSERT_FALSE(bad) << c.text;
    EXPECT_EQ(bad.error().message.substr(0, c.error.size()), c.error) << bad.error().message;
  }
}

TEST(CollectionItemInputRecord, OptionsAreHeldUnchanged) {
  auto items = json::from_value<std::vector<CollectionItemInput>>(parsed(
      R"([{"modRef":"ab/cd","versionId":"v1","version":"1.0.0"},)"
      R"({"modRef":"ab/cd","versionId":"v1","version":"1.0.0","options":null},)"
      R"(["ab/cd","v1","1.0.0",{"n":1,"z":null,"o":{"p":[]}}]])"));
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 3u);
  EXPECT_FALSE((*items)[0].options);
  EXPECT_FALSE((*items)[1].options);
  ASSERT_TRUE((*items)[2].options);
  EXPECT_EQ((*items)[2].options->at("z"), json::JsonValue(nullptr));
  EXPECT_EQ((*items)[2].options->at("o"), parsed(R"({"p":[]})"));

  EXPECT_FALSE(json::from_value<std::vector<CollectionItemInput>>(parsed(R"([{"modRef":"ab/cd","versionId":"v1","version":"1",)"
                                                      R"("options":[]}])")));
  EXPECT_FALSE(json::from_value<std::vector<CollectionItemInput>>(parsed(R"([["ab/cd","v1"]])")));
}

}  // namespace
}  // namespace qv::backend
