#include "qv/backend/library_records/library_enums.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include <string>

#include "library_fixtures.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {
namespace {

using test::parsed;

// Reads `text` as E from JSON text and from a parsed value; both must agree.
template <class E>
json::Result<E> read_both(const std::string& text) {
  auto from_text = json::from_text<E>(text);
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  auto from_value = json::from_value<E>(*value);
  EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
  if (from_text && from_value) {
    EXPECT_EQ(*from_text, *from_value) << text;
  }
  return from_value;
}

TEST(LibraryEnums, NameOrSingleNullMemberObjectAndNothingElse) {
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {R"("local")", true},
      {R"({"local": null})", true},
      {R"( { "local" : null } )", true},
      {R"("Local")", false},
      {R"("LOCAL")", false},
      {R"(" local")", false},
      {R"({"local": true})", false},
      {R"({"local": 0})", false},
      {R"({"local": {}})", false},
      {R"({})", false},
      {R"({"local": null, "platform": null})", false},
      {"1", false},
      {"null", false},
      {R"(["local"])", false},
  };
  for (const auto& c : cases) {
    auto source = read_both<ModSource>(c.text);
    EXPECT_EQ(source.has_value(), c.reads) << c.text;
    if (c.reads && source) {
      EXPECT_EQ(*source, ModSource::Local);
    }
  }
}

TEST(LibraryEnums, EachSetHasItsOwnSpellings) {
  EXPECT_TRUE(json::from_text<UpdateCheckPolicy>(R"("pinned")"));
  EXPECT_FALSE(json::from_text<UpdatePolicy>(R"("pinned")"));
  EXPECT_TRUE(json::from_text<UpdatePolicy>(R"("never")"));
  EXPECT_FALSE(json::from_text<UpdateCheckPolicy>(R"("never")"));
  EXPECT_FALSE(json::from_text<UpdatePolicy>(R"("automatic")"));
  EXPECT_EQ(*json::from_text<CompatStatus>(R"("needs_update")"), CompatStatus::NeedsUpdate);
  EXPECT_FALSE(json::from_text<CompatStatus>(R"("needs-update")"));
  EXPECT_FALSE(json::from_text<CompatStatus>(R"("needsUpdate")"));
  EXPECT_FALSE(json::from_text<ModKind>(R"("asset_pack")"));
  EXPECT_FALSE(json::from_text<ModKind>(R"("assetPack")"));
  EXPECT_FALSE(json::from_text<ModScope>(R"("modloaders")"));
  EXPECT_EQ(*json::from_text<ModSort>(R"({"loadOrder":null})"), ModSort::LoadOrder);
  EXPECT_EQ(*json::from_text<PlanItemReason>(R"("dependency")"), PlanItemReason::Dependency);
}

TEST(LibraryEnums, AnUnknownNameListsTheNamesInOrder) {
  auto kind = json::from_value<ModKind>(parsed(R"("Script")"));
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().message,
            "unknown variant `Script`, expected one of `asset-pack`, `config`, `script`, `plugin`, `library`, "
            "`loader`, `bundle`, `launcher`");
  auto reason = json::from_value<PlanItemReason>(parsed(R"("Requested")"));
  ASSERT_FALSE(reason);
  EXPECT_EQ(reason.error().message,
            "unknown variant `Requested`, expected one of `requested`, `dependency`, `update`");
}

template <class E>
void expect_every_name_round_trips() {
  constexpr auto& names = json::Vocabulary<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    E value{};
    if constexpr (std::is_enum_v<E>) {
      value = static_cast<E>(i);
    } else {
      value = E(static_cast<typename E::Value>(i));
    }
    auto again = json::from_text<E>("\"" + std::string(json::name_of(value)) + "\"");
    ASSERT_TRUE(again) << names[i];
    EXPECT_EQ(*again, value);
  }
}

TEST(LibraryEnums, EveryWrittenNameReadsBack) {
  expect_every_name_round_trips<ModKind>();
  expect_every_name_round_trips<ModSource>();
  expect_every_name_round_trips<CompatStatus>();
  expect_every_name_round_trips<ScanStatus>();
  expect_every_name_round_trips<UpdatePolicy>();
  expect_every_name_round_trips<UpdateCheckPolicy>();
  expect_every_name_round_trips<PlanItemReason>();
  expect_every_name_round_trips<DependencyRelation>();
  expect_every_name_round_trips<ModOptionType>();
  expect_every_name_round_trips<ModScope>();
  expect_every_name_round_trips<ModStatusFilter>();
  expect_every_name_round_trips<ModSourceFilter>();
  expect_every_name_round_trips<ModSort>();
}

}  // namespace
}  // namespace qv::backend
