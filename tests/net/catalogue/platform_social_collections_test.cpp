// The platform client's social actions and collections against the fake web API.
#include <gtest/gtest.h>

#include "fake_web_api.hpp"
#include "qv/net/catalogue/collection_calls.hpp"
#include "qv/net/catalogue/social_calls.hpp"
#include "qv/net/client/platform_client.hpp"

namespace qv::net {
namespace {

using testing::json_reply;
using testing::Reply;

platform::Version version_of(std::string_view text) { return platform::Version::parse(text).value(); }

class PlatformSocialTest : public testing::FakeWebApiTest {
 protected:
  PlatformClient platform(std::optional<std::string> token = "token-1",
                          std::string_view site = "https://site.test/base/?q=1#f") {
    return PlatformClient(client(std::move(token)), platform::Url::parse(site).value());
  }
  core_types::CoreResult<core_types::SocialReply> social(core_types::SocialRequest request,
                                             std::optional<std::string> token = "token-1") {
    return run(platform(std::move(token)).social(std::move(request)));
  }

  static constexpr std::string_view kListing =
      R"([{"id":"v-old","version":"1.0.0","publishedAt":"2026-01-01T00:00:00Z"},)"
      R"({"id":"v-new","version":"1.1.0","publishedAt":"2026-02-01T00:00:00Z"},)"
      R"({"id":"v-yanked","version":"2.0.0","status":"yanked","publishedAt":"2026-03-01T00:00:00Z"}])";
};

TEST_F(PlatformSocialTest, RatingsLookUpTheNewestVersionOrWithdraw) {
  api.on("GET", "/v1/mods/a%20b/x%2By/versions", json_reply(std::string(kListing)));
  api.on("PUT", "/v1/mods/a%20b/x%2By/rating", json_reply(R"({"ok":true})"));
  auto rated = social(core::social::Rate{"a b", "x+y", 4});
  ASSERT_TRUE(rated) << rated.error().message();
  EXPECT_TRUE(std::holds_alternative<core_types::social_reply::Done>(*rated));
  auto put = api.requests_to("PUT", "/v1/mods/a%20b/x%2By/rating");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].body, R"({"stars":4,"versionId":"v-new"})");
  EXPECT_EQ(put[0].header("Authorization"), "Bearer token-1");

  // Out of range: nothing at all is sent.
  const auto before = api.requests().size();
  for (std::uint8_t stars : {0, 6}) {
    auto refused = social(core::social::Rate{"a b", "x+y", stars});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Ratings are 1 to 5 stars.");
    EXPECT_TRUE(refused.error().is<core_types::error_kind::Validation>());
  }
  EXPECT_EQ(api.requests().size(), before);

  // Withdrawing: DELETE without a body and without a lookup.
  api.on("DELETE", "/v1/mods/a%20b/x%2By/rating", Reply{204, "", {}, ""});
  auto cleared = social(core::social::Rate{"a b", "x+y", std::nullopt});
  ASSERT_TRUE(cleared) << cleared.error().message();
  ASSERT_EQ(api.requests().size(), before + 1);
  EXPECT_EQ(api.requests().back().method, "DELETE");
  EXPECT_EQ(api.requests().back().body, "");

  // A rating answered 204 without a body is no JSON answer.
  api.on("PUT", "/v1/mods/a%20b/x%2By/rating", Reply{204, "", {}, ""});
  auto empty = social(core::social::Rate{"a b", "x+y", 5});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().get_if<core_types::error_kind::Platform>()->code, "bad_response");

  // Only yanked versions: the lookup's error, no PUT.
  api.on("GET", "/v1/mods/ab/cd/versions",
         json_reply(R"([{"id":"y","version":"1.0.0","status":"yanked","publishedAt":"2026-01-01T00:00:00Z"}])"));
  auto none = social(core::social::Rate{"ab", "cd", 5});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "version `ab/cd` was not found.");
  EXPECT_TRUE(api.requests_to("PUT", "/v1/mods/ab/cd/rating").empty());
}

TEST_F(PlatformSocialTest, FollowsReportsPinsAndTheirBodies) {
  const Reply no_content{204, "", {}, ""};
  api.on("POST", "/v1/follow", no_content);
  api.on("DELETE", "/v1/follow", no_content);
  api.on("POST", "/v1/reports", no_content);
  api.on("PUT", "/v1/comments/c%2F1/pin", no_content);
  const std::vector<std::pair<core_types::SocialRequest, std::string>> cases{
      {core::social::Follow{"alice", core_types::FollowTargetKind::User, true}, R"({"targetKind":"user","target":"alice"})"},
      {core::social::Follow{"ab/cd", core_types::FollowTargetKind::Project, false},
       R"({"targetKind":"project","target":"ab/cd"})"},
      {core::social::ReportContent{core_types::ReportSubjectKind::Comment, "c1", "spam", std::nullopt},
       R"({"subjectKind":"comment","subjectId":"c1","reason":"spam"})"},
      {core::social::ReportContent{core_types::ReportSubjectKind::Version, "v1", "malware", "it \"steals\""},
       R"({"subjectKind":"version","subjectId":"v1","reason":"malware","details":"it \"steals\""})"},
      {core::social::PinComment{"c/1", true}, R"({"pinned":true})"},
  };
  for (const auto& [request, body] : cases) {
    auto done = social(request);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(std::holds_alternative<core_types::social_reply::Done>(*done));
    EXPECT_EQ(api.requests().back().body, body);
  }
  EXPECT_EQ(api.requests()[1].method, "DELETE");

  // Without a token nothing is sent.
  const auto before = api.requests().size();
  auto signed_out = social(core::social::Follow{"alice", core_types::FollowTargetKind::User, true}, std::nullopt);
  ASSERT_FALSE(signed_out);
  EXPECT_TRUE(signed_out.error().is<core_types::error_kind::NotSignedIn>());
  EXPECT_EQ(api.requests().size(), before);
}

// Only a JSON string gives a text: the kinds' JSON forms give the texts the calls send.
TEST(JsonStringValue, TextOfAStringOnly) {
  const std::pair<std::optional<json::JsonValue>, std::optional<std::string>> cases[] = {
      {json::JsonValue("user"), "user"},
      {json::JsonValue(""), ""},
      {core_types::follow_target_kind_json(core_types::FollowTargetKind::Project), "project"},
      {core_types::report_subject_kind_json(core_types::ReportSubjectKind::Comment), "comment"},
      {json::JsonValue(3), std::nullopt},
      {json::JsonValue(nullptr), std::nullopt},
      {json::JsonValue(json::Array{json::JsonValue("user")}), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json_string_value(value), text);
}

TEST_F(PlatformSocialTest, CommentsAndCompatibilityReportsReadTheirAnswers) {
  struct Case {
    std::string answer;
    std::optional<std::string> id;  // none: "missing comment id"
  };
  for (const auto& c : std::vector<Case>{{R"({"id":"c-9","body":"x"})", "c-9"},
                                         {R"({"id":""})", ""},
                                         {R"({"body":"x"})", std::nullopt},
                                         {R"({"id":7})", std::nullopt}}) {
    api.on("POST", "/v1/mods/ab/cd/comments", json_reply(c.answer, 201));
    auto posted = social(core::social::Comment{"ab", "cd", "**hi**", std::nullopt});
    if (c.id) {
      ASSERT_TRUE(posted) << posted.error().message();
      EXPECT_EQ(std::get<core_types::social_reply::CommentPosted>(*posted).id, *c.id);
    } else {
      ASSERT_FALSE(posted);
      EXPECT_NE(posted.error().message().find("missing comment id"), std::string::npos) << posted.error().message();
    }
  }
  EXPECT_EQ(api.requests().back().body, R"({"bodyMd":"**hi**"})");
  ASSERT_TRUE(social(core::social::Comment{"ab", "cd", "re", "c-1"}).error().message().size());
  EXPECT_EQ(api.requests().back().body, R"({"bodyMd":"re","parentId":"c-1"})");

  const auto sent_build = manifest::parse_build_version("1.0.2372").value();
  struct CompatCase {
    std::string answer;
    std::string build;
    std::uint32_t up = 0;
    std::uint32_t down = 0;
  };
  for (const auto& c : std::vector<CompatCase>{{R"({"build":"1.0.2400","votesUp":3,"votesDown":1})", "1.0.2400", 3, 1},
                                               {R"({"build":"1.0.2400"})", "1.0.2400", 0, 0},
                                               {R"(["1.0.7",4,2])", "1.0.7", 4, 2},
                                               {R"({"build":"latest","votesUp":1})", "1.0.2372", 1, 0}}) {
    api.on("POST", "/v1/versions/v%201/compat-reports", json_reply(c.answer));
    auto reported = social(core::social::CompatReport{"v 1", sent_build, false});
    ASSERT_TRUE(reported) << reported.error().message();
    const auto& votes = std::get<core_types::social_reply::CompatReport>(*reported);
    EXPECT_EQ(votes.build.to_string(), c.build);
    EXPECT_EQ(votes.votes_up, c.up);
    EXPECT_EQ(votes.votes_down, c.down);
  }
  EXPECT_EQ(api.requests().back().body, R"({"build":"1.0.2372","works":false})");
  api.on("POST", "/v1/versions/v%201/compat-reports", json_reply(R"({"votesUp":1})"));
  EXPECT_FALSE(social(core::social::CompatReport{"v 1", sent_build, true}));
  // Moved elsewhere by the service, an answer that does not read is named by the address asked.
  api.on("POST", "/v1/versions/v%201/compat-reports", Reply{307, "", {{"Location", "/v1/compat-elsewhere"}}, "text/plain"});
  api.on("POST", "/v1/compat-elsewhere", json_reply(R"({"votesUp":1})"));
  auto moved = social(core::social::CompatReport{"v 1", sent_build, true});
  ASSERT_FALSE(moved);
  EXPECT_EQ(api.requests_to("POST", "/v1/compat-elsewhere").size(), 1u);
  EXPECT_NE(moved.error().message().find("v1/versions/v%201/compat-reports: missing field `build`"), std::string::npos)
      << moved.error().message();
}

TEST_F(PlatformSocialTest, FetchedCollectionsKeepTheReadableItems) {
  api.on("GET", "/v1/collections/a%20b%2Bc",
         json_reply(R"({"id":"a b+c","name":"Set","description":null,"url":"u","visibility":"public","items":[)"
                    R"({"ref":"ab/one","version":"1.0.0","options":{"t":true,"n":3,"m":["a",1],"e":[],"s":"x"}},)"
                    R"({"ref":{"owner":"ab","slug":"two"},"versionId":"v2"},)"
                    R"({"mod":{"ref":{"owner":"ab","slug":"three"},"name":"x"},"version":"2.0.0-rc.1","enabled":false},)"
                    R"({"mod":{"ref":"ab/four"},"version":"01.0.0"},)"
                    R"({"mod":{"ref":{"owner":"ab"}},"version":"1.0.0"},)"
                    R"({"ref":"Ab/five","version":"1.0.0"},)"
                    R"({"mod":{"ref":"ab/six"},"version":"1.0.0","options":["x"]}]})"));
  auto answer = run(platform().collections(core_types::collection_call::Fetch{"a b+c"}));
  ASSERT_TRUE(answer) << answer.error().message();
  const auto& fetched = std::get<core_types::collection_answer::Collection>(*answer).collection;
  EXPECT_EQ(fetched.id, "a b+c");
  EXPECT_FALSE(fetched.description);
  ASSERT_EQ(fetched.items.size(), 3u);
  EXPECT_EQ(fetched.items[0].ref.to_string(), "ab/one");
  EXPECT_EQ(fetched.items[0].options, (manifest::OptionValues{{"e", std::vector<std::string>{}},
                                                              {"s", std::string("x")},
                                                              {"t", true}}));
  EXPECT_EQ(fetched.items[1].ref.to_string(), "ab/three");
  EXPECT_EQ(fetched.items[1].version, version_of("2.0.0-rc.1"));
  EXPECT_TRUE(fetched.items[1].enabled);
  EXPECT_EQ(fetched.items[2].ref.to_string(), "ab/six");
  EXPECT_TRUE(fetched.items[2].options.empty());

  for (const char* bad : {R"({"id":"x","name":"n","items":null})", R"({"id":"x"})",
                          R"({"id":"x","name":"n","items":[{"version":3}]})"}) {
    api.on("GET", "/v1/collections/x", json_reply(bad));
    auto failed = run(platform().collections(core_types::collection_call::Fetch{"x"}));
    ASSERT_FALSE(failed) << bad;
    EXPECT_EQ(failed.error().get_if<core_types::error_kind::Platform>()->status, 502) << bad;
  }
}

TEST_F(PlatformSocialTest, PublishingLooksUpEachEnabledItemThenCreates) {
  api.on("GET", "/v1/mods/ab/one/versions", json_reply(std::string(kListing)));
  api.on("GET", "/v1/mods/ab/three/versions", json_reply(std::string(kListing)));
  api.on("POST", "/v1/collections", json_reply(R"({"id":"new id/1","name":"Set","extra":[1]})", 201));
  core_types::collection_call::Publish publish;
  publish.name = "Set";
  publish.visibility = core_types::CollectionVisibility::Unlisted;
  publish.items = {
      {manifest::RefParts{"ab", "one"}, version_of("1.0.0"),
       manifest::OptionValues{{"b", true}, {"a", std::string("t")}, {"c", std::vector<std::string>{"x", "y"}}}, true},
      {manifest::RefParts{"ab", "two"}, version_of("1.0.0"), {}, false},
      {manifest::RefParts{"ab", "three"}, version_of("1.1.0"), {}, true},
  };
  auto answer = run(platform().collections(publish));
  ASSERT_TRUE(answer) << answer.error().message();
  const auto& published = std::get<core_types::collection_answer::Published>(*answer);
  EXPECT_EQ(published.id, "new id/1");
  EXPECT_EQ(published.url, "https://site.test/collections/new%20id/1");
  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/v1/mods/ab/one/versions");
  EXPECT_EQ(requests[1].target, "/v1/mods/ab/three/versions");
  EXPECT_EQ(requests[2].body,
            R"({"name":"Set","visibility":"unlisted","items":[{"versionId":"v-old","options":{"a":"t","b":true,)"
            R"("c":["x","y"]}},{"versionId":"v-new"}]})");

  // Without a token: the lookups happen, then NotSignedIn and nothing is created.
  publish.description = "";
  auto signed_out = run(platform(std::nullopt).collections(publish));
  ASSERT_FALSE(signed_out);
  EXPECT_TRUE(signed_out.error().is<core_types::error_kind::NotSignedIn>());
  EXPECT_EQ(api.requests().size(), 5u);

  // A failing lookup ends the publish: later items are not looked up, nothing is created.
  publish.items[0].version = version_of("9.9.9");
  auto missing = run(platform().collections(publish));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "version `ab/one@9.9.9` was not found.");
  EXPECT_EQ(api.requests().size(), 6u);

  // An empty description is sent; no enabled item sends an empty list.
  for (auto& item : publish.items) item.enabled = false;
  ASSERT_TRUE(run(platform().collections(publish)));
  EXPECT_EQ(api.requests().back().body, R"({"name":"Set","description":"","visibility":"unlisted","items":[]})");
}

}  // namespace
}  // namespace qv::net
