#include "qv/commands/access/label_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

#include "qv/commands/access/command_access.hpp"

namespace qv::commands {
namespace {

TEST(LabelPattern, GlobsMatchWholeLabelsWithCase) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},         {"main", "Main", false},         {"main", "main2", false},
      {"main", "", false},            {"main*", "main", true},         {"main*", "main-settings", true},
      {"main*", "xmain", false},      {"*", "", true},                 {"*", "anything", true},
      {"**", "a", true},              {"m?in", "main", true},          {"m?in", "min", false},
      {"?", "é", true},               {"?", "", false},                {"*-view", "a-b-view", true},
      {"*-view", "a-view-x", false},  {"a*b*c", "aXbYbZc", true},      {"a*b*c", "aXbYcZ", false},
      {"w[0-9]", "w7", true},         {"w[0-9]", "wx", false},         {"w[!0-9]", "wx", true},
      {"w[!0-9]", "w7", false},       {"[]]", "]", true},              {"[ab-]", "-", true},
      {".*", "main", false},          {".*", ".x", true},              {"(main|x)", "main", false},
      {"a+", "aa", false},            {"a+", "a+", true},              {"\\w", "\\w", true},
  };
  for (const auto& c : cases) {
    auto pattern = LabelPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
    EXPECT_EQ(pattern->text(), c.pattern);
  }
}

TEST(LabelPattern, ABrokenSetDoesNotCompile) {
  for (const char* text : {"[", "main[", "[!", "[]", "[z-a]"}) {
    auto pattern = LabelPattern::compile(text);
    ASSERT_FALSE(pattern) << text;
    EXPECT_NE(pattern.error().find(std::string("`") + text + "`"), std::string::npos) << pattern.error();
  }
}

// Many stars against a long label that almost fits: answered without blowing up.
TEST(LabelPattern, StarsDoNotBacktrackWithoutBound) {
  const auto pattern = LabelPattern::compile("*a*a*a*a*a*a*a*a*a*a*b").value();
  EXPECT_FALSE(pattern.matches(std::string(5000, 'a')));
  EXPECT_TRUE(pattern.matches(std::string(5000, 'a') + "b"));
}

// A grant whose window pattern has a wildcard covers every window it matches, and only those.
TEST(LabelPattern, AGrantCoversTheWindowsItsPatternMatches) {
  CommandAccessTable table;
  table.allowed_commands["mods_list"].push_back(CommandGrant{true, {LabelPattern::compile("main*").value()}, {}, std::nullopt});
  table.allowed_commands["app_info"].push_back(CommandGrant{true, {LabelPattern::compile("tool-[0-9]").value()}, {}, std::nullopt});
  const auto authority = CommandAuthority::create({}, std::move(table));
  const auto local = CallOrigin::local_content();
  EXPECT_TRUE(check_command_access(authority, "mods_list", "main", local));
  EXPECT_TRUE(check_command_access(authority, "mods_list", "main-2", local));
  EXPECT_FALSE(check_command_access(authority, "mods_list", "Main", local));
  EXPECT_TRUE(check_command_access(authority, "app_info", "tool-3", local));
  EXPECT_FALSE(check_command_access(authority, "app_info", "tool-x", local));
  EXPECT_FALSE(check_command_access(authority, "app_info", "main", local));
  EXPECT_FALSE(check_command_access(authority, "mods_list", "main", CallOrigin::remote("https://example.com/")));
}

}  // namespace
}  // namespace qv::commands
