// The demo's built-in data set, its readers, the generated catalogue and the studio seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>

#include "qv/demo/demo_catalog.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_studio_seed.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/demo/fixture_dataset.hpp"

namespace qv::demo {
namespace {

FixtureDataset builtin() {
  auto dataset = load_demo_dataset();
  EXPECT_TRUE(dataset.has_value()) << dataset.error();
  return std::move(*dataset);
}

TEST(DemoDataset, BuiltInTextHoldsTheDemoWorld) {
  const FixtureDataset d = builtin();
  EXPECT_EQ(d.game_build, "1.0.120.0");
  EXPECT_EQ(d.creators.size(), 8u);
  ASSERT_EQ(d.mods.size(), 26u);
  EXPECT_EQ(std::ranges::count_if(d.mods, &FixtureMod::installed), 9);
  for (const auto& mod : d.mods) {
    if (!mod.installed) continue;
    EXPECT_TRUE(mod.enabled && mod.installed_at && mod.load_order) << mod.ref;
    EXPECT_GE(*mod.load_order, 1u);
    EXPECT_LE(*mod.load_order, 40u);
  }
  EXPECT_EQ(std::ranges::count_if(d.mods, [](const FixtureMod& m) { return m.latest_version.has_value(); }), 1);
  EXPECT_TRUE(std::ranges::all_of(d.mods, [](const FixtureMod& m) { return m.has_code.value_or(true); }));
  std::set<ModKind> kinds;
  std::set<CompatStatus> compat;
  for (const auto& mod : d.mods) {
    kinds.insert(mod.kind);
    compat.insert(mod.compat);
  }
  EXPECT_EQ(kinds.size(), 6u);
  EXPECT_EQ(compat, (std::set{CompatStatus::Compatible, CompatStatus::NeedsUpdate, CompatStatus::Unknown}));
  EXPECT_EQ(std::ranges::max(d.mods, {}, &FixtureMod::size_bytes).size_bytes, 3'221'225'472u);

  EXPECT_EQ(d.dependencies.size(), 5u);
  std::size_t deps = 0;
  for (const auto& [ref, list] : d.dependencies) {
    deps += list.size();
    for (const auto& dep : list) EXPECT_NE(dep.relation, DependencyRelation::Incompatible);
  }
  EXPECT_EQ(deps, 8u);
  ASSERT_EQ(d.changelog.size(), 1u);
  const auto& log = d.changelog.at("qorvstudio/enhanced-vice-city-lighting");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].version, "2.3.0");
  EXPECT_EQ(log[0].date, "2025-03-06");
  EXPECT_EQ(log[1].version, "2.2.0");
  EXPECT_EQ(log[2].version, "2.1.0");
  EXPECT_EQ(d.app_release.version, "1.4.0");
  EXPECT_EQ(d.app_release.highlights.size(), 4u);
  // Row 21 writes its rating as an integer.
  EXPECT_EQ(d.mods[20].rating, 4.0);
  EXPECT_EQ(d.mods[5].latest_version, "1.2.0");
  EXPECT_EQ(d.creators[2].verified, false);

  std::vector<std::string> creator_mods;
  for (const auto& mod : d.mods) {
    if (mod.ref.starts_with("qorvstudio/")) creator_mods.push_back(mod.ref);
  }
  EXPECT_EQ(creator_mods, (std::vector<std::string>{"qorvstudio/enhanced-vice-city-lighting",
                                                    "qorvstudio/ocean-drive-reshade",
                                                    "qorvstudio/cinematic-camera-tool"}));
  // Every load reads the same bytes anew.
  EXPECT_EQ(builtin(), d);
  // 21,828 bytes of UTF-8 that end in a line feed.
  EXPECT_EQ(demo_dataset_text().size(), 21'828u);
  EXPECT_EQ(demo_dataset_text().back(), '\n');
}

constexpr std::string_view kMinimalMod =
    R"({"ref":"a/b","name":"N","summary":"S","description":"D","kind":"bundle","categories":[],"tags":["t"],)"
    R"("version":"1.0.0","sizeBytes":3221225472,"art":"x","downloads":1,"rating":4,"ratings":2,"installed":false,)"
    R"("compat":"unknown","updatedAt":"2025-01-01T00:00:00Z","featured":true})";

std::string with(std::string_view base, std::string_view from, std::string_view to) {
  std::string text(base);
  text.replace(text.find(from), from.size(), to);
  return text;
}

// One mod read the way the data set's reader reads every element of its "mods".
json::Result<FixtureMod> read_fixture_mod(std::string_view mod) {
  const std::string text = R"({"gameBuild":"1.0.120.0","creators":[],"mods":[)" + std::string(mod) +
                           R"(],"dependencies":{},"changelog":{},"appRelease":{"version":"1.0.0","highlights":[]}})";
  auto dataset = read_demo_dataset(text);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  if (dataset->mods.size() != 1) return std::unexpected(json::Error{"not one mod"});
  return std::move(dataset->mods.front());
}

TEST(DemoDataset, FixtureReaderKeepsItsRules) {
  auto minimal = read_fixture_mod(kMinimalMod);
  ASSERT_TRUE(minimal) << minimal.error().to_string();
  EXPECT_EQ(minimal->kind, ModKind::Bundle);
  EXPECT_EQ(minimal->rating, 4.0);
  EXPECT_EQ(minimal->size_bytes, 3'221'225'472u);
  EXPECT_FALSE(minimal->enabled || minimal->installed_at || minimal->load_order || minimal->latest_version ||
               minimal->has_code);

  auto nulls = read_fixture_mod(with(kMinimalMod, R"("installed":false,)",
                                     R"("installed":false,"enabled":null,"loadOrder":0,"hasCode":null,)"));
  ASSERT_TRUE(nulls) << nulls.error().to_string();
  EXPECT_EQ(nulls->load_order, 0u);
  EXPECT_FALSE(nulls->enabled);

  struct Case {
    std::string text;
    std::string message_start;
  };
  const std::vector<Case> failures{
      {with(kMinimalMod, R"("ref":"a/b",)", ""), "missing field `ref`"},
      {with(kMinimalMod, R"("ref":"a/b",)", R"("Ref":"a/b",)"), "missing field `ref`"},
      {with(with(kMinimalMod, R"("name":"N",)", ""), R"("updatedAt":"2025-01-01T00:00:00Z",)", ""),
       "missing field `name`"},
      {with(kMinimalMod, R"("installed":false)", R"("installed":null)"), "invalid type: null"},
      {with(kMinimalMod, R"("ref":"a/b")", R"("ref":null)"), "invalid type: null"},
      {with(kMinimalMod, R"("installed":false,)", R"("installed":false,"enabled":null,"enabled":true,)"),
       "duplicate field `enabled`"},
      {with(kMinimalMod, R"("ratings":2)", R"("ratings":4.5)"), "invalid type"},
      {with(kMinimalMod, R"("sizeBytes":3221225472)", R"("sizeBytes":-1)"), "invalid value"},
      {with(kMinimalMod, R"("installed":false,)", R"("installed":false,"loadOrder":4294967296,)"), "invalid value"},
      {with(kMinimalMod, R"("kind":"bundle")", R"("kind":"Bundle")"), "unknown variant `Bundle`"},
      {"[1,2]", "invalid type"},
      {R"("a/b")", R"(invalid type: string "a/b", expected struct FixtureMod)"},
      // The array form ends early: the first required value missing is named by its position.
      {R"(["a/b","N","S","D","bundle",[],[],"1.0.0",1,"x",1,4.5,2,true])",
       "invalid length 15, expected struct FixtureMod with 21 elements"},
      {R"(["a/b","N","S","D","bundle",[],[],"1.0.0",1,"x",1,4.5,2,true,null,"unknown"])",
       "invalid length 17, expected struct FixtureMod with 21 elements"},
      {R"(["a/b","N","S","D","bundle",[],[],"1.0.0",1,"x",1,4.5,2,true,null,"unknown",null])",
       "invalid length 17, expected struct FixtureMod with 21 elements"},
      {R"(["a/b","N","S","D","bundle",[],[],"1.0.0",1,"x",1,4.5,2,true,null,"unknown",null,"2025-01-01T00:00:00Z",)"
       R"(null,null,null,1])",
       "trailing characters"},
      // An enumerated value that is neither a text nor an object naming one is the wrong type.
      {with(kMinimalMod, R"("compat":"unknown")", R"("compat":3)"),
       "invalid type: integer `3`, expected variant identifier"},
      {with(kMinimalMod, R"("kind":"bundle")", R"("kind":["bundle"])"),
       "invalid type: sequence, expected variant identifier"},
      {with(kMinimalMod, R"("kind":"bundle")", R"("kind":{"Bundle":null})"), "unknown variant `Bundle`"},
  };
  for (const auto& c : failures) {
    auto read = read_fixture_mod(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().message.starts_with(c.message_start)) << read.error().message << " / " << c.text;
  }

  // The values in declaration order read as the object does; the optional ones left out are none.
  for (const std::string& array :
       {std::string(R"(["a/b","N","S","D","bundle",["c"],[],"1.0.0",3221225472,"x",1,4,2,true,true,"unknown",null,)"
                    R"("2025-01-01T00:00:00Z"])"),
        std::string(R"(["a/b","N","S","D","bundle",["c"],[],"1.0.0",3221225472,"x",1,4,2,true,true,"unknown",null,)"
                    R"("2025-01-01T00:00:00Z",null,null,null])")}) {
    auto read = read_fixture_mod(array);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->ref, "a/b");
    EXPECT_EQ(read->kind, ModKind::Bundle);
    EXPECT_EQ(read->categories, std::vector<std::string>{"c"});
    EXPECT_EQ(read->size_bytes, 3'221'225'472u);
    EXPECT_EQ(read->rating, 4.0);
    EXPECT_EQ(read->enabled, true);
    EXPECT_EQ(read->updated_at, "2025-01-01T00:00:00Z");
    EXPECT_FALSE(read->installed_at || read->load_order || read->latest_version || read->has_code);
  }

  // A kind or a compatibility may name its value as the one member of an object, with null.
  auto object_names = read_fixture_mod(with(with(kMinimalMod, R"("kind":"bundle")", R"("kind":{"launcher":null})"),
                                            R"("compat":"unknown")", R"("compat":{"needs_update":null})"));
  ASSERT_TRUE(object_names) << object_names.error().to_string();
  EXPECT_EQ(object_names->kind, ModKind::Launcher);
  EXPECT_EQ(object_names->compat, CompatStatus::NeedsUpdate);
}

// A creator's "verified" has a default: absent it reads as not verified, but null is refused like
// any other value of the wrong type; its "bio" is skipped.
TEST(DemoDataset, CreatorsDefaultTheirVerifiedMarkButRefuseANullOne) {
  struct Case {
    std::string_view creator;
    std::optional<bool> verified;  // none: the data set does not read
    std::string_view message_start;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"handle":"q","displayName":"Q"})", false, ""},
           {R"({"handle":"q","displayName":"Q","bio":{"any":[1,null]},"verified":true})", true, ""},
           {R"({"handle":"q","displayName":"Q","verified":null})", std::nullopt, "invalid type: null"},
           {R"({"handle":"q","displayName":"Q","verified":true,"verified":false})", std::nullopt,
            "duplicate field `verified`"},
           {R"({"handle":"q","verified":true})", std::nullopt, "missing field `displayName`"}}) {
    auto read = read_demo_dataset(R"({"gameBuild":"1.0.120.0","creators":[)" + std::string(c.creator) +
                                  R"(],"mods":[],"dependencies":{},"changelog":{},"appRelease":{"version":"1.0.0","highlights":[]}})");
    if (c.verified) {
      ASSERT_TRUE(read) << c.creator << ": " << read.error().to_string();
      ASSERT_EQ(read->creators.size(), 1u);
      EXPECT_EQ(read->creators[0].verified, *c.verified) << c.creator;
    } else {
      ASSERT_FALSE(read) << c.creator;
      EXPECT_TRUE(read.error().message.starts_with(c.message_start)) << c.creator << ": " << read.error().message;
    }
  }
}

TEST(DemoDataset, DependencyRelationsAndBrokenDataSets) {
  const std::string base(demo_dataset_text());
  auto incompatible = read_demo_dataset(with(base, R"("relation": "optional")", R"("relation": "incompatible")"));
  ASSERT_TRUE(incompatible) << incompatible.error().to_string();
  EXPECT_EQ(incompatible->dependencies.at("qorvstudio/enhanced-vice-city-lighting")[1].relation,
            DependencyRelation::Incompatible);
  auto object_form = read_demo_dataset(with(base, R"("relation": "optional")", R"("relation": {"optional": null})"));
  ASSERT_TRUE(object_form) << object_form.error().to_string();
  EXPECT_EQ(object_form->dependencies.at("qorvstudio/enhanced-vice-city-lighting")[1].relation,
            DependencyRelation::Optional);
  // Another name is refused with the three the relation has; a value that is neither a string nor
  // an object is refused as the wrong type, expecting "variant identifier".
  struct Refused {
    std::string_view relation;
    std::string_view message_start;
  };
  for (const Refused& c : std::initializer_list<Refused>{
           {R"("Required")", "unknown variant `Required`, expected one of `required`, `optional`, `incompatible`"},
           {R"("maybe")", "unknown variant `maybe`, expected one of `required`, `optional`, `incompatible`"},
           {"1", "invalid type: integer `1`, expected variant identifier"},
           {"null", "invalid type: null, expected variant identifier"},
           {"true", "invalid type: boolean `true`, expected variant identifier"},
           {R"(["required"])", "invalid type: sequence, expected variant identifier"},
           {R"({"maybe": null})", "unknown variant `maybe`, expected one of `required`, `optional`, `incompatible`"},
           {R"({"optional": 1})", "invalid type: integer `1`, expected unit"},
           {"{}", "expected value"}}) {
    auto read = read_demo_dataset(with(base, R"("relation": "optional")", "\"relation\": " + std::string(c.relation)));
    ASSERT_FALSE(read) << c.relation;
    EXPECT_TRUE(read.error().message.starts_with(c.message_start)) << c.relation << ": " << read.error().to_string();
    EXPECT_TRUE(read.error().has_position()) << c.relation;
  }

  for (const std::string& broken :
       {with(base, R"("relation": "optional")", R"("relation": "maybe")"),
        with(base, R"("gameBuild": "1.0.120.0",)", R"("gameBuild": "1.0.120.0", "gameBuild": "x",)"),
        with(base, R"("kind": "config")", R"("kind": "shader")"), base + "x"}) {
    EXPECT_FALSE(read_demo_dataset(broken));
  }
  // Creators, dependencies, changelog entries and the release are objects too.
  for (std::string_view record : {R"("creators":[["q","Q",true]],"dependencies":{},"changelog":{},"appRelease":{"version":"1.0.0","highlights":[]})",
                                  R"("creators":[],"dependencies":{"a/b":[["c/d","*","required"]]},"changelog":{},"appRelease":{"version":"1.0.0","highlights":[]})",
                                  R"("creators":[],"dependencies":{},"changelog":{"a/b":[["1.0.0","2025-01-01","n"]]},"appRelease":{"version":"1.0.0","highlights":[]})",
                                  R"("creators":[],"dependencies":{},"changelog":{},"appRelease":["1.0.0",[]])"}) {
    auto read = read_demo_dataset(R"({"gameBuild":"1.0.120.0","mods":[],)" + std::string(record) + "}");
    ASSERT_FALSE(read) << record;
    EXPECT_TRUE(read.error().message.starts_with("invalid type: sequence")) << read.error().message;
  }
  const auto no_release = base.substr(0, base.find(R"(,
  "appRelease")")) + "}";
  auto missing = read_demo_dataset(no_release);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `appRelease`");
  auto fatal = load_demo_dataset_text(no_release);
  ASSERT_FALSE(fatal);
  EXPECT_TRUE(fatal.error().starts_with(
      "shared/fixtures/demo-mods.json matches the demo schema: missing field `appRelease` at line"))
      << fatal.error();
}

TEST(DemoIds, HashesAndVersionIds) {
  EXPECT_EQ(hash12(""), "9ce484222325");
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  const std::string id = demo_version_id("a", "b@c");
  EXPECT_EQ(id, demo_version_id("a@b", "c"));
  EXPECT_EQ(id.size(), 20u);
  EXPECT_TRUE(id.starts_with("ver_"));
  EXPECT_EQ(demo_version_id("qorvstudio/x", "1.0.0"), demo_version_id("qorvstudio/x", "1.0.0"));
}

TEST(DemoTexts, VersionMatchesTitlesTimesAndBodies) {
  struct Case {
    std::string_view version, range;
    bool matches;
  };
  for (const auto& c : std::vector<Case>{{"1.3.2", "^1.3.0", true},
                                         {"2.0.0", "^1.3.0", false},
                                         {"1.2.9", "^1.3.0", false},
                                         {"2.2.1", ">=2.0.0", true},
                                         {"1.0.2", ">=1.0.0", true},
                                         {"1.4.0-beta.1", "^1.3.0", false},
                                         {"1.3.0-beta.2", ">=1.3.0-beta.1", true},
                                         {"1.3", "^1.0.0", false},
                                         {"1.3.2", "latest", false},
                                         {"not-a-version", "*", true},
                                         {"not-a-version", "  *  ", true}}) {
    EXPECT_EQ(demo_version_matches(c.version, c.range), c.matches) << c.version << " " << c.range;
  }
  EXPECT_EQ(title_from_slug("police-lights"), "Police Lights");
  EXPECT_EQ(demo_time_text(13, 10), "2025-01-11T09:13:00Z");
  EXPECT_EQ(demo_time_text(0, 0), "2025-01-01T08:00:00Z");
  EXPECT_EQ(demo_time_text(71, 0), "2025-01-01T19:11:00Z");
  // A line ends at "\n" (a "\r" right before it belongs to the line end), and a closing "\n"
  // starts no empty last line.
  struct Body {
    std::string_view text;
    std::string_view html;
  };
  for (const Body& c : std::initializer_list<Body>{{"", "<p></p>"},
                                                   {"a<b\r\nc", "<p>a&lt;b<br>c</p>"},
                                                   {"x\n", "<p>x</p>"},
                                                   {"\n", "<p></p>"},
                                                   {"x\r\n", "<p>x</p>"},
                                                   {"x\n\ny", "<p>x<br><br>y</p>"},
                                                   {"a\rb\r", "<p>a\rb\r</p>"},
                                                   {"a\r\r\nb", "<p>a\r<br>b</p>"},
                                                   {"&\"'", "<p>&amp;&quot;'</p>"}}) {
    EXPECT_EQ(demo_body_html(c.text), c.html) << c.text;
  }
}

TEST(DemoCatalog, LibrarySizeFromTheEnvironment) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint32_t size;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 128},
                                         {"", 128},
                                         {"abc", 128},
                                         {"127", 128},
                                         {"5001", 128},
                                         {"-5", 128},
                                         {"+", 128},
                                         {"12345678901234567890", 128},
                                         {" 300 ", 300},
                                         {"+300", 300},
                                         {"5000", 5000},
                                         {"128", 128}}) {
    EXPECT_EQ(parse_demo_library_size(c.value), c.size) << c.value.value_or("<unset>");
  }
  EXPECT_EQ(demo_disabled_target(128), 34u);
  EXPECT_EQ(demo_disabled_target(300), 79u);
  EXPECT_EQ(demo_disabled_target(5000), 1328u);
}

TEST(DemoCatalog, GeneratedModsFollowTheirNumbers) {
  const DemoMod zero = generate_demo_mod(0, "1.0.120.0");
  EXPECT_EQ(zero.mod.name, "Neon Skyline Pack");
  EXPECT_EQ(zero.mod.ref, "palmetto-mods/neon-skyline-pack");
  EXPECT_EQ(zero.mod.author, "Palmetto Mods");
  EXPECT_EQ(zero.mod.kind, ModKind::Config);
  EXPECT_EQ(zero.mod.categories, (std::vector<std::string>{"environment", "maps"}));
  EXPECT_EQ(zero.mod.tags, (std::vector<std::string>{"Environment", "Maps"}));
  EXPECT_EQ(zero.mod.compat, CompatStatus::NeedsUpdate);
  EXPECT_EQ(zero.mod.version, "1.0.0");
  EXPECT_EQ(zero.mod.version_id, demo_version_id(zero.mod.ref, "1.0.0"));
  EXPECT_TRUE(zero.previousVersions.empty());
  EXPECT_EQ(zero.changelog.size(), 1u);
  EXPECT_FALSE(zero.pendingUpdate);
  EXPECT_EQ(zero.mod.verified_creator, true);
  EXPECT_EQ(zero.mod.size_bytes, 760'878u);
  EXPECT_NEAR(*zero.rating, 4.4, 1e-9);
  EXPECT_EQ(zero.downloads, 41'378u);
  EXPECT_EQ(zero.ratings, 388u);
  EXPECT_EQ(zero.filesCount, 11u);
  EXPECT_EQ(zero.mod.thumbnail_url, "art:ocean-drive");
  EXPECT_EQ(zero.mod.installed_at, "2025-02-19T14:18:00Z");
  EXPECT_EQ(zero.mod.updated_at, "2025-02-01T14:18:00Z");
  ASSERT_EQ(zero.options.size(), 1u);
  EXPECT_EQ(zero.options[0].id, "hd-variants");
  EXPECT_EQ(zero.options[0].value, backend::OptionValue(true));
  EXPECT_EQ(zero.files, (std::vector<std::string>{"mods:/neon-skyline-pack/neon-skyline-pack.rpf"}));

  const DemoMod four = generate_demo_mod(4, "1.0.120.0");
  ASSERT_TRUE(four.pendingUpdate);
  EXPECT_EQ(four.pendingUpdate->version, "2.5.0");
  EXPECT_FALSE(four.pendingUpdate->compatible);
  EXPECT_EQ(four.mod.update_available, "2.5.0");
  // The offer's notes are the same words whether or not it works with the game build.
  EXPECT_EQ(four.pendingUpdate->notes, "New police lights variants and fixes for build 1.0.120.0.");
  const DemoMod twenty_three = generate_demo_mod(23, "1.0.120.0");
  ASSERT_TRUE(twenty_three.pendingUpdate);
  EXPECT_TRUE(twenty_three.pendingUpdate->compatible);
  EXPECT_EQ(twenty_three.pendingUpdate->notes, "New reflections variants and fixes for build 1.0.120.0.");
  const DemoMod fifty_six = generate_demo_mod(56, "1.0.120.0");  // a multiple of 28: x.0.0
  EXPECT_TRUE(fifty_six.previousVersions.empty());
  EXPECT_EQ(fifty_six.changelog.size(), 1u);
  const DemoMod three = generate_demo_mod(3, "1.0.120.0");
  EXPECT_EQ(three.mod.kind, ModKind::Script);
  EXPECT_TRUE(three.mod.has_code);
  EXPECT_EQ(three.dependencies.size(), 2u);
  EXPECT_EQ(generate_demo_mod(77, "1.0.120.0"), generate_demo_mod(77, "1.0.120.0"));
}

TEST(DemoCatalog, BuiltInCatalogueAtTwoSizes) {
  for (std::uint32_t size : {128u, 300u}) {
    auto catalog = build_demo_catalog(size, demo_disabled_target(size));
    ASSERT_TRUE(catalog) << catalog.error();
    ASSERT_EQ(catalog->library.size(), size);
    ASSERT_EQ(catalog->profileEntries.size(), size);
    // 2 installed data-set mods are disabled; the generated ones make up the rest of the target.
    EXPECT_EQ(std::ranges::count_if(catalog->profileEntries, [](const auto& e) { return !e.second; }),
              demo_disabled_target(size));
    EXPECT_EQ(catalog->library[0].mod.ref, "quorvel/quorvel-core");
    EXPECT_EQ(catalog->library[11].mod.ref, "qorvstudio/enhanced-vice-city-lighting");
    EXPECT_EQ(catalog->library[39].mod.ref, "neonpixel/neon-nights-hud");
    std::set<std::string> refs;
    for (const auto& mod : catalog->library) EXPECT_TRUE(refs.insert(mod.mod.ref).second) << mod.mod.ref;
    EXPECT_EQ(catalog->catalog.size(), 17u + 3u);
    const DemoMod& lighting = catalog->library[11];
    EXPECT_EQ(lighting.heroImageUrl, "art:sunset-palms-hero");
    EXPECT_EQ(lighting.previousVersions, (std::vector<std::string>{"2.2.0"}));
    EXPECT_EQ(lighting.options.size(), 3u);
    EXPECT_EQ(lighting.mod.author, "Qorv Studio");
    const DemoMod& coastal = *std::ranges::find(catalog->library, "coastline/coastal-expansion",
                                                [](const DemoMod& m) { return m.mod.ref; });
    ASSERT_TRUE(coastal.pendingUpdate);
    EXPECT_EQ(coastal.pendingUpdate->version, "1.2.0");
    EXPECT_EQ(coastal.mod.update_available, "1.2.0");
    const DemoMod& rain = catalog->catalog.at("starfish-fx/hurricane-rain-fx");
    const DemoMod base = generate_demo_mod(500, "1.0.120.0");
    EXPECT_EQ(rain.description, base.description);
    EXPECT_EQ(rain.options, base.options);
    EXPECT_EQ(rain.filesCount, base.filesCount);
    EXPECT_EQ(rain.mod.kind, ModKind::AssetPack);
    EXPECT_EQ(rain.mod.size_bytes, 2'147'483'648u);
    EXPECT_EQ(rain.mod.summary, "Hurricane Rain FX for Vice City.");
    EXPECT_EQ(rain.mod.author, "Starfish FX");
    EXPECT_TRUE(catalog->catalog.at("havana-nights/street-food-vendors").mod.has_code);
  }
}

TEST(DemoCatalog, TheLargestLibraryFillsEveryPlace) {
  // The generator's names repeat after 4,800 numbers; later rounds carry their round number.
  EXPECT_EQ(generate_demo_mod(4800, "1.0.120.0").mod.ref, "palmetto-mods/neon-skyline-pack-2");
  auto catalog = build_demo_catalog(5000, demo_disabled_target(5000));
  ASSERT_TRUE(catalog) << catalog.error();
  ASSERT_EQ(catalog->library.size(), 5000u);
  EXPECT_EQ(std::ranges::count_if(catalog->profileEntries, [](const auto& e) { return !e.second; }), 1328);
  std::set<std::string> refs;
  for (const auto& mod : catalog->library) refs.insert(mod.mod.ref);
  EXPECT_EQ(refs.size(), 5000u);
}

TEST(DemoCatalog, PlacementOfInstalledModsAndDisabledTargets) {
  FixtureDataset d = builtin();
  // Mods whose position is absent, 0, too large or taken fill the first free places, in order.
  auto find = [&](std::string_view ref) -> FixtureMod& {
    return *std::ranges::find(d.mods, ref, &FixtureMod::ref);
  };
  find("garage-vi/expanded-vehicle-pack").load_order.reset();
  find("citycraft/world-detail-overhaul").load_order = 0;
  find("qol-labs/gameplay-enhancements").load_order = 500;
  find("neonpixel/neon-nights-hud").load_order = 12;  // the lighting mod stands there first
  const DemoCatalog catalog = build_demo_catalog_from(d, 128, 0);
  EXPECT_EQ(catalog.library[1].mod.ref, "garage-vi/expanded-vehicle-pack");
  EXPECT_EQ(catalog.library[2].mod.ref, "citycraft/world-detail-overhaul");
  EXPECT_EQ(catalog.library[3].mod.ref, "qol-labs/gameplay-enhancements");
  EXPECT_EQ(catalog.library[4].mod.ref, "neonpixel/neon-nights-hud");
  EXPECT_EQ(catalog.library.size(), 128u);
  // Disabled data-set mods already reach the target: every generated mod starts enabled.
  EXPECT_EQ(std::ranges::count_if(catalog.profileEntries, [](const auto& e) { return !e.second; }), 2);
}

TEST(DemoStudioSeed, ProjectsVersionsFilesAndStatuses) {
  const FixtureDataset d = builtin();
  const DemoStudioSeed seed = build_demo_studio_seed(d);
  ASSERT_EQ(seed.projects.size(), 5u);
  EXPECT_EQ(seed.versions.size(), 7u);
  std::size_t files = 0, media = 0, versions = 0;
  for (const auto& project : seed.projects) {
    versions += project.versions.size();
    media += project.media.size();
    for (const auto& version : project.versions) {
      files += version.files.size();
      EXPECT_TRUE(seed.versions.contains(version.id));
      for (const auto& file : version.files) {
        EXPECT_TRUE(file.id.starts_with("fil_"));
        EXPECT_EQ(file.id.size(), 16u);
      }
    }
  }
  EXPECT_EQ(versions, 7u);
  EXPECT_EQ(files, 12u);
  EXPECT_EQ(media, 5u);

  const auto& lighting = seed.projects[0];
  EXPECT_EQ(lighting.id, "prj_" + hash12("qorvstudio/enhanced-vice-city-lighting"));
  ASSERT_EQ(lighting.versions.size(), 3u);
  EXPECT_EQ(lighting.versions[0].downloads, 92'115u);
  EXPECT_EQ(lighting.versions[1].downloads, 61'410u);
  EXPECT_EQ(lighting.versions[2].downloads, 30'705u);
  EXPECT_EQ(lighting.versions[2].created_at, "2025-01-12T09:00:00Z");
  EXPECT_EQ(lighting.versions[0].files.size(), 2u);
  EXPECT_EQ(lighting.versions[1].files.size(), 1u);
  EXPECT_EQ(lighting.media.size(), 2u);
  EXPECT_EQ(lighting.latest_version->version, "2.3.0");

  const auto& reshade = seed.projects[1];
  ASSERT_EQ(reshade.versions.size(), 1u);
  EXPECT_EQ(reshade.versions[0].changelog, "First release.");
  EXPECT_EQ(reshade.versions[0].published_at, "2025-03-05T09:00:00Z");
  EXPECT_EQ(reshade.versions[0].downloads, 110'450u);
  EXPECT_EQ(reshade.versions[0].files[0].filename, "ocean-drive-reshade-1.6.0.qorv");
  EXPECT_EQ(reshade.versions[0].files[0].scan_status, "clean");

  EXPECT_EQ(seed.projects[3].id, "prj_neonreflect");
  EXPECT_EQ(seed.projects[4].id, "prj_photomode");
  const std::string a = demo_version_id("qorvstudio/neon-reflections", "0.9.0");
  const std::string b = demo_version_id("qorvstudio/neon-reflections", "1.0.0");
  EXPECT_EQ(seed.versions.at(a).steps[3].message, "Waiting for a moderator");
  EXPECT_EQ(seed.versions.at(a).validation.size(), 1u);
  EXPECT_EQ(seed.versions.at(b).steps[0].state, backend::VersionStepState::failed);
  EXPECT_EQ(seed.versions.at(b).steps[0].message, "Upload cancelled.");
  EXPECT_EQ(seed.projects[3].versions[1].files[0].scan_status, "clean");
  EXPECT_EQ(seed.projects[3].versions[0].files[1].size_bytes, 880'640u);

  // Only the exact, case-sensitive prefix makes a project.
  FixtureDataset other = d;
  other.mods = {d.mods[0], d.mods[0], d.mods[0]};
  other.mods[0].ref = "QorvStudio/x-mod";
  other.mods[1].ref = "qorvstudio";
  other.mods[2].ref = "qorvstudio/solo";
  other.changelog.clear();
  const DemoStudioSeed small = build_demo_studio_seed(other);
  ASSERT_EQ(small.projects.size(), 3u);
  EXPECT_EQ(small.projects[0].ref, "qorvstudio/solo");
  ASSERT_EQ(small.projects[0].versions.size(), 1u);
  EXPECT_EQ(small.projects[0].versions[0].created_at, "2025-03-06T09:00:00Z");
  EXPECT_EQ(small.projects[0].versions[0].changelog, "First release.");

  const auto upload = new_demo_upload_file("upl_1", "primary", "a.qorv", 0);
  EXPECT_EQ(upload.total_bytes, 0u);
  EXPECT_EQ(upload.state, backend::UploadPhase::uploading);
  EXPECT_FALSE(upload.error);
}

}  // namespace
}  // namespace qv::demo
