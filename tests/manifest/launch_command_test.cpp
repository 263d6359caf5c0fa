#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "held_records.hpp"
#include "qv/manifest/launch/launch_command.hpp"
#include "qv/manifest/manifest_reader.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::manifest {
namespace {

using List = std::vector<std::string>;
using P = LaunchPlaceholder;

LaunchSpec spec(std::string_view text) {
  auto s = test::launch_spec_of(*json::parse(text));
  EXPECT_TRUE(s) << s.error();
  return s ? *s : LaunchSpec{};
}

std::vector<ModOption> options(std::string_view json_array) {
  std::vector<ModOption> out;
  const auto parsed = json::parse(json_array);
  for (const auto& v : *parsed->as_array()) out.push_back(*test::mod_option_of(v));
  return out;
}

PlaceholderValues computer() {
  PlaceholderValues v;
  v[P::GameRoot] = "D:\\Games\\GTA6\\";
  v[P::GameExe] = "D:\\Games\\GTA6\\GTA6.exe";
  v[P::LauncherDir] = "D:\\VAD";
  return v;
}

TEST(LaunchCommand, OrderOfArgumentsAndVariables) {
  const auto s = spec(R"({"program":{"fileNames":["V.exe"]},
      "bootstrap":{"executable":"game:/quorvel/loader-support/boot.exe","args":["A"]},
      "args":["B"],"env":{"X":"1"},"workingDir":"{gameRoot}/bin/",
      "modes":{"modded":{"args":["C"]},"clean":{"args":["D"],"env":{"X":"2"}}}})");
  auto modded = build_launch_command(s, LaunchMode::Modded, {}, {}, computer());
  ASSERT_TRUE(modded) << modded.error().message();
  EXPECT_EQ(modded->args, (List{"A", "B", "C"}));
  EXPECT_EQ(modded->env.at("X"), "1");
  EXPECT_EQ(modded->working_dir, "D:\\Games\\GTA6/bin");
  auto clean = build_launch_command(s, LaunchMode::Clean, {}, {}, computer());
  EXPECT_EQ(clean->args, (List{"B", "D"}));
  EXPECT_EQ(clean->env.at("X"), "2");
}

TEST(LaunchCommand, OptionArguments) {
  const auto opts = options(R"([{"type":"toggle","id":"win","label":"W","default":false},
      {"type":"multi","id":"m","label":"M","default":[],"choices":[{"value":"a","label":"A"},{"value":"b","label":"B"}]},
      {"type":"choice","id":"q","label":"Q","default":"hd","choices":[{"value":"hd","label":"HD"}]}])");
  const auto s = spec(R"({"program":{"fileNames":[]},"optionArgs":[
      {"option":"win","args":["-on"]},{"option":"win","equals":false,"args":["-off"]},
      {"option":"m","args":["-m={value}"]},{"option":"m","equals":"b","env":{"MB":"{value}"}},
      {"option":"q","equals":true,"args":["never"]},{"option":"q","args":["-q","{value}"]},
      {"option":"nobody","args":["skipped"]}]})");
  auto command = build_launch_command(s, LaunchMode::Clean, opts,
                                      {{"m", List{"b", "a"}}}, computer());
  ASSERT_TRUE(command) << command.error().message();
  EXPECT_EQ(command->args, (List{"-off", "-m=a", "-m=b", "-q", "hd"}));
  EXPECT_EQ(command->env.at("MB"), "b");

  const auto toggle_value = spec(R"({"program":{"fileNames":[]},"optionArgs":[{"option":"win","equals":false,"args":["{value}"]}]})");
  EXPECT_EQ(build_launch_command(toggle_value, LaunchMode::Clean, opts, {}, computer()).error().message(),
            "invalid launch template `{value}`: `{value}` can't be used here");
}

TEST(LaunchCommand, Failures) {
  auto no_exe = computer();
  no_exe[P::GameExe] = "";
  EXPECT_EQ(build_launch_command(spec(R"({"program":{"fileNames":[]},"args":["{gameExe}"]})"),
                                 LaunchMode::Clean, {}, {}, no_exe)
                .error()
                .message(),
            "{gameExe} is not known on this computer");
  EXPECT_EQ(build_launch_command(spec(R"({"program":{"fileNames":[]},"workingDir":"{documents}/x"})"),
                                 LaunchMode::Clean, {}, {}, computer())
                .error()
                .message(),
            "invalid launch template `{documents}/x`: must start with one of: {launcherDir}, {gameRoot}");
  // A stored section's templates, bootstrap and variable names are judged again: the names the
  // manifest checks refuse grew after packages in the library came in.
  const auto named = build_launch_command(spec(R"({"program":{"fileNames":[]},"env":{"A":"1","B_2":"{gameRoot}"}})"),
                                          LaunchMode::Clean, {}, {}, computer());
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_EQ(named->env, (std::map<std::string, std::string>{{"A", "1"}, {"B_2", "D:\\Games\\GTA6\\"}}));
  const struct {
    const char* env;
    const char* message;
  } refused_names[] = {
      {R"({"Path":"{gameRoot}"})", "environment variable `Path` is a system variable a launch method may not change"},
      {R"({"XDG_DATA_HOME":"{gameRoot}/x"})",
       "environment variable `XDG_DATA_HOME` is a system variable a launch method may not change"},
      {R"({"A":"1","LD_PRELOAD=":"x"})",
       "environment variable `LD_PRELOAD=` must be 1–64 characters: letters, digits and `_`, not starting with a digit"},
  };
  for (const auto& c : refused_names) {
    const auto refused = build_launch_command(
        spec(std::string(R"({"program":{"fileNames":[]},"env":)") + c.env + "}"),
        LaunchMode::Clean, {}, {}, computer());
    ASSERT_FALSE(refused) << c.env;
    EXPECT_EQ(refused.error().message(), c.message) << c.env;
  }
  const auto bad_boot = spec(R"({"program":{"fileNames":[]},"bootstrap":{"executable":"game:/quorvel/loader-support/cmd.exe"}})");
  EXPECT_EQ(build_launch_command(bad_boot, LaunchMode::Modded, {}, {}, computer()).error().message(),
            "invalid launch bootstrap: bootstrap executable must name a .exe program, not an interpreter or "
            "script host");
  EXPECT_TRUE(build_launch_command(bad_boot, LaunchMode::Clean, {}, {}, computer()));
}

TEST(LaunchCommand, ProgramRules) {
  // Wine's starters too: each starts whatever program its arguments name.
  for (const char* refused : {" PowerShell.EXE ", "cmd", "python.exe", "start.exe", "Start.EXE", "wineconsole.exe",
                              "winedbg.exe"}) {
    EXPECT_TRUE(is_refused_program_name(refused)) << refused;
  }
  for (const char* ok : {"cmd.exe.exe", "python3", "launcher.exe", "startup.exe", "winecfg.exe"}) {
    EXPECT_FALSE(is_refused_program_name(ok)) << ok;
  }
  for (const char* ok : {"a.exe", "Launcher.EXE"}) EXPECT_TRUE(is_program_file_name(ok)) << ok;
  for (const std::string& bad : {std::string(".exe"), std::string("x.ex"), std::string("con.exe"), std::string("a/b.exe"),
                                std::string(61, 'a') + ".exe"}) {
    EXPECT_FALSE(is_program_file_name(bad)) << bad;
  }
  LaunchProgram program;
  program.file_names = {"VadIror.exe", "cmd.exe"};
  EXPECT_TRUE(allowed_program_name(program, "VADIROR.EXE"));
  EXPECT_FALSE(allowed_program_name(program, "cmd.exe"));
  EXPECT_FALSE(allowed_program_name(program, "other.exe"));

  const std::pair<const char*, const char*> targets[] = {
      {"game:/", "bootstrap executable must name a file"},
      {"game:/quorvel/loader-support/", "bootstrap executable must be a file below game:/quorvel/loader-support/"},
      {"game:/Quorvel/loader-support/boot.exe", "bootstrap executable must be a file below game:/quorvel/loader-support/"},
      {"mods:/quorvel/loader-support/boot.exe", "bootstrap executable must be a file below game:/quorvel/loader-support/"},
      {"game:/quorvel/loader-support/boot.bat", "bootstrap executable must name a .exe program, not an interpreter or script host"},
  };
  for (const auto& [text, message] : targets) EXPECT_EQ(check_bootstrap_executable(*parse_install_target(text)), message) << text;
  EXPECT_EQ(check_bootstrap_executable(*parse_install_target("game:/quorvel/loader-support/sub/boot.exe")), std::nullopt);
}

TEST(LaunchCommand, ResolvesOtherPaths) {
  const auto s = spec(R"({"program":{"fileNames":["V.exe"],"defaultLocations":["{localAppData}/V/V.exe","{gameRoot}/V.exe","C:/V.exe"]},
      "roots":{"launcher":"{launcherDir}/modules"},
      "checks":[{"label":"l","absent":"{launcherDir}/old.cfg","message":"m"}]})");
  // The step passes over the entries that do not resolve and ends after the last one.
  std::size_t next = 0;
  EXPECT_EQ(next_default_location(s.program, computer(), next), std::optional<std::string>("D:\\Games\\GTA6/V.exe"));
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(next_default_location(s.program, computer(), next), std::nullopt);
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(resolve_default_locations(s.program, computer()), std::vector<std::string>{"D:\\Games\\GTA6/V.exe"});
  auto root = resolve_launcher_root(s, computer());
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(*root, std::optional<std::string>("D:\\VAD/modules"));
  ASSERT_EQ(s.checks.size(), 1u);
  auto check = resolve_check_path(s.checks[0], computer());
  ASSERT_TRUE(check) << check.error().message();
  EXPECT_EQ(*check, "D:\\VAD/old.cfg");
}

}  // namespace
}  // namespace qv::manifest
