#include "qv/manifest/versions/mod_ref_record.hpp"

#include "qv/manifest/versions/mod_ref.hpp"

#include <gtest/gtest.h>

namespace qv::manifest {
namespace {

const std::string kOwner39(39, 'a');
const std::string kSlug63 = "b" + std::string(62, '-');

TEST(ModRef, ValidReferencesPrintBackUnchanged) {
  for (const std::string& text : std::vector<std::string>{"abc/def", "a1-/b--2", "00/99", kOwner39 + "/" + kSlug63}) {
    auto ref = RefParts::from_text(text);
    ASSERT_TRUE(ref) << text << ": " << ref.error().message;
    EXPECT_EQ(ref->to_string(), text);
    EXPECT_EQ(fmt::format("{}", *ref), text);
  }
  auto ref = RefParts::from_text("abc/def").value();
  EXPECT_EQ(ref.owner, "abc");
  EXPECT_EQ(ref.slug, "def");
}

TEST(ModRef, RefusesWithTheFirstFailingRule) {
  const std::string owner_msg = " is not a valid owner (2\u201339 chars: lowercase letters, digits, dashes)";
  const std::string slug_msg = " is not a valid slug (2\u201363 chars: lowercase letters, digits, dashes)";
  struct Case {
    std::string text, message;
  } cases[] = {
      {"ab", "`ab` must have the form `owner/slug`"},
      {"", "`` must have the form `owner/slug`"},
      {"a/bc", "`a`" + owner_msg},
      {"ab/c", "`c`" + slug_msg},
      {"a/b", "`a`" + owner_msg},
      {"ab/cd/ef", "`cd/ef`" + slug_msg},
      {"-ab/cd", "`-ab`" + owner_msg},
      {"Ab/cd", "`Ab`" + owner_msg},
      {" ab/cd", "` ab`" + owner_msg},
      {"a_b/cd", "`a_b`" + owner_msg},
      {"äb/cd", "`äb`" + owner_msg},
      {std::string(40, 'a') + "/cd", "`" + std::string(40, 'a') + "`" + owner_msg},
      {"ab/" + std::string(64, 'c'), "`" + std::string(64, 'c') + "`" + slug_msg},
  };
  for (const auto& c : cases) {
    auto ref = RefParts::from_text(c.text);
    ASSERT_FALSE(ref) << c.text;
    EXPECT_EQ(ref.error().message, c.message);
  }
  EXPECT_TRUE(validate_ref_parts("ab", "cd"));
  EXPECT_EQ(validate_ref_parts("a", "c").error().message, "`a`" + owner_msg);
}

TEST(DependencyIdGrammar, ParsesEveryKind) {
  struct Case {
    std::string_view text;
    DependencyKind kind;
  } cases[] = {
      {"loader:asi", DependencyKind::Loader},
      {"loader:script-hook", DependencyKind::Loader},
      {"launcher:my-launcher", DependencyKind::Launcher},
      {"owner/slug", DependencyKind::Mod},
  };
  for (const auto& c : cases) {
    auto id = parse_dependency_id(c.text);
    ASSERT_TRUE(id) << c.text << ": " << id.error().message;
    EXPECT_EQ(id->kind, c.kind);
    EXPECT_EQ(id->to_string(), c.text);
    EXPECT_EQ(fmt::format("{}", *id), c.text);
  }
  EXPECT_EQ(parse_dependency_id("owner/slug").value(), DependencyId::of_mod(RefParts::from_text("owner/slug").value()));
  EXPECT_NE(parse_dependency_id("loader:x1").value(), parse_dependency_id("launcher:x1").value());
}

TEST(DependencyIdGrammar, RefusesWithItsMessages) {
  struct Case {
    std::string_view text, message;
  } cases[] = {
      {"loader:", "`` is not a valid loader name"},
      {"loader:a", "`a` is not a valid loader name"},
      {"loader:x/y", "`x/y` is not a valid loader name"},
      {"launcher:My", "`My` is not a valid launch-method name"},
      {"launcher:", "`` is not a valid launch-method name"},
      {"game:main", "`game:main`: the `game:` namespace is reserved"},
      {"game:", "`game:`: the `game:` namespace is reserved"},
      {"game", "`game` must have the form `owner/slug`"},
      {"Loader:asi", "`Loader:asi` must have the form `owner/slug`"},
  };
  for (const auto& c : cases) {
    auto id = parse_dependency_id(c.text);
    ASSERT_FALSE(id) << c.text;
    EXPECT_EQ(id.error().message, c.message);
  }
}

TEST(DependencyIdGrammar, CapabilityNameParsersTakeTheNameAfterThePrefix) {
  EXPECT_EQ(validate_loader_name("asi").value(), DependencyId::of_loader("asi"));
  EXPECT_EQ(validate_launch_method_name("my-launcher").value(), DependencyId::of_launcher("my-launcher"));
  const std::string longest(63, 'a');
  EXPECT_EQ(validate_loader_name(longest).value().name, longest);
  EXPECT_EQ(validate_loader_name(longest + "a").error().message, "`" + longest + "a` is not a valid loader name");
  EXPECT_EQ(validate_launch_method_name("-ab").error().message, "`-ab` is not a valid launch-method name");
  EXPECT_EQ(validate_launch_method_name("ab/c").error().message, "`ab/c` is not a valid launch-method name");
}

}  // namespace
}  // namespace qv::manifest

namespace qv::manifest {
namespace {

TEST(ModRefRecord, ReadsObjectAndArrayFormsWithoutTheCharacterRules) {
  EXPECT_EQ(json::from_text<RefParts>(R"({"owner":"Ab","slug":"c"})").value(), (RefParts{"Ab", "c"}));
  EXPECT_EQ(json::from_text<RefParts>(R"(["ab","cd"])").value(), (RefParts{"ab", "cd"}));
  EXPECT_EQ(json::from_value<RefParts>(json::JsonValue(json::Object{{"owner", "ab"}, {"slug", "cd"}})).value(),
            (RefParts{"ab", "cd"}));
  auto missing = json::from_value<RefParts>(json::JsonValue(json::Object{{"owner", "ab"}}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "missing field `slug`");
}

}  // namespace
}  // namespace qv::manifest
