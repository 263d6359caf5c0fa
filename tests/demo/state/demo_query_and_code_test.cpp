// The pure helpers of the demo's operations: the mods list's query and a mod's library status, the
// option value check and the demo's profile codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/demo/demo_mods_query.hpp"
#include "qv/demo/demo_option_check.hpp"
#include "qv/demo/demo_profile_code.hpp"
#include "qv/platform/crypto/base64.hpp"

namespace qv::demo {
namespace {

using backend::LibraryMod;
using backend::ModsQuery;

LibraryMod query_mod(std::string ref, std::string name, std::string updated_at, std::uint32_t load_order, bool enabled) {
  LibraryMod mod;
  mod.ref = std::move(ref);
  mod.name = std::move(name);
  mod.updated_at = std::move(updated_at);
  mod.installed_at = "2025-01-01T00:00:00Z";
  mod.load_order = load_order;
  mod.enabled = enabled;
  return mod;
}

// Five mods in library order: two launchers/loaders, one local, one with an update, odd categories.
std::vector<LibraryMod> query_fixture() {
  std::vector<LibraryMod> mods;
  mods.push_back(query_mod("neon/lights", "Neon Lights", "2025-03-01T10:00:00Z", 2, true));
  mods.back().categories = {"visuals"};
  mods.back().tags = {"Night"};
  mods.push_back(query_mod("garage/pack", "Émeraude Cars", "2025-03-01T10:00:00Z", 0, false));
  mods.back().categories = {"ALL"};
  mods.back().update_available = "2.0.0";
  mods.push_back(query_mod("local/notes", "zeta notes", "2025-03-02T10:00:00Z", 1, true));
  mods.back().source = backend::ModSource::Local;
  mods.back().summary = "Local NEON tweak";
  mods.push_back(query_mod("vad/launcher", "VAD Launcher", "2025-03-01T10:00", 0, true));
  mods.back().kind = backend::ModKind::Launcher;
  mods.push_back(query_mod("hook/loader", "Hook Loader", "2025-02-01T10:00:00Z", 3, false));
  mods.back().kind = backend::ModKind::Loader;
  mods.back().author = "Neonworks";
  return mods;
}

template <class Set>
ModsQuery make_query(Set set) {
  ModsQuery query;
  set(query);
  return query;
}

std::vector<std::string> refs_of(const backend::ModsListResponse& answer) {
  std::vector<std::string> out;
  for (const auto& mod : answer.items) out.push_back(mod.ref);
  return out;
}

TEST(DemoModsQueryTest, FiltersCountAndSortAsTheQueryAsks) {
  struct Case {
    const char* what;
    ModsQuery query;
    std::vector<std::string> refs;
    std::uint32_t total;
    backend::ModCounts counts;
  };
  const std::vector<Case> cases{
      // Newest first; a time text that is a prefix of another is older; ties by lower-cased name
      // in byte order ("é" after "n").
      {"empty query", {}, {"local/notes", "neon/lights", "garage/pack", "vad/launcher", "hook/loader"}, 5, {5, 3, 2, 1}},
      {"blank search", make_query([](ModsQuery& m) { m.q = "   "; }), {"local/notes", "neon/lights", "garage/pack", "vad/launcher", "hook/loader"}, 5, {5, 3, 2, 1}},
      // Names, refs, authors, summaries and tags in any case.
      {"search in capitals", make_query([](ModsQuery& m) { m.q = " NEON "; }), {"local/notes", "neon/lights", "hook/loader"}, 5, {3, 2, 1, 0}},
      {"ref in capitals", make_query([](ModsQuery& m) { m.q = "GARAGE/PACK"; }), {"garage/pack"}, 5, {1, 0, 1, 1}},
      {"ref as written", make_query([](ModsQuery& m) { m.q = "garage/pa"; }), {"garage/pack"}, 5, {1, 0, 1, 1}},
      {"tag", make_query([](ModsQuery& m) { m.q = "night"; }), {"neon/lights"}, 5, {1, 1, 0, 0}},
      {"category all is no filter", make_query([](ModsQuery& m) { m.category = "all"; }), {"local/notes", "neon/lights", "garage/pack", "vad/launcher", "hook/loader"}, 5, {5, 3, 2, 1}},
      {"category All is a category", make_query([](ModsQuery& m) { m.category = "All"; }), {"garage/pack"}, 5, {1, 0, 1, 1}},
      {"launchers only", make_query([](ModsQuery& m) { m.scope = backend::ModScope::ModLoaders; }), {"vad/launcher"}, 1, {1, 1, 0, 0}},
      {"loaders stay with the mods", make_query([](ModsQuery& m) { m.scope = backend::ModScope::Mods; }), {"local/notes", "neon/lights", "garage/pack", "hook/loader"}, 4, {4, 2, 2, 1}},
      {"local source", make_query([](ModsQuery& m) { m.source = backend::ModSourceFilter::Local; }), {"local/notes"}, 5, {1, 1, 0, 0}},
      // The status filter comes after the counts.
      {"updates", make_query([](ModsQuery& m) { m.status = backend::ModStatusFilter::Updates; }), {"garage/pack"}, 5, {5, 3, 2, 1}},
      {"disabled", make_query([](ModsQuery& m) { m.status = backend::ModStatusFilter::Disabled; }), {"garage/pack", "hook/loader"}, 5, {5, 3, 2, 1}},
      {"by name, full lower-casing", make_query([](ModsQuery& m) { m.sort = backend::ModSort::Name; }), {"hook/loader", "neon/lights", "vad/launcher", "local/notes", "garage/pack"}, 5, {5, 3, 2, 1}},
      {"load order, 0 first in library order", make_query([](ModsQuery& m) { m.sort = backend::ModSort::LoadOrder; }), {"garage/pack", "vad/launcher", "local/notes", "neon/lights", "hook/loader"}, 5, {5, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = apply_mods_query(query_fixture(), c.query);
    EXPECT_EQ(refs_of(answer), c.refs);
    EXPECT_EQ(answer.total, c.total);
    EXPECT_EQ(answer.counts, c.counts);
  }
}

// A ref is compared as stored while the needle is lower-cased: a ref that holds capitals is not
// found by them, typed in either case; its lower-case part still finds it.
TEST(DemoModsQueryTest, ARefHoldingCapitalsIsNotFoundByThem) {
  std::vector<LibraryMod> mods{query_mod("local/MyPack", "Harbour Lights", "2025-03-01T10:00:00Z", 1, true)};
  const std::vector<std::pair<const char*, std::size_t>> cases{
      {"local/MyPack", 0}, {"MYPACK", 0}, {"mypack", 0}, {"LOCAL/", 1}, {"harbour", 1}};
  for (const auto& [q, found] : cases) {
    SCOPED_TRACE(q);
    const auto answer = apply_mods_query(mods, make_query([&](ModsQuery& m) { m.q = q; }));
    EXPECT_EQ(answer.items.size(), found);
    EXPECT_EQ(answer.counts.all, found);
  }
}

TEST(DemoModsQueryTest, LibraryStatusOfOneMod) {
  LibraryMod mod = query_mod("neon/lights", "Neon Lights", "2025-03-01T10:00:00Z", 1, true);
  mod.version = "1.2.0";
  EXPECT_EQ(demo_library_status(nullptr), backend::LibraryStatus(backend::NotInstalled{}));
  EXPECT_EQ(demo_library_status(&mod), backend::LibraryStatus(backend::Installed{"1.2.0", true}));
  mod.update_available = "1.3.0";
  mod.enabled = false;
  EXPECT_EQ(demo_library_status(&mod), backend::LibraryStatus(backend::UpdateAvailable{"1.2.0", "1.3.0", false}));
  mod.pinned = true;  // a pin outranks the offered update
  EXPECT_EQ(demo_library_status(&mod), backend::LibraryStatus(backend::Pinned{"1.2.0", false}));
}

backend::ModOption option_of(backend::ModOptionType type) {
  backend::ModOption option;
  option.id = "look";
  option.label = "Look";
  option.type = type;
  if (type != backend::ModOptionType::Toggle) option.choices = {{"a", "A", std::nullopt}, {"b", "B", std::nullopt}};
  return option;
}

TEST(DemoOptionCheckTest, ValuesMustFitTheTypeAndTheChoices) {
  using T = backend::ModOptionType;
  using List = std::vector<std::string>;
  struct Case {
    T type;
    backend::OptionValue value;
    bool fits;
  };
  const std::vector<Case> cases{
      {T::Toggle, true, true},      {T::Toggle, std::string("true"), false}, {T::Choice, std::string("a"), true},
      {T::Choice, std::string("A"), false}, {T::Choice, false, false},        {T::Multi, List{}, true},
      {T::Multi, List{"b", "a"}, true},     {T::Multi, List{"a", "c"}, false}, {T::Multi, std::string("a"), false},
  };
  for (const auto& c : cases) {
    auto checked = check_demo_option_value(option_of(c.type), c.value);
    EXPECT_EQ(checked.has_value(), c.fits) << static_cast<int>(c.type) << " " << c.value.index();
    if (!checked) {
      EXPECT_EQ(checked.error().code, backend::ErrorCode::Validation);
      EXPECT_EQ(checked.error().message, "Invalid value for option \"Look\".");
    }
  }
}

std::string code_of_json(std::string_view json) { return "qv1." + platform::base64url_encode(json); }

TEST(DemoProfileCodeTest, EncodedPayloadsDecodeToThemselves) {
  const ProfileCodePayload payload{"Weekend \"fun\"", "Cars and \u00e9t\u00e9 lights",
                                   {{"neon/lights", "1.2.0", true}, {"garage/pack", "2.0.0-beta.1", false}}};
  const std::string code = encode_demo_profile_code(payload);
  ASSERT_TRUE(code.starts_with("qv1."));
  EXPECT_EQ(code.find('='), std::string::npos);
  EXPECT_EQ(decode_demo_profile_code(code).value(), payload);
  // Pasted with blanks and a line break; the name keeps its own blanks.
  const ProfileCodePayload spaced{"  Spaced  ", std::nullopt, {}};
  EXPECT_EQ(decode_demo_profile_code("  " + encode_demo_profile_code(spaced) + "\r\n").value(), spaced);
  // An absent description, extra members and the array forms read too.
  EXPECT_EQ(decode_demo_profile_code(code_of_json(R"({"name":"A","entries":[],"extra":{"x":[1]}})"))->description, std::nullopt);
  auto arrays = decode_demo_profile_code(code_of_json(R"(["A",null,[["neon/lights","1.0.0",true]]])"));
  ASSERT_TRUE(arrays) << arrays.error().message;
  EXPECT_EQ(arrays->entries, (std::vector<ProfileCodeEntry>{{"neon/lights", "1.0.0", true}}));
}

TEST(DemoProfileCodeTest, RefusesWhatIsNoDemoCode) {
  const std::string invalid = "That isn't a valid Quorvel profile code.";
  const std::string deep = std::string(R"({"name":"A","entries":[],"x":)") + std::string(90'000, '[') +
                           std::string(90'000, ']') + "}";
  struct Case {
    const char* what;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases{
      {"empty", "", invalid},
      {"bare tag", "qv1.", invalid},
      {"tag in capitals", "QV1." + code_of_json(R"({"name":"A","entries":[]})").substr(4), invalid},
      {"the real program's code", "qvp1." + code_of_json(R"({"name":"A","entries":[]})").substr(4), invalid},
      {"padding", code_of_json(R"({"name":"AB","entries":[]})") + "=", invalid},
      {"standard alphabet", "qv1." + platform::base64_encode(std::string(R"({"name":"A?>","entries":[]})")), invalid},
      {"not JSON", code_of_json("name: A"), invalid},
      {"text after the JSON", code_of_json(R"({"name":"A","entries":[]} x)"), invalid},
      {"repeated key", code_of_json(R"({"name":"A","name":"B","entries":[]})"), invalid},
      {"entry without enabled", code_of_json(R"({"name":"A","entries":[{"ref":"neon/lights","version":"1.0.0"}]})"), invalid},
      {"two-part version", code_of_json(R"({"name":"A","entries":[{"ref":"neon/lights","version":"1.0","enabled":true}]})"), invalid},
      {"nesting past the limit", code_of_json(deep), invalid},
      {"blank name", code_of_json(R"({"name":"   ","entries":[]})"), "Profile name can't be empty."},
      {"61 characters", code_of_json(R"({"name":")" + std::string(61, 'n') + R"(","entries":[]})"),
       "Profile name can be at most 60 characters."},
      {"ref in capitals", code_of_json(R"({"name":"A","entries":[{"ref":"Neon/lights","version":"1.0.0","enabled":true}]})"),
       "Invalid mod reference \"Neon/lights\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = decode_demo_profile_code(c.code);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code, backend::ErrorCode::Validation);
    EXPECT_EQ(decoded.error().message, c.message);
    EXPECT_EQ(decoded.error().details, std::nullopt);
  }
}

TEST(DemoProfileCodeTest, TheSizeLimitCountsTheTrimmedText) {
  // A payload whose code is exactly 262,144 bytes: 4 for the tag, 262,140 of base64 for 196,605
  // bytes of JSON.
  const std::string head = R"({"name":"A","description":")";
  const std::string tail = R"(","entries":[]})";
  const std::string json = head + std::string(196'605 - head.size() - tail.size(), 'd') + tail;
  const std::string code = code_of_json(json);
  ASSERT_EQ(code.size(), kMaxDemoProfileCodeBytes);
  EXPECT_TRUE(decode_demo_profile_code(" \n" + code + " \n"));
  const std::string longer = code + "A";
  auto refused = decode_demo_profile_code(longer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "That isn't a valid Quorvel profile code.");
}

}  // namespace
}  // namespace qv::demo
