// The validator's sections after the identity members: one manifest per family of checks, each
// giving exactly its issues (in the order found, before the outcome sorts them).
#include <gtest/gtest.h>

#include <string>

#include "qv/manifest/validation/validate_manifest.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::manifest {
namespace {

const std::string kAssetPack =
    R"({"schemaVersion":1,"id":"acme/road-pack","name":"Road pack","version":"1.2.0","summary":"Roads.",)"
    R"("authors":[{"name":"Ana"}],"license":"MIT","kind":"asset-pack","categories":["world"],)"
    R"("game":{"id":"gta6","builds":["1.0"]},"install":[{"from":"roads/","to":"mods:/roads/"}]})";

const std::string kLauncher =
    R"({"schemaVersion":1,"id":"acme/my-launcher","name":"My launcher","version":"1.0.0","summary":"Starts it.",)"
    R"("authors":[{"name":"Ana"}],"license":"MIT","kind":"launcher","categories":["tools"],)"
    R"("game":{"id":"gta6","builds":["1.0"]},"provides":["launcher:my-launcher"],)"
    R"("launch":{"program":{"fileNames":["MyLauncher.exe"]},"args":["{gameExe}"]}})";

const std::string kNativePlugin =
    R"({"schemaVersion":2,"id":"acme/road-pack","name":"Road pack","version":"1.2.0","summary":"Roads.",)"
    R"("authors":[{"name":"Ana"}],"license":"MIT","kind":"plugin","categories":["world"],)"
    R"("game":{"id":"gta6","builds":["1.0"]},"install":[{"from":"bin/","to":"game:/quorvel/plugins/acme/road-pack/bin/"}],)"
    R"("dependencies":[{"id":"launcher:qv6-native-v1","version":"*"}],)"
    R"("native":{"abi":1,"entrypoints":[{"id":"main","export":"qv6_mod_query",)"
    R"("path":"game:/quorvel/plugins/acme/road-pack/bin/Mod.DLL"}]}})";

// `base` with members replaced (a null value removes the member); the replacements are JSON texts.
json::JsonValue with(const std::string& base, std::initializer_list<std::pair<std::string, std::string>> changes) {
  json::JsonValue v = *json::parse(base);
  for (const auto& [key, text] : changes) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    if (value->is_null()) {
      v.as_object()->erase(key);
    } else {
      v.as_object()->insert_or_assign(key, std::move(*value));
    }
  }
  return v;
}

IssueList validate_value(const json::JsonValue& v) {
  ValidationState state;
  validate_manifest_value(state, v);
  return state.issues;
}

const auto e = ManifestIssue::error;
const auto w = ManifestIssue::warning;

struct Case {
  const char* family;
  json::JsonValue manifest;
  IssueList issues;
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const IssueList found = validate_value(c.manifest);
    EXPECT_EQ(found, c.issues) << c.family << "\n" << json::to_compact(c.manifest);
    if (found != c.issues) {
      for (const auto& i : found) ADD_FAILURE() << "  found " << i.code << " " << i.path << " " << i.message;
    }
  }
}

TEST(ValidateSections, BaseManifestsAreClean) {
  for (const std::string* text : {&kAssetPack, &kLauncher, &kNativePlugin}) {
    EXPECT_EQ(validate_value(*json::parse(*text)), IssueList{}) << *text;
    EXPECT_TRUE(parse_manifest_json(*text).valid);
  }
}

TEST(ValidateSections, GameDependenciesConflictsLoadOrderProvides) {
  run({
      {"game id and unbounded range", with(kAssetPack, {{"game", R"({"id":"GTA6","builds":"*"})"}}),
       {e("game.id.unsupported", "/game/id", "game `GTA6` is not supported; the only game id is `gta6`"),
        w("game.builds.any", "/game/builds",
          "`*` claims compatibility with every game build; list the builds you tested instead")}},
      {"bounded alternatives", with(kAssetPack, {{"game", R"({"id":"gta6","builds":"1.0.2945.0 || >=1.0.3000"})"}}), {}},
      {"loader with a range",
       with(kAssetPack, {{"kind", R"("loader")"}, {"provides", R"(["loader:asi"])"}, {"game", R"({"id":"gta6","builds":"*"})"}}),
       {w("game.builds.any", "/game/builds",
          "`*` claims compatibility with every game build; list the builds you tested instead"),
        e("loader.builds_not_exact", "/game/builds",
          "a loader must list the exact game builds it supports as an array (no ranges or wildcards)")}},
      {"loader with a repeated build keeps an exact list",
       with(kAssetPack,
            {{"kind", R"("loader")"}, {"provides", R"(["loader:asi"])"}, {"game", R"({"id":"gta6","builds":["1.0","1.0.0"]})"}}),
       {w("duplicate", "/game/builds/1", "build `1.0.0` is listed more than once")}},
      {"game builds of the wrong kind", with(kAssetPack, {{"game", R"({"id":"gta6","builds":5,"x":1})"}}),
       {w("field.unknown", "/game/x", "unknown field `x` is ignored (use an `x-` prefix for custom fields)"),
        e("field.type", "/game/builds", "expected a range string or an array of builds, found a number")}},
      {"script dependencies",
       with(kAssetPack, {{"kind", R"("script")"},
                         {"dependencies", R"([{"id":"acme/tools","version":"^1"},{"id":"acme/tools","version":"*"},)"
                                          R"({"id":"loader:asi","version":"*","optional":true}])"}}),
       {e("duplicate", "/dependencies/1/id",
          "`acme/tools` is listed more than once; merge the version ranges into one entry"),
        e("script.requires_loader", "/dependencies",
          "a `script` mod needs a required `loader:` dependency (e.g. `loader:script-hook`) so the app can check "
          "game-build support")}},
      {"conflicts",
       with(kAssetPack, {{"dependencies", R"([{"id":"acme/tools","version":"*"},{"id":"acme/lib","version":"*"}])"},
                         {"conflicts", R"([{"id":"acme/tools","version":"*"},{"id":"acme/lib","version":"<2.0.0"},)"
                                       R"({"id":"acme/other","version":"*","reason":"a\rb"},{"id":"acme/other","version":"*"}])"}}),
       {e("conflict.is_dependency", "/conflicts/0/id",
          "`acme/tools` is a required dependency and conflicts with every version at the same time"),
        e("text.invalid", "/conflicts/2/reason", "reason must not contain control characters"),
        e("duplicate", "/conflicts/3/id", "`acme/other` is listed more than once")}},
      {"load order",
       with(kAssetPack, {{"loadOrder", R"({"after":["acme/bb","acme/aa","game:base","nope","acme/road-pack"],)"
                                       R"("before":["acme/aa","acme/bb","acme/aa"],"sideways":1})"}}),
       {w("field.unknown", "/loadOrder/sideways", "unknown field `sideways` is ignored (use an `x-` prefix for custom fields)"),
        e("package_id.invalid", "/loadOrder/after/2", "`game:base`: the `game:` namespace is reserved"),
        e("package_id.invalid", "/loadOrder/after/3", "`nope` must have the form `owner/slug`"),
        e("self_reference", "/loadOrder/after/4", "a package can't be ordered relative to itself"),
        w("duplicate", "/loadOrder/before/2", "`acme/aa` is listed more than once"),
        e("load_order.contradiction", "/loadOrder", "`acme/aa` is listed in both `after` and `before`"),
        e("load_order.contradiction", "/loadOrder", "`acme/bb` is listed in both `after` and `before`")}},
      {"plugin provides", with(kAssetPack, {{"kind", R"("plugin")"}, {"provides", R"(["loader:asi"])"}}),
       {e("provides.invalid", "/provides",
          "only `kind: loader` packages may provide `loader:` capabilities (and `kind: launcher` packages "
          "`launcher:` capabilities)")}},
      {"loader provides", with(kAssetPack, {{"kind", R"("loader")"}, {"provides", R"(["owner/mod","loader:asi","loader:asi"])"}}),
       {e("provides.invalid", "/provides/0", "`owner/mod` must be a loader capability of the form `loader:<name>`"),
        w("duplicate", "/provides/2", "`loader:asi` is listed more than once")}},
      {"launcher provides", with(kLauncher, {{"provides", R"(["loader:asi"])"}}),
       {e("provides.invalid", "/provides/0",
          "`loader:asi` must be a launch-method capability of the form `launcher:<name>`")}},
      {"loader provides nothing", with(kAssetPack, {{"kind", R"("loader")"}, {"provides", "[]"}}),
       {e("loader.provides_missing", "/provides",
          "a loader must declare what it provides, e.g. `\"provides\": [\"loader:asi\"]`")}},
      {"launcher provides nothing", with(kLauncher, {{"provides", "null"}}),
       {e("launcher.provides_missing", "/provides",
          "a launch method must declare the capability it provides, e.g. `\"provides\": [\"launcher:my-launcher\"]`")}},
  });
}

std::string sixty_five_patterns() {
  std::string out = R"([{"from":"a/","to":"mods:/","include":[)";
  for (int i = 0; i < 65; ++i) out += std::string(i ? "," : "") + "\"*." + std::to_string(i) + "\"";
  return out + "]}]";
}

// A rule with a 100-character pattern that does not compile, a number and an `exclude` text, then
// a rule whose 65th pattern is empty.
std::string refused_patterns() {
  std::string out = R"([{"from":"a/","to":"mods:/","include":[")" + std::string(99, 'a') + R"([",7],"exclude":"*.x"},)";
  out += R"({"from":"b/","to":"mods:/","include":[)";
  for (int i = 0; i < 64; ++i) out += "\"*." + std::to_string(i) + "\",";
  return out + R"(""]}])";
}

TEST(ValidateSections, InstallRuleFields) {
  run({
      {"rule members",
       with(kAssetPack,
            {{"install",
              R"([{"from":"data/","to":"mods:/","op":"archive-patch"},{"from":"QuorVel.JSON","to":"mods:/x"},)"
              R"({"from":"a/","to":"textures:/x"},{"from":"a/","to":"mods/x"},{"from":"a/","to":"game:/bin/"},)"
              R"({"from":"a.dll","to":null,"include":["*.x"],"exclude":[]},{"from":"a/","to":5,"extra":1},)"
              R"({"to":"mods:/","from":"data/","op":"archive-patch"},{"from":"docs/quorvel.json","to":"mods:/d/"},)"
              R"({"from":"QuorVel.json/","to":"mods:/q/"},{"from":"a//b","to":"launcher:/x/"},"r","r"])"}}),
       {e("install.op.reserved", "/install/0/op",
          "`op` rules (e.g. archive-patch) are reserved for a later version of the format"),
        e("install.from.invalid", "/install/1/from", "the manifest itself can't be installed"),
        e("install.root.unknown", "/install/2/to",
          "unknown root `textures`; v1 roots: game, mods, scripts, plugins, documents, launcher"),
        e("install.to.invalid", "/install/3/to",
          "`mods/x` is not a valid target: target must have the form `<root>:/<path>`, e.g. `mods:/vehicles/`"),
        e("install.root.game_restricted", "/install/4/to",
          "only `loader` and `plugin` packages may install into `game:`; use `mods:`, `scripts:`, `plugins:` or "
          "`documents:`"),
        w("install.glob.on_file", "/install/5/include",
          "`include` has no effect on a single-file rule (add a trailing `/` to `from` for a directory)"),
        w("field.unknown", "/install/6/extra", "unknown field `extra` is ignored (use an `x-` prefix for custom fields)"),
        e("field.type", "/install/6/to", "expected a target string or null, found a number"),
        e("install.op.reserved", "/install/7/op",
          "`op` rules (e.g. archive-patch) are reserved for a later version of the format"),
        w("install.duplicate_rule", "/install/7", "this rule is identical to an earlier rule"),
        e("install.from.invalid", "/install/10/from",
          "`a//b` is not a valid package path: path must not contain empty segments (use a relative path like "
          "`content/`; a trailing `/` means a directory)"),
        e("install.root.launcher_restricted", "/install/10/to",
          "only `loader` and `plugin` packages may install into `launcher:` (the module folder of the selected "
          "launch method)"),
        e("field.type", "/install/11", "expected an object, found a string"),
        e("field.type", "/install/12", "expected an object, found a string"),
        w("install.duplicate_rule", "/install/12", "this rule is identical to an earlier rule")}},
      {"too many patterns", with(kAssetPack, {{"install", sixty_five_patterns()}}),
       {e("array.length", "/install/0/include", "allows at most 64 patterns, found 65")}},
      // Every pattern is compiled, also past the count; a refused one is quoted to 80 characters.
      {"patterns", with(kAssetPack, {{"install", refused_patterns()}}),
       {e("install.glob.invalid", "/install/0/include/0",
          "`" + std::string(80, 'a') + "\u2026` is not a valid glob: unclosed character class `[`"),
        e("field.type", "/install/0/include/1", "expected a string, found a number"),
        e("field.type", "/install/0/exclude", "expected an array, found a string"),
        e("array.length", "/install/1/include", "allows at most 64 patterns, found 65"),
        e("install.glob.invalid", "/install/1/include/64", "`` is not a valid glob: pattern is empty")}},
  });
}

TEST(ValidateSections, OptionsKindRulesLauncherConflictsContentWarnings) {
  run({
      {"options",
       with(kAssetPack,
            {{"options",
              R"([{"id":"quality","type":"toggle","label":"Q","default":true,"install":[]},)"
              R"({"id":"quality","type":"choice","label":"Q2","default":"low","choices":[{"value":"low","label":"Low","install":[]},{"value":"low","label":"L"}]},)"
              R"({"id":"-x","type":"multi","label":"M","default":["a","a","zz"],"choices":[{"value":"a","label":"A","install":[{"from":"a/","to":"mods:/a/"}]}]},)"
              R"({"id":"c","type":"choice","label":"C","default":true,"choices":[{"value":"a","label":"A","image":"..\\i.png","install":[{"from":"a/","to":"mods:/a/"}]}]},)"
              R"({"id":"t","type":"switch","label":"T","whatever":1},)"
              R"({"id":"p","type":"toggle","label":"P","default":"yes"}])"}}),
       {w("option.no_effect", "/options/0/install", "this toggle has no install rules, so it changes nothing"),
        e("duplicate", "/options/1/id", "option id `quality` is used twice"),
        e("duplicate", "/options/1/choices/1/value", "choice value `low` is used twice"),
        w("option.no_effect", "/options/1/choices", "none of the choices has install rules, so this option changes nothing"),
        e("option.id.invalid", "/options/2/id",
          "option id `-x` must be 1\u201364 characters: lowercase letters, digits, `-` and `_`"),
        e("duplicate", "/options/2/default/1", "`a` is listed more than once"),
        e("option.default.invalid", "/options/2/default/2", "default `zz` is not the `value` of any choice"),
        e("install.from.invalid", "/options/3/choices/0/image",
          "`..\\i.png` is not a valid package path: path must use `/` separators, not `\\`"),
        e("field.type", "/options/3/default", "expected a string (the `value` of a choice), found a boolean"),
        e("option.type.invalid", "/options/4/type", "`switch` is not an option type; allowed: toggle, choice, multi"),
        e("field.type", "/options/5/default", "expected a boolean, found a string"),
        e("field.required", "/options/5/install", "`install` is required")}},
      {"bundle", with(kAssetPack, {{"kind", R"("bundle")"}, {"options", R"([{"id":"t","type":"toggle","label":"T","default":true,"install":[{"from":"b/","to":"mods:/b/"}]}])"}}),
       {e("bundle.has_content", "/install", "a `bundle` only lists dependencies and must not have install rules"),
        e("bundle.has_content", "/options", "a `bundle` only lists dependencies and must not have options"),
        w("bundle.no_dependencies", "/dependencies", "a `bundle` without dependencies installs nothing")}},
      {"config without rules", with(kAssetPack, {{"kind", R"("config")"}, {"install", "[]"}}),
       {e("install.empty", "/install",
          "at least one install rule is required, e.g. { \"from\": \"content/\", \"to\": \"mods:/\" }")}},
      {"install of the wrong kind", with(kAssetPack, {{"install", R"("x")"}}),
       {e("field.type", "/install", "expected an array, found a string")}},
      {"launcher with rules", with(kLauncher, {{"install", R"([{"from":"a/","to":"mods:/"}])"}}),
       {e("launcher.has_install", "/install",
          "a `launcher` package only describes how to start the game and must not have install rules; ship files "
          "in a separate `loader` or `plugin` package that depends on your `launcher:` capability")}},
      {"launcher conflicts and the launcher dependency",
       with(kAssetPack, {{"kind", R"("plugin")"},
                         {"install", R"([{"from":"a/","to":"mods:/a/"},{"from":"b/","to":"launcher:/mods/"}])"},
                         {"launcherConflicts", R"(["Data/A.txt","data/a.txt","..\\x"])"}}),
       {w("duplicate", "/launcherConflicts/1", "`data/a.txt` is listed more than once"),
        e("launcher_conflicts.invalid", "/launcherConflicts/2",
          "`..\\x` is not a valid path below `launcher:/`: path must use `/` separators, not `\\`"),
        e("install.root.launcher_dependency", "/install/1/to",
          "`launcher:` is the module folder of the launch method the user selected; add a required dependency on "
          "the capability you need, e.g. { \"id\": \"launcher:tamsine-native-mods\", \"version\": \"*\" }")}},
      {"a required launcher dependency satisfies the rule",
       with(kAssetPack, {{"kind", R"("loader")"}, {"provides", R"(["loader:asi"])"},
                         {"dependencies", R"([{"id":"launcher:tamsine-native-mods","version":"*"}])"},
                         {"launcherConflicts", R"(["x.txt"])"}}),
       {}},
      {"library with launcher conflicts", with(kAssetPack, {{"kind", R"("library")"}, {"launcherConflicts", R"(["x"])"}}),
       {e("launcher_conflicts.invalid", "/launcherConflicts",
          "only `loader` and `plugin` packages (the kinds that may install into `launcher:`) can declare "
          "`launcherConflicts`")}},
      {"content warnings", with(kAssetPack, {{"contentWarnings", R"(["Gore","gore","gore",3])"}}),
       {e("enum.invalid", "/contentWarnings/0",
          "`Gore` is not a valid content warning; allowed: nsfw, gore, flashing-lights"),
        w("duplicate", "/contentWarnings/2", "`gore` is listed more than once"),
        e("field.type", "/contentWarnings/3", "expected a string, found a number")}},
  });
}

std::string launch_with(const std::string& members) {
  return R"({"program":{"fileNames":["MyLauncher.exe"]})" + members + "}";
}

TEST(ValidateSections, LaunchBlock) {
  std::string seventeen = "[";
  for (int i = 0; i < 17; ++i) seventeen += std::string(i ? "," : "") + R"({"label":"L","message":"M","exists":"{gameRoot}/x"})";
  seventeen += "]";
  run({
      {"working folder", with(kLauncher, {{"launch", launch_with(R"(,"workingDir":"{documents}/x")")}}),
       {e("launch.template.invalid", "/launch/workingDir",
          "`{documents}/x` must start with one of: {launcherDir}, {gameRoot}")}},
      {"seventeen checks", with(kLauncher, {{"launch", launch_with(R"(,"checks":)" + seventeen)}}),
       {e("launch.check.invalid", "/launch/checks", "allows at most 16 checks, found 17")}},
      {"checks",
       with(kLauncher,
            {{"launch", launch_with(R"(,"checks":[{"label":"L","message":"M","exists":"C:\\x.exe","absent":5},)"
                                    R"({"label":"  ","message":"M","level":"Error"},7])")}}),
       {e("field.type", "/launch/checks/0/absent", "expected a string, found a number"),
        e("launch.check.invalid", "/launch/checks/0", "a check has either `exists` or `absent`, not both"),
        e("launch.check.path_invalid", "/launch/checks/0/exists",
          "`C:\\x.exe` must start with one of: {gameRoot}, {launcherDir}, {localAppData}, {appData}, {documents}"),
        e("launch.check.invalid", "/launch/checks/1/label", "`label` must not be empty"),
        e("launch.check.invalid", "/launch/checks/1",
          "a check needs `exists` (a path that must be there) or `absent` (a path that must not be there), e.g. { "
          "\"exists\": \"{gameRoot}/MyGame.exe\" }"),
        e("launch.check.invalid", "/launch/checks/1/level", "unknown level `Error` (allowed: error, warning)"),
        e("field.type", "/launch/checks/2", "expected an object, found a number")}},
      {"environment",
       with(kLauncher, {{"launch", launch_with(R"(,"env":{"LD_PRELOAD":"x","WINEPREFIX":"x","QUORVEL_DATA_DIR":"x",)"
                                               R"("MY_VAR":"a","my_var":"b","Path":"{bogus}","1A":"c"})")}}),
       {e("launch.env.invalid", "/launch/env/1A",
          "environment variable `1A` must be 1\u201364 characters: letters, digits and `_`, not starting with a digit"),
        e("launch.env.invalid", "/launch/env/LD_PRELOAD",
          "environment variable `LD_PRELOAD` is a system variable a launch method may not change"),
        e("launch.env.invalid", "/launch/env/Path",
          "environment variable `Path` is a system variable a launch method may not change"),
        e("launch.template.invalid", "/launch/env/Path",
          "`{bogus}` unknown placeholder `{bogus}` (allowed: {gameRoot}, {gameExe}, {launcherDir}, {launcherExe}, "
          "{localAppData}, {appData}, {documents}, {mode})"),
        e("launch.env.invalid", "/launch/env/WINEPREFIX",
          "environment variable `WINEPREFIX` is a system variable a launch method may not change"),
        e("duplicate", "/launch/env/my_var", "environment variable `my_var` is set twice (names are case-insensitive)")}},
      {"program",
       with(kLauncher,
            {{"launch",
              R"({"program":{"fileNames":["CMD.EXE","cmd.exe","run.bat"],"requires":["..\\x.dll"],)"
              R"("defaultLocations":["{documents}/Tools/Run.exe","{gameExe}","{gameRoot}/Tools"],"label":"Use C:\\Tools","colour":1}})"}}),
       {w("field.unknown", "/launch/program/colour", "unknown field `colour` is ignored (use an `x-` prefix for custom fields)"),
        e("launch.program.text_invalid", "/launch/program/label",
          "`label` must not contain a local path like `C:\\\u2026`; paths of the user's computer belong to their "
          "settings"),
        w("duplicate", "/launch/program/fileNames/1", "`cmd.exe` is listed more than once"),
        e("launch.program.invalid", "/launch/program/fileNames/2",
          "`run.bat` must be the file name of a Windows program (`Something.exe`, no folders); scripts such as .bat "
          "/ .cmd are not supported"),
        e("launch.program.invalid", "/launch/program/fileNames/0",
          "`CMD.EXE` is a command interpreter or script host; a launch method names the launcher's own program"),
        e("launch.program.invalid", "/launch/program/fileNames/1",
          "`cmd.exe` is a command interpreter or script host; a launch method names the launcher's own program"),
        e("launch.program.invalid", "/launch/program/requires/0",
          "`..\\x.dll` is not a valid path relative to the program's folder: path must use `/` separators, not `\\`"),
        e("launch.template.invalid", "/launch/program/defaultLocations/1",
          "`{gameExe}` must start with one of: {gameRoot}, {localAppData}, {appData}, {documents}"),
        e("launch.template.invalid", "/launch/program/defaultLocations/2",
          "`{gameRoot}/Tools` must be the full path of the program, e.g. `{gameRoot}/MyLauncher.exe`")}},
      {"bootstrap before schema 3",
       with(kLauncher, {{"launch", launch_with(R"(,"bootstrap":{"executable":"mods/x.exe"})")}}),
       {e("launch.bootstrap.invalid", "/launch/bootstrap",
          "launch.bootstrap requires schemaVersion 3 so older apps reject the definition instead of ignoring its "
          "bootstrap"),
        e("launch.bootstrap.invalid", "/launch/bootstrap/executable",
          "target must have the form `<root>:/<path>`, e.g. `mods:/vehicles/`")}},
      {"bootstrap with schema 3",
       with(kLauncher, {{"schemaVersion", "3"},
                        {"launch", launch_with(R"(,"bootstrap":{"executable":"game:/quorvel/loader-support/Boot.exe","x-note":1})")}}),
       {e("launch.bootstrap.invalid", "/launch/bootstrap/x-note", "unknown bootstrap field")}},
      {"modes", with(kLauncher, {{"launch", launch_with(R"(,"modes":{"modded":{"args":["-m"],"foo":1},"clean":[]})")}}),
       {w("field.unknown", "/launch/modes/modded/foo", "unknown field `foo` is ignored (use an `x-` prefix for custom fields)"),
        e("field.type", "/launch/modes/clean", "expected an object, found an array")}},
      {"option arguments",
       with(kLauncher,
            {{"options",
              R"([{"id":"fast","type":"toggle","label":"F","default":false},)"
              R"({"id":"q","type":"choice","label":"Q","default":"low","choices":[{"value":"low","label":"L"},{"value":"high","label":"H"}]},)"
              R"({"id":"unused","type":"toggle","label":"U","default":false}])"},
             {"launch", launch_with(R"(,"optionArgs":[{"option":"fast"},{"option":"fast","equals":"on","args":["{value}"]},)"
                                    R"({"option":"q","equals":"Low","args":["--q={value}"]},{"option":"nope","args":["x"]},)"
                                    R"({"option":"q","equals":3,"args":["y"]},{"option":"q","args":"z"}])")}}),
       {w("option.no_effect", "/launch/optionArgs/0", "this entry has neither `args` nor `env`, so it changes nothing"),
        e("launch.option.invalid", "/launch/optionArgs/1/equals", "`equals` must be `true` or `false` for a toggle"),
        e("launch.template.invalid", "/launch/optionArgs/1/args/0", "`{value}` `{value}` can't be used here"),
        e("launch.option.invalid", "/launch/optionArgs/2/equals", "`Low` is not the `value` of any choice of this option"),
        e("launch.option.invalid", "/launch/optionArgs/3/option", "`nope` is not the id of an option in `options`"),
        e("field.type", "/launch/optionArgs/4/equals", "expected a boolean or a choice value, found a number"),
        e("field.type", "/launch/optionArgs/5/args", "expected an array, found a string"),
        w("option.no_effect", "/options/2", "no `launch.optionArgs` entry uses this option, so it changes nothing")}},
      {"launch in another kind", with(kAssetPack, {{"launch", "5"}}),
       {e("launch.not_allowed", "/launch", "only `kind: launcher` packages may have a `launch` block"),
        e("field.type", "/launch", "expected an object, found a number")}},
      {"launcher without launch", with(kLauncher, {{"launch", "null"}}),
       {e("launcher.launch_missing", "/launch",
          "a `launcher` package needs a `launch` block that says how to start the game, e.g. { \"program\": { "
          "\"fileNames\": [\"MyLauncher.exe\"] }, \"args\": [\"{gameExe}\"] }")}},
      {"empty launch", with(kLauncher, {{"launch", "{}"}}), {e("field.required", "/launch/program", "`program` is required")}},
  });
}

TEST(ValidateSections, NativeEntryPoints) {
  run({
      {"native faults",
       with(kNativePlugin,
            {{"schemaVersion", "1"},
             {"dependencies", R"([{"id":"launcher:qv6-native-v1","version":"^1"}])"},
             {"native", R"({"abi":2,"x-note":1,"entrypoints":[)"
                        R"({"id":"main","export":"x","path":"game:/quorvel/plugins/acme/road-pack/a.dll"},)"
                        R"({"id":"main","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/A.dll","extra":1},)"
                        R"({"id":"b","export":"tamsine_mod_query","path":"game:/quorvel/plugins/Acme/road-pack/m.dll"},)"
                        R"({"id":"c","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/"},)"
                        R"({"id":"d","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/.dll"}]})"}}),
       {e("native.invalid", "/native",
          "native entrypoints require schemaVersion 2 or 3; schema-1 readers must reject these packages"),
        e("native.invalid", "/native/x-note", "unknown native metadata field"),
        e("native.invalid", "/native/abi", "only QV6 native ABI major 1 is supported"),
        e("native.invalid", "/dependencies",
          "native ABI-1 plugins require launcher:qv6-native-v1 with version * (capability majors are not launcher "
          "package versions)"),
        e("native.invalid", "/native/entrypoints/0/export",
          "query export must be qv6_mod_query or transitional tamsine_mod_query"),
        e("native.invalid", "/native/entrypoints/1/extra", "unknown entrypoint field"),
        e("native.invalid", "/native/entrypoints/1/id",
          "entrypoint id must be unique, 1-64 lowercase letters/digits/dashes/underscores"),
        e("native.invalid", "/native/entrypoints/1/path", "the same DLL cannot be registered twice"),
        e("native.invalid", "/native/entrypoints/2/path",
          "entrypoint must name a game:/ DLL under quorvel/plugins/<this package id>/"),
        e("native.invalid", "/native/entrypoints/3/path",
          "entrypoint must name a game:/ DLL under quorvel/plugins/<this package id>/"),
        e("native.invalid", "/native/entrypoints/4/path",
          "entrypoint must name a game:/ DLL under quorvel/plugins/<this package id>/")}},
      {"native of the wrong kind and shape", with(kNativePlugin, {{"kind", R"("library")"}, {"native", "[]"}}),
       {e("install.root.game_restricted", "/install/0/to",
          "only `loader` and `plugin` packages may install into `game:`; use `mods:`, `scripts:`, `plugins:` or "
          "`documents:`"),
        e("native.invalid", "/native", "only kind: plugin packages may declare native entrypoints"),
        e("native.invalid", "/native", "native must be an object")}},
      {"nine entry points, the ninth not examined",
       with(kNativePlugin, {{"native", R"({"abi":1,"entrypoints":[)"
                                       R"({"id":"a1","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/1.dll"},)"
                                       R"({"id":"a2","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/2.dll"},)"
                                       R"({"id":"a3","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/3.dll"},)"
                                       R"({"id":"a4","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/4.dll"},)"
                                       R"({"id":"a5","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/5.dll"},)"
                                       R"({"id":"a6","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/6.dll"},)"
                                       R"({"id":"a7","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/7.dll"},)"
                                       R"({"id":"a8","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/8.dll"},)"
                                       R"(9]})"}}),
       {e("native.invalid", "/native/entrypoints", "declare 1-8 native entrypoints")}},
      {"a fractional abi, an optional capability and a path in another root",
       with(kNativePlugin,
            {{"dependencies", R"([{"id":"launcher:qv6-native-v1","version":"*","optional":true}])"},
             {"native", R"({"abi":1.0,"entrypoints":[)"
                        R"({"id":"main","export":"qv6_mod_query","path":"mods:/quorvel/plugins/acme/road-pack/m.dll"}]})"}}),
       {e("native.invalid", "/native/abi", "only QV6 native ABI major 1 is supported"),
        e("native.invalid", "/dependencies",
          "native ABI-1 plugins require launcher:qv6-native-v1 with version * (capability majors are not launcher "
          "package versions)"),
        e("native.invalid", "/native/entrypoints/0/path",
          "entrypoint must name a game:/ DLL under quorvel/plugins/<this package id>/")}},
      {"the capability written out as not optional",
       with(kNativePlugin, {{"dependencies", R"([{"id":"launcher:qv6-native-v1","version":"*","optional":false}])"}}),
       {}},
      {"an invalid own id: no folder, every path refused",
       with(kNativePlugin,
            {{"id", R"("Acme road")"},
             {"native", R"({"abi":1,"entrypoints":[)"
                        R"({"id":"a","export":"qv6_mod_query","path":"game:/quorvel/plugins/acme/road-pack/a.dll"},)"
                        R"({"id":"b","export":"qv6_mod_query","path":"game:/quorvel/plugins/Acme road/b.dll"}]})"}}),
       {e("id.invalid", "/id",
          "`Acme road` is not a valid id: expected `owner/slug` with lowercase letters, digits and dashes"),
        e("native.invalid", "/native/entrypoints/0/path",
          "entrypoint must name a game:/ DLL under quorvel/plugins/<this package id>/"),
        e("native.invalid", "/native/entrypoints/1/path",
          "entrypoint must name a game:/ DLL under quorvel/plugins/<this package id>/")}},
  });
}

TEST(ValidateSections, QuotedValuesKeepBidiAndControlCharactersAsWritten) {
  auto issues = validate_value(with(kAssetPack, {{"tags", "[\"a\\u202eb\"]"}, {"contentWarnings", "[\"x\\u2066\\ny\"]"}}));
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].message, "tag `a\u202eb` must be 1\u201332 characters of lowercase letters, digits and dashes");
  EXPECT_EQ(issues[1].message, "`x\u2066\ny` is not a valid content warning; allowed: nsfw, gore, flashing-lights");
}

TEST(ValidateSections, RepeatedRulesAmongManyDistinctOnes) {
  // Many distinct values with repeats spread over them: each repeat is found once, at its own
  // place, and members compare by key and value whatever their order.
  json::Array rules;
  for (int i = 0; i < 2000; ++i) rules.emplace_back(i);
  rules.emplace_back(json::Object{{"to", "mods:/"}, {"from", "a/"}});
  rules.emplace_back(*json::parse(R"({"from":"a/","to":"mods:/"})"));
  rules.emplace_back(7);
  rules.emplace_back(7.0);
  rules.emplace_back(0.0);
  rules.emplace_back(-0.0);
  ValidationState state;
  json::JsonValue manifest = with(kAssetPack, {});
  manifest.as_object()->insert_or_assign("install", json::JsonValue(std::move(rules)));
  validate_manifest_value(state, manifest);
  IssueList repeats;
  for (const auto& i : state.issues) {
    if (i.code == "install.duplicate_rule") repeats.push_back(i);
  }
  EXPECT_EQ(repeats, (IssueList{w("install.duplicate_rule", "/install/2001", "this rule is identical to an earlier rule"),
                                w("install.duplicate_rule", "/install/2002", "this rule is identical to an earlier rule"),
                                w("install.duplicate_rule", "/install/2005", "this rule is identical to an earlier rule")}));
}

}  // namespace
}  // namespace qv::manifest
