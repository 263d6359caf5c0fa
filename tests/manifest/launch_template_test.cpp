#include "qv/manifest/launch/launch_template.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::manifest {
namespace {

using P = LaunchPlaceholder;
using Kind = LaunchTemplateProblem::Kind;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(LaunchTemplate, ParsesLiteralsAndPlaceholders) {
  auto parsed = parse_launch_template("{gameRoot}/bin/{mode}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (std::vector<TemplateSegment>{P::GameRoot, std::string("/bin/"), P::Mode}));

  parsed = parse_launch_template("{{gameRoot}}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (std::vector<TemplateSegment>{std::string("{"), P::GameRoot, std::string("}")}));

  EXPECT_TRUE(parse_launch_template("")->empty());
  for (const char* literal : {"{}", "{ gameRoot}", "{1st}", "{game-root}", "{gameRoot", "{game_root}"}) {
    parsed = parse_launch_template(literal);
    ASSERT_TRUE(parsed) << literal;
    EXPECT_EQ(*parsed, (std::vector<TemplateSegment>{std::string(literal)})) << literal;
  }
}

TEST(LaunchTemplate, ParserLeavesValueAndLocalPathsToTheValidation) {
  auto parsed = parse_launch_template("{value} C:\\x");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (std::vector<TemplateSegment>{P::Value, std::string(" C:\\x")}));
  EXPECT_EQ(validate_launch_template("{value} C:\\x", true).error().kind, Kind::LocalPath);
  EXPECT_EQ(validate_launch_template("{value} C:\\x", false).error().kind, Kind::NotAllowedHere);
}

TEST(LaunchTemplate, RefusesInRuleOrder) {
  struct Case {
    std::string text;
    bool value_allowed;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"{GameRoot}", true, Kind::UnknownPlaceholder},
      {"{valueX}", true, Kind::UnknownPlaceholder},
      {"{value}", false, Kind::NotAllowedHere},
      {"a\tb", true, Kind::ControlCharacter},
      {"a\u0085b", true, Kind::ControlCharacter},
      {repeat("é", 1025), true, Kind::TemplateTooLong},
      {repeat("a", 1024) + "\t", true, Kind::TemplateTooLong},
      {"{nope} C:\\x", false, Kind::UnknownPlaceholder},
      {"{value} C:\\x", false, Kind::NotAllowedHere},
      {"--path=C:\\Games", true, Kind::LocalPath},
      {"\\\\host\\share", true, Kind::LocalPath},
      {"--dir=D:/x", true, Kind::LocalPath},
  };
  for (const auto& c : cases) {
    auto parsed = validate_launch_template(c.text, c.value_allowed);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.text;
  }
  for (const std::string& ok : std::vector<std::string>{"{gameRoot}\\bin", "C://x", "abc:\\x",
                                                        "C:{gameRoot}\\x", "a\u00a0b",
                                                        repeat("é", 1024)}) {
    EXPECT_TRUE(validate_launch_template(ok, false)) << ok;
  }
}

TEST(LaunchTemplate, ProblemTexts) {
  EXPECT_EQ(validate_launch_template("{GameRoot}", true).error().message(),
            "unknown placeholder `{GameRoot}` (allowed: {gameRoot}, {gameExe}, {launcherDir}, "
            "{launcherExe}, {localAppData}, {appData}, {documents}, {mode})");
  EXPECT_EQ(fmt::format("{}", validate_launch_template("{value}", false).error()), "`{value}` can't be used here");
  EXPECT_EQ(fmt::format("{}", LaunchTemplateError::unknown_value(P::LauncherDir)),
            "{launcherDir} is not known on this computer");
  EXPECT_EQ(placeholder_from_name("launcherExe"), P::LauncherExe);
  EXPECT_EQ(placeholder_from_name("value"), P::Value);
  EXPECT_FALSE(placeholder_from_name("GameRoot"));
  EXPECT_FALSE(placeholder_from_name("{gameRoot}"));
  EXPECT_EQ(validate_launch_template("C:\\x", false).error().message(),
            "must not contain a local path like `C:\\…`; use a placeholder such as {launcherDir} "
            "or {gameRoot}");
}

TEST(LaunchTemplate, LocalPathRule) {
  for (const char* yes : {"\\\\", "C:\\", "C:/", "C:/x", " C:\\x", "\"C:/x", "--dir=C:\\x"}) {
    EXPECT_TRUE(contains_local_path(yes)) << yes;
  }
  for (const char* no : {"", "C", "C:", "C:x", "C://x", "abc:\\x", "a:b", "1C:\\x", "x C://y"}) {
    EXPECT_FALSE(contains_local_path(no)) << no;
  }
}

PlaceholderValues sample_context() {
  PlaceholderValues context;
  context[P::GameRoot] = "D:\\Games\\GTA6\\";
  context[P::LauncherDir] = "D:\\Launcher";
  context[P::Documents] = "";
  return context;
}

TEST(LaunchTemplate, ExpandsValues) {
  const auto context = sample_context();
  EXPECT_EQ(*expand_launch_template("{{gameRoot}}", context, std::nullopt, LaunchMode::Modded),
            "{D:\\Games\\GTA6\\}");
  EXPECT_EQ(*expand_launch_template("-m={mode}", context, std::nullopt, LaunchMode::Clean), "-m=clean");
  EXPECT_EQ(*expand_launch_template("--q={value}", context, "hd", LaunchMode::Clean), "--q=hd");

  auto failed = expand_launch_template("{documents}", context, std::nullopt, LaunchMode::Modded);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "{documents} is not known on this computer");
  failed = expand_launch_template("{value}", context, std::nullopt, LaunchMode::Modded);
  EXPECT_EQ(failed.error().message(), "invalid launch template `{value}`: `{value}` can't be used here");
  failed = expand_launch_template("{gameExe}", context, std::nullopt, LaunchMode::Modded);
  EXPECT_EQ(failed.error().message(), "{gameExe} is not known on this computer");
}

TEST(LaunchTemplate, PathTemplates) {
  const auto context = sample_context();
  const auto resolve = [&](std::string_view text) {
    auto parsed = parse_rooted_path(text, kWorkingDirPlaceholders);
    EXPECT_TRUE(parsed) << text;
    return *resolve_rooted_path(*parsed, context);
  };
  EXPECT_EQ(resolve("{gameRoot}"), "D:\\Games\\GTA6\\");
  EXPECT_EQ(resolve("{gameRoot}/"), "D:\\Games\\GTA6\\");
  EXPECT_EQ(resolve("{gameRoot}/bin/"), "D:\\Games\\GTA6/bin");
  EXPECT_EQ(resolve("{gameRoot}/x"), "D:\\Games\\GTA6/x");

  for (const char* bad : {"{gameRoot}bin", "{gameExe}/x", "bin"}) {
    auto parsed = parse_rooted_path(bad, kWorkingDirPlaceholders);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().message(), "must start with one of: {launcherDir}, {gameRoot}");
  }
  EXPECT_EQ(parse_rooted_path("{gameRoot}/../x", kWorkingDirPlaceholders).error().message(),
            "invalid path after the placeholder: path must not contain `..` segments");
  EXPECT_EQ(parse_rooted_path("{gameRoot}//", kWorkingDirPlaceholders).error().message(),
            "invalid path after the placeholder: path is empty");

  auto docs = parse_rooted_path("{documents}/x", kCheckPathPlaceholders);
  ASSERT_TRUE(docs);
  EXPECT_EQ(resolve_rooted_path(*docs, context).error().message(),
            "{documents} is not known on this computer");
}

TEST(LaunchTemplate, EnvironmentNames) {
  // The Linux loader, Wine and shell variables are reserved too; of this program's own names only
  // those it sets for a start (QUORVEL_NATIVE_...). A runtime's variable that means the same on
  // Windows (NODE_OPTIONS) is the launch method's to set.
  for (const char* system : {"path", "Path", "DOTNET_ROOT", "ld_preload", "QUORVEL_NATIVE_X", "__compat_layer",
                             "LD_AUDIT", "LD_LIBRARY_PATH", "gconv_path", "WinePrefix",
                             "WINELOADER", "WINEDLLPATH", "BASH_ENV", "ENV", "WineServer",
                             "LD_BIND_NOW", "ld_debug_output", "VK_ICD_FILENAMES", "vk_add_implicit_layer_path",
                             "VK_DRIVER_FILES", "__EGL_VENDOR_LIBRARY_FILENAMES", "LIBGL_DRIVERS_PATH",
                             "GST_PLUGIN_PATH", "gst_plugin_system_path_1_0", "LIBVA_DRIVERS_PATH",
                             "GST_PLUGIN_SCANNER", "gst_plugin_scanner_1_0", "SDL_DYNAMIC_API", "sdl3_dynamic_api",
                             "XDG_DATA_HOME", "xdg_config_dirs"}) {
    EXPECT_EQ(classify_env_name(system), std::unexpected(EnvNameProblem::SystemVariable)) << system;
  }
  for (const std::string& invalid : std::vector<std::string>{"1A", "A-B", "", repeat("A", 65)}) {
    EXPECT_EQ(classify_env_name(invalid), std::unexpected(EnvNameProblem::InvalidName)) << invalid;
  }
  for (const std::string& ok : std::vector<std::string>{"COR", "PATH_EXTRA", repeat("A", 64), "_x1", "QUORVEL", "WINE", "LD",
                                                            "QUORVEL_LARP_PROFILE", "quorvel_larp_root", "WINEDEBUG",
                                                            "QUORVEL_DATA_DIR", "quorvel_demo", "PUBLIC_API_URL",
                                                            "WORKOS_API_BASE", "QUORVEL_PLAY_MODE", "NODE_OPTIONS", "WINEDLLOVERRIDES",
                                                            "VK_INSTANCE_LAYERS", "GST_DEBUG", "DXVK_HUD",
                                                            "SDL_GAMECONTROLLERCONFIG"}) {
    EXPECT_TRUE(classify_env_name(ok)) << ok;
  }
  EXPECT_EQ(fmt::format("{}", EnvNameProblem::InvalidName),
            "must be 1–64 characters: letters, digits and `_`, not starting with a digit");
  EXPECT_EQ(fmt::format("{}", EnvNameProblem::SystemVariable), "is a system variable a launch method may not change");
}

TEST(LaunchTemplate, FillsArgumentsThenEnvironment) {
  const auto context = sample_context();
  LaunchCommand command;
  command.env["B"] = "old";
  const std::vector<std::string> args = {"-a", "{mode}"};
  const std::map<std::string, std::string> env = {{"B", "{gameRoot}"}, {"A", "1"}};
  ASSERT_TRUE(expand_launch_args_env(context, LaunchMode::Modded, args, env, std::nullopt, command));
  EXPECT_EQ(command.args, (std::vector<std::string>{"-a", "modded"}));
  EXPECT_EQ(command.env.at("B"), "D:\\Games\\GTA6\\");
  EXPECT_EQ(command.env.at("A"), "1");

  LaunchCommand partial;
  const std::vector<std::string> failing = {"ok", "{launcherExe}", "never"};
  auto result = expand_launch_args_env(context, LaunchMode::Modded, failing, {}, std::nullopt, partial);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), LaunchTemplateError::unknown_value(P::LauncherExe));
  EXPECT_EQ(partial.args, (std::vector<std::string>{"ok"}));
}

}  // namespace
}  // namespace qv::manifest
