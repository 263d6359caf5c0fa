#include "fixture_text.hpp"

#include "qv/gsd/document_reader.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qv::gsd;
using namespace qv::gsd::doc;

std::string err(std::string_view text) {
  auto r = read_gsd_document(text);
  if (r) return "<read>";
  return r.error().message;
}

// A document with only the required keys and one extra member.
std::string with(std::string_view members) {
  return std::string(R"({"schemaVersion":1,"game":"gta6","revision":3)") + (members.empty() ? "" : ",") +
         std::string(members) + "}";
}

TEST(DocumentReader, FullFixtureReadsEverySection) {
  auto g = read_gsd_document(qv::gsd::testing::fixture_text("definition_full.json"));
  ASSERT_TRUE(g) << g.error().to_string();
  EXPECT_EQ(g->schema_version, 1u);
  EXPECT_EQ(g->game, "gta6");
  EXPECT_EQ(g->display_name, "Grand Theft Auto VI");
  EXPECT_EQ(g->channel, GsdChannel::Stable);
  EXPECT_EQ(g->revision, 3u);
  EXPECT_EQ(g->min_app_version, "0.1.0");
  EXPECT_EQ(g->extra.at("publishedAt"), qv::json::JsonValue("2026-12-03T00:00:00Z"));
  EXPECT_EQ(g->extra.at("provisional"), qv::json::JsonValue(true));

  ASSERT_TRUE(g->stores.steam);
  EXPECT_FALSE(g->stores.steam->app_id);
  EXPECT_EQ(g->stores.steam->install_dir_names, std::vector<std::string>{"Grand Theft Auto VI"});
  EXPECT_EQ(g->stores.steam->launch_with_args, "steam://run/{appId}//{args}/");
  EXPECT_TRUE(g->stores.steam->extra.contains("detect"));
  ASSERT_TRUE(g->stores.epic);
  EXPECT_FALSE(g->stores.epic->app_name);
  ASSERT_TRUE(g->stores.rockstar);
  EXPECT_EQ(g->stores.rockstar->registry_key, "HKLM\\SOFTWARE\\WOW6432Node\\Rockstar Games\\Grand Theft Auto VI");
  EXPECT_EQ(g->stores.rockstar->default_paths.size(), 1u);
  EXPECT_TRUE(g->stores.rockstar->launcher_args.empty());
  EXPECT_TRUE(g->stores.extra.contains("gog"));

  ASSERT_EQ(g->builds.size(), 3u);
  EXPECT_EQ(g->builds[0].status, BuildStatus::Deprecated);
  EXPECT_EQ(g->builds[1].status, BuildStatus::Supported);
  EXPECT_EQ(g->builds[1].direct_launch, true);
  EXPECT_FALSE(g->builds[0].direct_launch);
  EXPECT_EQ(g->builds[1].roots.at("scripts").path, "{gameRoot}/bin/scripts");
  EXPECT_EQ(g->builds[1].extra.at("hotfix"), qv::json::JsonValue(2));
  EXPECT_EQ(g->builds[2].loaders, (std::map<std::string, std::string>{{"asi", "*"}, {"script-hook", "*"}}));

  EXPECT_EQ(g->launch_modes.at("clean").args, std::vector<std::string>{"-nomods"});
  EXPECT_TRUE(g->launch_modes.at("clean").extra.contains("hint"));
  ASSERT_EQ(g->loaders.size(), 2u);
  EXPECT_EQ(g->loaders[0].footprint, std::vector<std::string>{"ScriptHookVI.dll"});
  EXPECT_TRUE(g->loaders[0].extra.contains("since"));
  EXPECT_FALSE(g->loaders[1].name);

  ASSERT_EQ(g->roots.size(), 5u);
  EXPECT_EQ(g->roots.at("game").writable, RootWritable::LoaderOnly);
  EXPECT_EQ(g->roots.at("plugins").pattern, "*.asi");
  EXPECT_EQ(g->roots.at("scripts").strategy, RootStrategy::LoaderManaged);
  EXPECT_EQ(g->roots.at("documents").extra.at("comment"), qv::json::JsonValue("saves"));
  EXPECT_EQ(g->heuristics.legacy_wizard.at("mods"), (std::vector<std::string>{"*.rpf", "dlcpacks/**"}));
  EXPECT_TRUE(g->heuristics.extra.contains("minScore"));
  ASSERT_TRUE(g->revocations);
  EXPECT_EQ(g->revocations->url, "http://127.0.0.1:8787/v1/revocations");
}

TEST(DocumentReader, DefaultsOfAMinimalDocument) {
  auto g = read_gsd_document(with(""));
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->display_name);
  EXPECT_FALSE(g->channel);
  EXPECT_FALSE(g->min_app_version);
  EXPECT_EQ(g->stores, Stores{});
  EXPECT_TRUE(g->builds.empty() && g->loaders.empty() && g->roots.empty() && g->launch_modes.empty());
  EXPECT_TRUE(g->heuristics.legacy_wizard.empty());
  EXPECT_FALSE(g->revocations);
  // schemaVersion 2 reads (the service refuses it later).
  EXPECT_EQ(read_gsd_document(R"({"schemaVersion":2,"game":"g","revision":1})")->schema_version, 2u);
}

TEST(DocumentReader, LenientAndStrictValues) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"schemaVersion":-1,"game":"g","revision":1})", "invalid value"},
      {R"({"schemaVersion":1.0,"game":"g","revision":1})", "invalid type"},
      {R"({"schemaVersion":4294967296,"game":"g","revision":1})", "invalid"},
      {R"({"schemaVersion":1,"game":"g","game":"g","revision":1})", "duplicate field `game`"},
      {with(R"("displayName":null,"displayName":"x")"), "duplicate field `displayName`"},
      {R"({"schemaVersion":1,"revision":1})", "missing field `game`"},
      {R"({"schemaVersion":1})", "missing field `game`"},
      {R"([1,"g",1])", "invalid type: sequence, expected struct Gsd"},
      {R"("g")", "expected struct Gsd"},
      {with(R"("builds":[{"version":"1"}])"), "missing field `status`"},
      {with(R"("builds":[{"version":"1","status":"retired"}])"), ""},
      {with(R"("builds":[{"version":"1","status":null}])"), "expected value"},
      {with(R"("builds":[{"version":"1","status":{"deprecated":null}}])"), ""},
      {with(R"("builds":[{"version":"1","status":"supported","source":"community"}])"),
       "unknown variant `community`, expected `official` or `unofficial`"},
      {with(R"("builds":[{"version":"1","status":"supported","directLaunch":"yes"}])"), "invalid type"},
      {with(R"("builds":{})"), "expected a sequence"},
      {with(R"("builds":["1.0"])"), "expected struct BuildEntry"},
      {with(R"("loaders":[{"name":"x"}])"), "missing field `id`"},
      {with(R"("channel":"Internal")"), "unknown variant `Internal`, expected one of `stable`, `beta`, `internal`"},
      {with(R"("channel":"")"), "unknown variant ``"},
      {with(R"("revocations":[])"), "invalid length 0, expected struct RevocationsRef with 1 element"},
      {with(R"("revocations":["x","y"])"), "trailing characters"},
      {with(R"("heuristics":{"legacyWizard":{"mods":"*.rpf"}})"), "expected a sequence"},
      {with(R"("heuristics":null)"), "expected struct Heuristics"},
      {with(R"("stores":null)"), "expected struct Stores"},
      {with(R"("launchModes":null)"), "expected a map"},
      {with(R"("executables":null)"), "expected a sequence"},
      {with(R"("executables":["a",1])"), "invalid type"},
      {with(R"("stores":{"steam":[]})"), "expected struct SteamStore"},
      {with(R"("stores":{"steam":{"installDirNames":null}})"), "expected a sequence"},
      {with(R"("stores":{"steam":{"appId":730}})"), "invalid type"},
      {with(R"("stores":{"steam":{"appId":null,"appId":"1"}})"), "duplicate field `appId`"},
      {with(R"("roots":null)"), "expected a map"},
      {with(R"("roots":{"mods":{"strategy":"file-overlay"}})"), "missing field `path`"},
      {with(R"("roots":{"mods":["{gameRoot}/mods"]})"), "expected struct RootDef"},
      {with(R"("roots":{"mods":{"path":"x","strategy":7}})"), "expected value"},
      {with(R"("x":1} )"), "trailing characters"},
  };
  for (const auto& c : cases) {
    const std::string e = err(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(e, "<read>") << c.text;
    } else {
      EXPECT_NE(e.find(c.error), std::string::npos) << c.text << "\n  gave: " << e;
    }
  }
  auto r = read_gsd_document(R"({"schemaVersion":1,"game":"g","game":"g","revision":1})");
  EXPECT_NE(r.error().to_string().find(" at line 1 column "), std::string::npos);
}

TEST(DocumentReader, StoresRootsAndMapsKeepWhatTheyShould) {
  auto g = read_gsd_document(with(R"(
    "stores": {"steam": null, "epic": {"AppName": "x"}},
    "builds": [{"version":"1","status":"retired"},{"version":"1","status":"supported"}],
    "loaders": [{"id":"a"},{"id":"a"}],
    "launchModes": {"modded": {"args": ["-a"]}, "modded": {}},
    "roots": {"scripts": {"path": "a", "strategy": "other", "writable": "sometimes"},
              "scripts": {"path": "b", "strategy": {"loader-managed": null}, "writable": null}},
    "revocations": ["x"])"));
  ASSERT_TRUE(g) << g.error().to_string();
  EXPECT_FALSE(g->stores.steam);
  ASSERT_TRUE(g->stores.epic);
  EXPECT_FALSE(g->stores.epic->app_name);
  EXPECT_TRUE(g->stores.epic->extra.contains("AppName"));
  EXPECT_EQ(g->builds.size(), 2u);
  EXPECT_EQ(g->builds[0].status, BuildStatus::Unknown);
  EXPECT_EQ(g->builds[0].source, BuildSource::Official);
  EXPECT_EQ(g->loaders.size(), 2u);
  EXPECT_TRUE(g->launch_modes.at("modded").args.empty());
  EXPECT_EQ(g->roots.at("scripts").path, "b");
  EXPECT_EQ(g->roots.at("scripts").strategy, RootStrategy::LoaderManaged);
  EXPECT_FALSE(g->roots.at("scripts").writable);
  EXPECT_EQ(g->revocations->url, "x");

  auto other = read_gsd_document(with(R"("roots": {"mods": {"path": "a", "strategy": "other", "writable": "sometimes"}})"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->roots.at("mods").strategy, RootStrategy::Unrecognised);
  EXPECT_EQ(other->roots.at("mods").writable, RootWritable::Unrecognised);
}

std::string nested(int depth) {
  // The document object is level 1; the value of "x" adds levels 2..depth.
  std::string open, close;
  for (int i = 1; i < depth; ++i) {
    open += "[";
    close += "]";
  }
  return with("\"x\":" + open + close);
}

TEST(DocumentReader, NestingLimitCountsExtraValues) {
  EXPECT_EQ(err(nested(127)), "<read>");
  EXPECT_EQ(err(nested(128)), "recursion limit exceeded");
}

}  // namespace
