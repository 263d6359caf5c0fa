#include "qv/manifest/install_rules/install_target.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qv::manifest {
namespace {

TEST(RuleSourceGrammar, FolderMarkAndPathRules) {
  auto folder = parse_rule_source("content/").value();
  EXPECT_EQ(folder, (RuleSource{"content", true}));
  EXPECT_EQ(folder.to_string(), "content/");
  EXPECT_EQ(parse_rule_source("content").value(), (RuleSource{"content", false}));
  EXPECT_EQ(parse_rule_source("a/").value(), (RuleSource{"a", true}));
  struct Case {
    std::string_view text;
    RelativePathError::Kind kind;
  } cases[] = {
      {"", RelativePathError::Kind::Empty},           {"/", RelativePathError::Kind::Empty},
      {"/content", RelativePathError::Kind::Absolute}, {"\\content", RelativePathError::Kind::Absolute},
      {"content//", RelativePathError::Kind::EmptySegment},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rule_source(c.text).error().kind, c.kind) << c.text;
}

TEST(InstallTargetGrammar, ParsesAndPrintsBack) {
  struct Case {
    std::string_view text;
    InstallTarget target;
  } cases[] = {
      {"mods:/", {InstallRoot::mods, std::nullopt, true}},
      {"mods:/vehicles/", {InstallRoot::mods, "vehicles", true}},
      {"mods:/vehicles/car.dat", {InstallRoot::mods, "vehicles/car.dat", false}},
      {"scripts:/tools/menu.lua", {InstallRoot::scripts, "tools/menu.lua", false}},
      {"launcher:/", {InstallRoot::launcher, std::nullopt, true}},
      {"documents:/Saves/", {InstallRoot::documents, "Saves", true}},
  };
  for (const auto& c : cases) {
    auto t = parse_install_target(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().to_string();
    EXPECT_EQ(*t, c.target);
    EXPECT_EQ(t->to_string(), c.text);
  }
}

TEST(InstallTargetGrammar, RefusesWithExactMessages) {
  const std::string bad_form = "target must have the form `<root>:/<path>`, e.g. `mods:/vehicles/`";
  auto unknown = [](std::string_view root) {
    return fmt::format("unknown root `{}` (v1 roots: game, mods, scripts, plugins, documents, launcher)", root);
  };
  struct Case {
    std::string_view text;
    std::string message;
  } cases[] = {
      {"Mods:/x", bad_form},
      {":/x", bad_form},
      {"mods/x", bad_form},
      {"mods:x", bad_form},
      {"my_root:/x", bad_form},
      {"foo:/x", unknown("foo")},
      {"plugin:/x", unknown("plugin")},
      {"plugin:/../x", unknown("plugin")},
      {"mods://", "path is empty"},
      {"mods:/a:/b", "path must not contain `:` (drive letters and alternate data streams are forbidden)"},
      {"mods:/con/", "`con` is a reserved name on Windows"},
  };
  for (const auto& c : cases) {
    auto t = parse_install_target(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().to_string(), c.message) << c.text;
  }
  EXPECT_EQ(parse_install_target("foo:/x").error().kind, InstallTargetError::Kind::UnknownRoot);
  EXPECT_EQ(parse_install_target("mods://").error().kind, InstallTargetError::Kind::Path);
}

}  // namespace
}  // namespace qv::manifest
