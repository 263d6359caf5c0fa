#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qv/core_types/library/launch_method_view.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "../support/test_data_dir.hpp"

namespace qv::core_types {
namespace {

manifest::ManifestLaunchMethod fixture_method() {
  std::ifstream in(qv::testing::test_data_dir() / "manifest" / "launcher_full.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto m = manifest::deserialize_manifest(text.str());
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  manifest::ManifestLaunchMethod method;
  method.id = m->id;
  method.name = m->name;
  method.version = *platform::Version::parse("0.9.0-rc.1+build.5");
  method.summary = m->summary;
  method.builds = m->game.builds;
  method.provides = {"vad-iror"};
  method.launch = *m->launch;
  method.options = m->options;
  return method;
}

TEST(LaunchMethod, CopiesTheMethodAndShowsValidValuesOrDefaults) {
  const manifest::ManifestLaunchMethod method = fixture_method();
  // "windowed" is a toggle: a text is no flag, so its default (true) shows; "quality" keeps a valid choice.
  const manifest::OptionValues values{{"windowed", std::string("yes")}, {"quality", std::string("ultra")}};
  const LaunchMethod view = describe_launch_method(method, values);

  EXPECT_EQ(view.id, "larp-team/vad-iror-method");
  EXPECT_EQ(view.name, "VAD-IROR launch method");
  EXPECT_EQ(view.version, "0.9.0-rc.1+build.5");
  EXPECT_EQ(view.summary, "Starts the game through the VAD-IROR launcher");
  EXPECT_EQ(view.provides, std::vector<std::string>{"vad-iror"});
  EXPECT_EQ(view.file_names, (std::vector<std::string>{"VadIror.exe", "vad-iror.exe"}));
  EXPECT_EQ(view.url, "https://example.org/vad-iror");
  EXPECT_EQ(view.program_label, "VAD-IROR");
  EXPECT_EQ(view.program_description, "The community launcher");
  EXPECT_EQ(view.launch, method.launch);

  ASSERT_EQ(view.options.size(), 2u);
  EXPECT_EQ(view.options[0].id, "windowed");
  EXPECT_EQ(view.options[0].type, "toggle");
  EXPECT_EQ(view.options[0].label, "Windowed");
  EXPECT_EQ(view.options[0].choices, std::nullopt);
  EXPECT_EQ(view.options[0].value, manifest::OptionValue(true));
  EXPECT_EQ(view.options[1].type, "choice");
  EXPECT_EQ(view.options[1].value, manifest::OptionValue(std::string("ultra")));
  EXPECT_EQ(view.options[1].choices,
            (std::vector<LaunchMethodChoice>{{"high", "High", std::nullopt}, {"ultra", "Ultra", std::nullopt}}));

  // The install-dependent fields stay neutral.
  EXPECT_EQ(view.supports_build, std::nullopt);
  EXPECT_FALSE(view.selected);
  EXPECT_TRUE(view.needs_confirmation);
  EXPECT_EQ(view.detected_program, std::nullopt);
  EXPECT_TRUE(view.authors.empty());
  EXPECT_FALSE(view.in_library);
  EXPECT_TRUE(view.compatibility.empty());
}

TEST(LaunchMethod, AProgramWithoutLabelDescriptionOrUrlLeavesThemAbsent) {
  manifest::ManifestLaunchMethod method = fixture_method();
  method.launch.program.label.reset();
  method.launch.program.description.reset();
  method.launch.program.url.reset();
  const LaunchMethod view = describe_launch_method(method, {});
  EXPECT_EQ(view.program_label, std::nullopt);
  EXPECT_EQ(view.program_description, std::nullopt);
  EXPECT_EQ(view.url, std::nullopt);
  EXPECT_EQ(view.file_names, method.launch.program.file_names);
  EXPECT_EQ(view.options[1].value, manifest::OptionValue(std::string("high")));
}

}  // namespace
}  // namespace qv::core_types
