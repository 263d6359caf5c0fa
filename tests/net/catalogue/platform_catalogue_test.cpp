// The platform client's catalogue operations (resolution, loader resolution, update check, mod and
// version details, the version lookup) against the fake web API, and the conversions they share.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <asio/experimental/awaitable_operators.hpp>

#include "fake_web_api.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/net/catalogue/catalogue_calls.hpp"
#include "qv/net/catalogue/catalogue_conversion.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/platform/async/async_signal.hpp"
#include "qv/platform/log.hpp"

namespace qv::net {
namespace {

using namespace asio::experimental::awaitable_operators;
using testing::json_reply;
using testing::Reply;

manifest::BuildVersion build(std::string_view text) { return manifest::parse_build_version(text).value(); }
platform::Version ver(std::string_view text) { return platform::Version::parse(text).value(); }

std::vector<std::string> build_texts(const std::vector<manifest::BuildVersion>& builds) {
  std::vector<std::string> out;
  for (const auto& b : builds) out.push_back(b.to_string());
  return out;
}

const core_types::error_kind::Platform& platform_error(const core_types::CoreError& error) {
  const auto* p = error.get_if<core_types::error_kind::Platform>();
  EXPECT_NE(p, nullptr) << error.message();
  static const core_types::error_kind::Platform none{};
  return p ? *p : none;
}

class PlatformCatalogueTest : public testing::FakeWebApiTest {
 protected:
  PlatformClient platform(std::optional<std::string> token = "token-1") {
    return PlatformClient(client(std::move(token)), platform::Url::parse("https://site.test/").value());
  }
};

TEST_F(PlatformCatalogueTest, ResolveSendsTheRequestAndHandsTheGraphBack) {
  api.on("POST", "/v1/resolve", json_reply(R"({"plan": []})"));
  auto p = platform(std::nullopt);
  auto graph = run(p.resolve({}));
  ASSERT_TRUE(graph) << graph.error().message();
  EXPECT_EQ(*graph, core::ResolvedGraph{});
  auto sent = api.requests_to("POST", "/v1/resolve");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"gameBuild":null,"channel":"release","requirements":[],"installed":[]})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(sent[0].header("Authorization"));  // signed out: no token, still answered

  // Unmet requirements are a success with the lists intact.
  api.on("POST", "/v1/resolve",
         json_reply(R"({"plan":[],"unsatisfiable":[{"ref":"ab/cd","range":">=2","reason":"none"}]})"));
  core::ResolveRequest request;
  request.requirements.push_back({manifest::RefParts{"ab", "cd"}, manifest::parse_version_range(">=1 <2 || 3.x").value()});
  request.installed.push_back({manifest::RefParts{"ef", "gh"}, ver("1.0.0-rc.1+b.5")});
  request.game_build = build("1.0.2372");
  graph = run(platform().resolve(request));
  ASSERT_TRUE(graph) << graph.error().message();
  ASSERT_EQ(graph->unsatisfiable.size(), 1u);
  EXPECT_EQ(graph->unsatisfiable[0].range, ">=2");
  sent = api.requests_to("POST", "/v1/resolve");
  EXPECT_EQ(sent.back().body,
            R"({"gameBuild":"1.0.2372","channel":"release","requirements":[{"ref":"ab/cd","range":">=1 <2 || 3.x"}],)"
            R"("installed":[{"ref":"ef/gh","version":"1.0.0-rc.1+b.5"}]})");
  EXPECT_EQ(sent.back().header("Authorization"), "Bearer token-1");
}

TEST_F(PlatformCatalogueTest, ResolveAnswersThatDoNotReadAreBadResponses) {
  for (const auto& [reply, text] : std::vector<std::pair<Reply, std::string>>{
           {Reply{304, "", {}, "application/json"}, ""},
           {json_reply("{}"), "missing field `plan`"},
           {json_reply("[]"), "struct ResolvedGraph with 3 elements"},
       }) {
    api.on("POST", "/v1/resolve", reply);
    auto graph = run(platform().resolve({}));
    ASSERT_FALSE(graph) << reply.body;
    const auto& e = platform_error(graph.error());
    EXPECT_EQ(e.status, 502);
    EXPECT_EQ(e.code, "bad_response");
    EXPECT_NE(e.message.find(text), std::string::npos) << e.message;
  }
}

TEST_F(PlatformCatalogueTest, LoaderResolutionPicksTheRequestedProject) {
  auto p = platform();
  struct Case {
    Reply reply;
    std::optional<std::string> project;
  };
  const std::vector<Case> cases{
      {json_reply(R"({"plan":[{"ref":"aa/dep","reason":"dependency"},{"ref":"bb/loader","reason":"requested"}]})"),
       "bb/loader"},
      {json_reply(R"({"plan":[{"ref":"cc/first","reason":"dependency"},{"ref":"dd/second"}]})"), "cc/first"},
      {json_reply(R"({"plan":[{"ref":"loader:scripthook","reason":"requested"}]})"), std::nullopt},
      {json_reply(R"({"plan":[]})"), std::nullopt},
      {json_reply(R"({})"), std::nullopt},
      {json_reply(R"({"title":"Not Found"})", 404), std::nullopt},
      {json_reply(R"({"title":"Unprocessable"})", 422), std::nullopt},
  };
  for (const auto& c : cases) {
    api.on("POST", "/v1/resolve", c.reply);
    auto found = run(p.resolve_loader("scripthook", build("1.0.5")));
    ASSERT_TRUE(found) << c.reply.body << ": " << found.error().message();
    EXPECT_EQ(found->has_value() ? std::optional((*found)->to_string()) : std::nullopt, c.project) << c.reply.body;
  }
  EXPECT_EQ(api.requests().back().body,
            R"({"channel":"release","gameBuild":"1.0.5","installed":[],"requirements":[{"range":"*","ref":"loader:scripthook"}]})");

  api.on("POST", "/v1/resolve", json_reply(R"({"title":"Boom"})", 500));
  auto failed = run(p.resolve_loader("scripthook", std::nullopt));
  ASSERT_FALSE(failed);
  EXPECT_EQ(platform_error(failed.error()).status, 500);
  api.on("POST", "/v1/resolve", json_reply(R"({"plan":[{"reason":"requested"}]})"));
  failed = run(p.resolve_loader("scripthook", std::nullopt));
  ASSERT_FALSE(failed);
  EXPECT_EQ(platform_error(failed.error()).code, "bad_response");
}

TEST_F(PlatformCatalogueTest, UpdateCheckSendsTheModsAndReturnsTheCandidates) {
  api.on("POST", "/v1/updates/check",
         json_reply(R"({"updates":[{"ref":"ab/cd","from":"1.0.0","to":"1.1.0","versionId":"v-11",)"
                    R"("compatible":true,"sizeBytes":10,"publishedAt":"2026-01-01T00:00:00Z"}],"extra":1})"));
  core::UpdateCheckRequest request;
  request.mods.push_back({manifest::RefParts{"ab", "cd"}, ver("1.0.0"), core_types::UpdatePolicy::Never});
  auto candidates = run(platform(std::nullopt).check_updates(request));
  ASSERT_TRUE(candidates) << candidates.error().message();
  ASSERT_EQ(candidates->size(), 1u);
  EXPECT_EQ((*candidates)[0].version_id, "v-11");
  EXPECT_EQ(api.requests().back().body,
            R"({"gameBuild":null,"channel":"release","mods":[{"ref":"ab/cd","version":"1.0.0","policy":"never"}]})");

  // Signed out, a 401 is final.
  api.on("POST", "/v1/updates/check", json_reply(R"({"title":"Unauthorized"})", 401));
  auto refused = run(platform(std::nullopt).check_updates(request));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<core_types::error_kind::NotSignedIn>());
  EXPECT_EQ(api.requests_to("POST", "/v1/updates/check").size(), 2u);
}

constexpr std::string_view kDetail =
    R"({"ref":{"owner":"alice","slug":"lighting"},"name":"Lighting","kind":"asset-pack","summary":"Light",)"
    R"("categories":["visuals","VISUALS","sounds","visuals"],)"
    R"("author":{"handle":"alice","displayName":"Alice A","verified":true},"thumbnail":{"url":"t.png"},)"
    R"("latestVersion":{"id":"v1"},"descriptionHtml":"<p>x</p>",)"
    R"("media":[42,{"url":7},{"alt":"x"},{"url":"a.png"},{"url":"b.png"}],)"
    R"("builds":[{"version":"1.0.3","source":"amended"},{"version":"1.0.1","source":"amended"}]})";

TEST_F(PlatformCatalogueTest, GetModAsksForDetailAndListingAtOnce) {
  // Each answer waits until both requests arrived: the two run at the same time.
  auto both_then = [this](Reply reply) {
    return [this, reply](const httplib::Request&) {
      api.wait_for_requests(2);
      return reply;
    };
  };
  api.on("GET", "/v1/mods/a%20b/x%2By", both_then(json_reply(std::string(kDetail))));
  api.on("GET", "/v1/mods/a%20b/x%2By/versions",
         both_then(json_reply(R"({"items":[)"
                              R"({"id":"v1","version":"1.0.0","status":"yanked","publishedAt":"2026-01-01T00:00:00Z"},)"
                              R"({"id":"v0","version":"0.9.0","publishedAt":"2025-12-01T10:00:00+02:00"}]})")));
  auto mod = run(platform().get_mod(manifest::RefParts{"a b", "x+y"}));
  ASSERT_TRUE(mod) << mod.error().message();
  EXPECT_EQ(mod->mod_ref.to_string(), "alice/lighting");
  EXPECT_EQ(mod->author, "Alice A");
  EXPECT_EQ(mod->verified_creator, true);
  EXPECT_EQ(mod->categories, (std::vector<manifest::Category>{manifest::Category::Visuals, manifest::Category::Visuals}));
  EXPECT_EQ(mod->hero_image_url, "a.png");
  EXPECT_EQ(mod->thumbnail_url, "t.png");
  ASSERT_EQ(mod->versions.size(), 1u);  // the yanked latest version is left out
  EXPECT_EQ(mod->versions[0].id, "v0");
  EXPECT_TRUE(mod->versions[0].amended_builds.empty());
  EXPECT_EQ(mod->versions[0].published_at, platform::parse_rfc3339("2025-12-01T08:00:00Z").value());
}

TEST_F(PlatformCatalogueTest, GetModFailures) {
  const std::string listing = R"([{"id":"v1","version":"1.0.0","publishedAt":"2026-01-01T00:00:00Z"}])";
  struct Case {
    std::string detail;
    std::string versions;
    std::string message;  // a part of the platform error's text
  };
  const std::vector<Case> cases{
      {std::string(kDetail), "{}", "data did not match any variant of untagged enum Resp"},
      {std::string(kDetail), "null", "data did not match any variant of untagged enum Resp"},
      {std::string(kDetail), R"([{"id":"v1"}])", "data did not match any variant of untagged enum Resp"},
      {R"({"ref":"Alice/lighting","name":"L","kind":"asset-pack"})", listing, "unexpected mod ref from the platform: "},
      {R"({"ref":"alice/lighting","name":"L","kind":"Asset-Pack"})", listing,
       "unexpected mod kind from the platform: Asset-Pack"},
      // The kind text comes back as the service sent it, whatever characters it holds.
      {"{\"ref\":\"alice/lighting\",\"name\":\"L\",\"kind\":\"bad\\u202e\\nkind\"}", listing,
       "unexpected mod kind from the platform: bad\u202e\nkind"},
      // The detail is an object: its positional form is refused where it stands.
      {R"(["alice/lighting","L","asset-pack"])", listing,
       "invalid type: sequence, expected struct ModDetail at line 1 column 1"},
      {"\n  [\"alice/lighting\"]", listing, "invalid type: sequence, expected struct ModDetail at line 2 column 3"},
  };
  for (const auto& c : cases) {
    api.on("GET", "/v1/mods/alice/lighting", json_reply(c.detail));
    api.on("GET", "/v1/mods/alice/lighting/versions", json_reply(c.versions));
    auto mod = run(platform().get_mod(manifest::RefParts{"alice", "lighting"}));
    ASSERT_FALSE(mod) << c.detail << " " << c.versions;
    const auto& e = platform_error(mod.error());
    EXPECT_EQ(e.status, 502);
    EXPECT_EQ(e.code, "bad_response");
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
  }
  // A failing detail is reported while the listing is still held back.
  std::promise<void> release;
  auto released = release.get_future().share();
  api.on("GET", "/v1/mods/alice/lighting", json_reply(R"({"title":"Gone"})", 410));
  api.on("GET", "/v1/mods/alice/lighting/versions", [released, listing](const httplib::Request&) {
    released.wait_for(std::chrono::seconds(5));
    return json_reply(listing);
  });
  auto mod = run(platform().get_mod(manifest::RefParts{"alice", "lighting"}));
  release.set_value();
  ASSERT_FALSE(mod);
  EXPECT_EQ(platform_error(mod.error()).status, 410);
}

// Moved elsewhere by the service, a detail or listing that does not read is named by the address
// that was asked.
TEST_F(PlatformCatalogueTest, UnreadableDetailsAfterARedirectNameTheAddressAsked) {
  const std::string listing = R"([{"id":"v1","version":"1.0.0","publishedAt":"2026-01-01T00:00:00Z"}])";
  api.on("GET", "/v1/moved-away", json_reply("not json"));
  const Reply moved{302, "", {{"Location", "/v1/moved-away"}}, "text/plain"};
  struct Case {
    std::string moved_path;
    std::string named;
  };
  for (const auto& c : std::vector<Case>{{"/v1/mods/alice/lighting", "v1/mods/alice/lighting: "},
                                         {"/v1/mods/alice/lighting/versions", "v1/mods/alice/lighting/versions: "},
                                         {"/v1/versions/v3", "v1/versions/v3: "}}) {
    api.on("GET", "/v1/mods/alice/lighting", json_reply(std::string(kDetail)));
    api.on("GET", "/v1/mods/alice/lighting/versions", json_reply(listing));
    api.on("GET", c.moved_path, moved);
    std::string message;
    if (c.moved_path.starts_with("/v1/versions/")) {
      auto detail = run(platform().get_version("v3"));
      ASSERT_FALSE(detail) << c.moved_path;
      message = platform_error(detail.error()).message;
    } else {
      auto mod = run(platform().get_mod(manifest::RefParts{"alice", "lighting"}));
      ASSERT_FALSE(mod) << c.moved_path;
      message = platform_error(mod.error()).message;
    }
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_EQ(message.find("moved-away"), std::string::npos) << message;
  }
  EXPECT_EQ(api.requests_to("GET", "/v1/moved-away").size(), 3u);
}

TEST_F(PlatformCatalogueTest, GetVersionReadsTheDetail) {
  api.on("GET", "/v1/versions/a+b",
         json_reply(R"({"files":[{"role":"optional","scanStatus":"clean"},{"role":"primary","scanStatus":"malicious"}],)"
                    R"("dependencies":[{"ref":"x/y","relation":"required"},{"ref":"loader:sh","range":">=1"},)"
                    R"({"ref":"o/p","relation":"optional"},{"ref":"i/j","relation":"incompatible"},)"
                    R"({"ref":"e/m","relation":"embedded"},{"ref":"r/q","relation":"Required"}],)"
                    R"("builds":[{"version":"1.0.10","source":"amended"},{"version":"1.0.9","source":"amended"},)"
                    R"({"version":"1.0.9.0","source":"amended","votesUp":2},{"version":"x","source":"amended"},)"
                    R"({"version":"1.0","source":"amended"}]})"));
  auto detail = run(platform().get_version("a b"));
  ASSERT_TRUE(detail) << detail.error().message();
  ASSERT_TRUE(detail->has_value());
  const auto& d = **detail;
  EXPECT_EQ(d.scan_status, manifest::ScanStatus::Flagged);
  EXPECT_EQ(build_texts(d.amended_builds), (std::vector<std::string>{"1.0", "1.0.9", "1.0.10"}));
  ASSERT_EQ(d.dependencies.size(), 4u);
  EXPECT_EQ(d.dependencies[1], (core::RemoteDependency{"loader:sh", ">=1", core::DependencyRelation::Required}));
  EXPECT_EQ(d.dependencies[2].relation, core::DependencyRelation::Optional);
  EXPECT_EQ(d.dependencies[3].relation, core::DependencyRelation::Incompatible);

  auto missing = run(platform().get_version("gone/id"));  // the fake answers 404
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(api.requests().back().target, "/v1/versions/gone%2Fid");

  api.on("GET", "/v1/versions/v500", json_reply(R"({"title":"Boom"})", 500));
  auto failed = run(platform().get_version("v500"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(platform_error(failed.error()).status, 500);
  api.on("GET", "/v1/versions/v2", json_reply(R"({"files":[],"files":[]})"));
  failed = run(platform().get_version("v2"));
  ASSERT_FALSE(failed);
  EXPECT_NE(platform_error(failed.error()).message.find("duplicate field `files`"), std::string::npos);
  // The detail's fields as an array are no version's detail: the answer is refused, not read as
  // a version with one clean file.
  api.on("GET", "/v1/versions/v4", json_reply(R"([[{"role":"primary","scanStatus":"clean"}],[],[]])"));
  failed = run(platform().get_version("v4"));
  ASSERT_FALSE(failed);
  EXPECT_NE(platform_error(failed.error()).message.find("invalid type: sequence, expected struct VersionDetailWire"),
            std::string::npos)
      << platform_error(failed.error()).message;
}

TEST_F(PlatformCatalogueTest, ATaskDroppedBeforeItIsAwaitedSendsNothing) {
  api.on("GET", "/v1/versions/v1", json_reply("{}"));
  auto p = platform();
  const core::DownloadTicketRequest ticket{"v1", std::nullopt};
  const manifest::RefParts ref{"alice", "lighting"};
  const std::string id = "v1";
  const std::optional<manifest::BuildVersion> any_build;
  const std::optional<std::string> no_tag;
  {
    auto resolve = p.resolve({});
    auto updates = p.check_updates({});
    auto download = p.download_ticket(ticket);
    auto mod = p.get_mod(ref);
    auto version = p.get_version(id);
    auto loader = p.resolve_loader(id, any_build);
    auto social = p.social(core::social::Follow{"alice/lighting", core_types::FollowTargetKind::Project, true});
    auto collection = p.collections(core_types::collection_call::Fetch{"c1"});
    auto revocations = p.revocations(no_tag);
  }
  // The one request the service sees is the one awaited afterwards.
  ASSERT_TRUE(run(p.get_version(id)));
  const auto sent = api.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/v1/versions/v1");
}

TEST_F(PlatformCatalogueTest, TwoTasksStartedAtOnceRunAtTheSameTime) {
  std::atomic<std::size_t> together{2};
  for (const char* id : {"/v1/versions/one", "/v1/versions/two"}) {
    api.on("GET", id, [this, &together](const httplib::Request&) {
      const bool both = api.wait_for_requests(together);
      return json_reply(both ? "{}" : R"({"title":"alone"})", both ? 200 : 409);
    });
  }
  auto p = platform();
  const std::string one = "one";
  const std::string two = "two";
  // Awaited together on the runtime...
  auto both = run(p.get_version(one) && p.get_version(two));
  ASSERT_TRUE(std::get<0>(both)) << std::get<0>(both).error().message();
  ASSERT_TRUE(std::get<1>(both)) << std::get<1>(both).error().message();
  // ...and waited for from two plain threads.
  together = 4;
  auto first = std::async(std::launch::async, [&] { return core::wait_platform_task(p.get_version(one)); });
  auto second = core::wait_platform_task(p.get_version(two));
  auto first_answer = first.get();
  ASSERT_TRUE(first_answer) << first_answer.error().message();
  ASSERT_TRUE(second) << second.error().message();
}

TEST_F(PlatformCatalogueTest, CancellingATaskInFlightEndsItsExchangeAndReportsNothing) {
  // The service holds every answer until the end of the test; a handler that had to wait that
  // long notes it (its exchange was not abandoned).
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> held_to_the_end{0};
  std::atomic<int> handled{0};
  auto arrived = platform::AsyncSignal::create();
  api.on("GET", "/v1/versions/slow", [&, released, arrived](const httplib::Request&) {
    arrived->fire();
    if (released.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) ++held_to_the_end;
    ++handled;
    return json_reply("{}");
  });
  auto p = platform();
  const std::string id = "slow";

  // A task that loses a race is cancelled: the race ends with the other side, nothing else.
  auto raced = run(p.get_version(id) || arrived->wait());
  EXPECT_EQ(raced.index(), 1u);

  // A blocking waiter whose flag is set abandons the exchange and answers Cancelled.
  core_types::CancelFlag cancel{false};
  auto call = std::async(std::launch::async, [&] { return core::wait_platform_task(p.get_version(id), &cancel); });
  ASSERT_TRUE(api.wait_for_requests(2));
  cancel = true;
  auto result = call.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<core_types::error_kind::Cancelled>());

  release.set_value();
  while (handled < 2) std::this_thread::yield();
  EXPECT_EQ(held_to_the_end, 0);

  // A flag set before the wait sends nothing.
  auto before = core::wait_platform_task(p.get_version(id), &cancel);
  EXPECT_TRUE(!before && before.error().is<core_types::error_kind::Cancelled>());
  EXPECT_EQ(api.requests().size(), 2u);
}

TEST(VersionLookup, PicksTheVersionIdFromAListing) {
  auto entry = [](std::string id, std::string version, std::optional<std::string> status = std::nullopt) {
    VersionSummary s;
    s.id = std::move(id);
    s.version = std::move(version);
    s.status = std::move(status);
    return s;
  };
  const manifest::RefParts ref{"ab", "cd"};
  struct Case {
    std::vector<VersionSummary> listing;
    std::optional<std::string> wanted;
    std::string id;  // "" for not found
  };
  const std::vector<Case> cases{
      {{entry("y", "1.2.0", "yanked"), entry("a", "1.2.0"), entry("b", "1.2.0")}, "1.2.0", "a"},
      {{entry("a", "1.2.0+build.5")}, "1.2.0", ""},
      {{entry("a", "1.2.0")}, "1.2.0+build.5", ""},
      {{entry("a", "1.9.0"), entry("b", "1.10.0"), entry("c", "1.10.0")}, std::nullopt, "c"},
      {{entry("a", "1.10.0"), entry("b", "2.0.0-beta.1")}, std::nullopt, "b"},
      {{entry("a", "2.0.0-beta.1"), entry("b", "2.0.0")}, std::nullopt, "b"},
      {{entry("a", "latest"), entry("b", "1.0.0")}, std::nullopt, "b"},
      {{entry("a", "x"), entry("b", "y")}, std::nullopt, "b"},
      {{entry("a", "1.0.0", "yanked")}, std::nullopt, ""},
      {{entry("a", "1.0.0", "Yanked")}, std::nullopt, "a"},
  };
  for (const auto& c : cases) {
    std::optional<platform::Version> wanted;
    if (c.wanted) wanted = ver(*c.wanted);
    auto id = pick_version_id(ref, c.listing, wanted);
    if (c.id.empty()) {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error().message(), fmt::format("version `ab/cd{}` was not found.", c.wanted ? "@" + *c.wanted : ""));
    } else {
      EXPECT_EQ(id.value_or("<none>"), c.id);
    }
  }
}

TEST(VersionConversion, ScanStatesBuildVotesAndSummaries) {
  struct ScanCase {
    std::vector<VersionFileWire> files;
    std::optional<manifest::ScanStatus> scan;
  };
  const std::vector<ScanCase> scans{
      {{}, std::nullopt},
      {{{"optional", "Pending"}, {"optional", "clean"}}, manifest::ScanStatus::Pending},
      {{{"primary", "error"}}, manifest::ScanStatus::Pending},
      {{{"primary", "infected"}}, std::nullopt},
  };
  for (const auto& c : scans) {
    VersionDetailWire wire;
    wire.files = c.files;
    EXPECT_EQ(remote_version_detail_from_wire(wire).scan_status, c.scan);
  }

  auto votes = build_votes_from_entries({{"1.0.2", "declared", 3, 0},
                                         {"1.0.2.0", "declared", 5, 1},
                                         {"1.0.1", "declared", std::nullopt, std::nullopt},
                                         {"1.0.0", "community", std::nullopt, 2}});
  EXPECT_EQ(votes, (std::vector<core::BuildVotes>{{build("1.0.0"), 0, 2}, {build("1.0.2"), 3, 0}}));

  platform::LogCapture log;
  VersionSummary summary;
  summary.id = "v1";
  summary.version = "1.2.0";
  summary.published_at = "2026-01-01 10:00:00Z";
  auto version = version_from_summary(summary);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->game_builds.text, "");  // any build
  for (auto [text, date] : {std::pair{"v1.2.0", "2026-01-01T00:00:00Z"}, std::pair{"1.2.0", "2026-01-01"}}) {
    summary.version = text;
    summary.published_at = date;
    EXPECT_FALSE(version_from_summary(summary));
  }
  auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "skipping version with unparseable fields");
  EXPECT_EQ(records[0].target, "qv_net::platform");
  EXPECT_EQ(*records[0].field("version"), "v1.2.0");
  EXPECT_EQ(*records[0].field("id"), "v1");
}

}  // namespace
}  // namespace qv::net
