// Creating, changing, deleting and transferring studio projects, and their analytics, over the
// fake web API.
#include <chrono>
#include <memory>
#include <mutex>

#include <gmock/gmock.h>

#include "qv/backend/studio/studio_checks.hpp"
#include "studio_commands_fixture.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::commands::studio_test {
namespace {

std::string project_page_routes(net::testing::FakeWebApi& api, std::string_view id) {
  api.on("GET", fmt::format("/v1/projects/{}/versions", id), json_reply(R"({"items":[]})"));
  api.on("GET", fmt::format("/v1/projects/{}/media", id), json_reply(R"({"items":[]})"));
  return wire_project(id);
}

TEST_F(StudioCommandsTest, EveryCommandNeedsASignedInCreatorExceptTheOwnerRoleRefusals) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"studio_projects_list", "{}"},
      {"studio_project_get", R"({"projectId":"p1"})"},
      {"studio_project_create", R"({"project":{"slug":"a","name":"","summary":"","kind":"config","categories":[],"tags":[],"license":"","nsfw":false}})"},
      {"studio_project_update", R"({"projectId":"p1","patch":{"licenseText":"x","links":{"homepage":"ftp://x"}}})"},
      {"studio_project_delete", R"({"projectId":"p1"})"},
      {"studio_project_transfer", R"({"projectId":"p1","toHandle":"x"})"},
      {"studio_members_list", R"({"projectId":"p1"})"},
      {"studio_member_invite", R"({"projectId":"p1","handle":"x","role":"maintainer"})"},
      {"studio_member_update", R"({"projectId":"p1","userId":"u1","role":"uploader"})"},
      {"studio_member_remove", R"({"projectId":"p1","userId":"u1"})"},
      {"studio_analytics", R"({"projectId":"p1","days":0})"},
      {"studio_media_remove", R"({"projectId":"p1","mediaId":"m1"})"},
      {"studio_media_arrange", R"({"projectId":"p1","order":[],"featured":"m9"})"},
  };
  for (const auto& [name, args] : refused) EXPECT_EQ(call(name, args), kStudioSignedOut) << name;
  // The owner role is refused before anything else, signed out or not.
  EXPECT_EQ(call("studio_member_invite", R"({"projectId":"p1","handle":"x","role":"owner"})"),
            studio_validation("Invite maintainers or uploaders; transfer the project to change its owner."));
  EXPECT_EQ(call("studio_member_update", R"({"projectId":"p1","userId":"u1","role":"owner"})"),
            studio_validation("Transfer the project to make someone else the owner."));
  EXPECT_TRUE(own_requests().empty());
}

TEST_F(StudioCommandsTest, WithoutTheLibraryTheCauseComesBeforeTheOperationsOwnChecks) {
  auto failed = std::make_shared<backend::RealBackend>(config, std::nullopt, backend::LibraryFailure{"library.db: locked", true},
                                                       nullptr);
  failed->attach_runtime(runtime);
  state = std::make_unique<AppState>(config, failed);
  CommandTable table;
  add_studio_project_commands(table, *state, runtime);
  use_commands(std::move(table));
  const std::string cause = R"(err {"code":"INTERNAL","message":"The app couldn't open its library: library.db: locked"})";
  // Each of these would be refused by its own check (days, link, licence text, handle) with the
  // library open; without it the library's cause is the answer.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"studio_analytics", R"({"projectId":"p1","days":0})"},
      {"studio_analytics", R"({"projectId":"p1","days":366})"},
      {"studio_project_update", R"({"projectId":"p1","patch":{"links":{"homepage":"ftp://x"}}})"},
      {"studio_project_update", R"({"projectId":"p1","patch":{"licenseText":")" + std::string(20001, 'a') + R"("}})"},
      {"studio_project_transfer", R"({"projectId":"p1","toHandle":"x"})"},
      {"studio_member_invite", R"({"projectId":"p1","handle":"x","role":"maintainer"})"},
  };
  for (const auto& [name, args] : cases) EXPECT_EQ(call(name, args), cause) << name << " " << args.substr(0, 60);
  // The owner role stays refused before anything else.
  EXPECT_EQ(call("studio_member_invite", R"({"projectId":"p1","handle":"x","role":"owner"})"),
            studio_validation("Invite maintainers or uploaders; transfer the project to change its owner."));
  EXPECT_TRUE(own_requests().empty());
}

TEST_F(StudioCommandsTest, CreateSendsTheWholeDraftAndAnswersTheNewProjectsPage) {
  sign_in();
  api.on("POST", "/v1/projects", json_reply(project_page_routes(api, "p9")));
  const std::string page = call("studio_project_create", R"({"project":{"slug":"road-pack","name":"  Road ","summary":"s",)"
                                                         R"("kind":"script","categories":["maps"],"tags":[],"license":"MIT","nsfw":true,"x":1}})");
  EXPECT_TRUE(page.starts_with(R"(ok {"id":"p9","ref":"x1/road-pack")")) << page;
  EXPECT_EQ(seen().front(), R"(POST /v1/projects {"categories":["maps"],"kind":"script","license":"MIT","name":"  Road ","nsfw":true,)"
                            R"("slug":"road-pack","summary":"s","tags":[]})");

  // The draft's argument errors, before anything is sent.
  const std::size_t sent = own_requests().size();
  const std::vector<std::pair<std::string, std::string>> bad = {
      {R"({"project":{"slug":"a","name":"n","summary":"s","kind":"config","categories":[],"tags":[]}})", "missing field `license`"},
      {R"({"project":{"slug":"a","name":"n","summary":"s","kind":"config","categories":[],"tags":[],"license":"","nsfw":null}})", "invalid type"},
      {R"({"project":"road-pack"})", "invalid type"},
      {R"({"project":["a","n","s","config",[],[],"MIT"]})", "invalid length 7"},
  };
  for (const auto& [args, reason] : bad) {
    const std::string answer = call("studio_project_create", args);
    EXPECT_TRUE(answer.starts_with(R"(err "invalid args `project` for command `studio_project_create`: )")) << answer;
    EXPECT_NE(answer.find(reason), std::string::npos) << answer;
  }
  EXPECT_EQ(call("studio_project_create", "{}"), missing_key("studio_project_create", "project"));
  EXPECT_EQ(own_requests().size(), sent);
}

TEST_F(StudioCommandsTest, UpdateSendsOnlyWhatThePatchSetsAfterItsChecks) {
  sign_in();
  api.on("PATCH", "/v1/projects/p1", json_reply(project_page_routes(api, "p1")));
  struct Case {
    std::string patch;
    std::string body;
  };
  const std::vector<Case> sent = {
      {"{}", "{}"},
      {R"({"links":{"discord":"https://discord.gg/x"}})", R"({"links":{"discord":"https://discord.gg/x"}})"},
      {R"({"links":{"homepage":null}})", R"({"links":{}})"},
      {R"({"visibility":"archived"})", R"({"visibility":"archived"})"},
      {R"({"visibility":{"unlisted":null},"nsfw":null,"slug":"x"})", R"({"visibility":"unlisted"})"},
      {R"(["Name"])", R"({"name":"Name"})"},
      {R"({"licenseText":"","kind":"loader","tags":[],"links":{"homepage":"HTTPS://a.example/"}})",
       R"({"kind":"loader","licenseText":"","links":{"homepage":"HTTPS://a.example/"},"tags":[]})"},
  };
  for (const auto& c : sent) {
    const std::string answer = call("studio_project_update", fmt::format(R"({{"projectId":"p1","patch":{}}})", c.patch));
    EXPECT_TRUE(answer.starts_with(R"(ok {"id":"p1")")) << c.patch << " " << answer;
    EXPECT_EQ(api.requests_to("PATCH", "/v1/projects/p1").back().body, c.body) << c.patch;
  }
  const std::size_t before = own_requests().size();

  // 20,000 characters of two bytes each pass; 20,001 ASCII characters do not.
  std::string long_text;
  for (int i = 0; i < 20'000; ++i) long_text += "é";
  EXPECT_TRUE(call("studio_project_update", json::to_compact(json::JsonValue(json::Object{
                                                {"projectId", "p1"}, {"patch", json::Object{{"licenseText", long_text}}}})))
                  .starts_with("ok "));
  EXPECT_EQ(own_requests().size(), before + 3);  // the change and the page's two reads
  const std::vector<std::pair<std::string, std::string>> refused = {
      {json::to_compact(json::JsonValue(json::Object{{"licenseText", std::string(20'001, 'a')}})),
       "The license text can be at most 20,000 characters."},
      {R"({"links":{"homepage":"ftp://a.example"}})", "The homepage link must be a web address (https://…)."},
      {R"({"links":{"source":""}})", "The source link must be a web address (https://…)."},
      {fmt::format(R"({{"links":{{"donate":"https://a.example/{}"}}}})", std::string(483, 'x')),
       "The donate link must be a web address (https://…)."},
      {fmt::format(R"({{"licenseText":"{}","links":{{"issues":"nope"}}}})", std::string(20'001, 'a')),
       "The issues link must be a web address (https://…)."},
  };
  for (const auto& [patch, message] : refused) {
    EXPECT_EQ(call("studio_project_update", fmt::format(R"({{"projectId":"p1","patch":{}}})", patch)), studio_validation(message));
  }
  // 500 bytes pass.
  EXPECT_TRUE(call("studio_project_update",
                   fmt::format(R"({{"projectId":"p1","patch":{{"links":{{"donate":"https://a.example/{}"}}}}}})", std::string(482, 'x')))
                  .starts_with("ok "));
  EXPECT_EQ(own_requests().size(), before + 6);
  const std::string twelve = call("studio_project_update", R"({"projectId":"p1","patch":[null,null,null,null,null,null,null,null,null,null,null,null]})");
  EXPECT_TRUE(twelve.starts_with(R"(err "invalid args `patch` for command `studio_project_update`: invalid length 12)")) << twelve;
  EXPECT_TRUE(call("studio_project_update", R"({"projectId":"p1","patch":{"visibility":"draft"}})")
                  .starts_with(R"(err "invalid args `patch` for command `studio_project_update`: unknown variant)"));
}

TEST_F(StudioCommandsTest, DeleteAndTransferAnswerNullAndSendEncodedIdsAndTheNormalizedHandle) {
  sign_in();
  api.on("DELETE", "/v1/projects/a+b%2Fc", json_reply(R"({"deleted":true})"));
  EXPECT_EQ(call("studio_project_delete", R"({"projectId":"a b/c"})"), "ok null");
  api.on("POST", "/v1/projects/p1/transfer", json_reply(wire_project("p1")));
  EXPECT_EQ(call("studio_project_transfer", R"({"projectId":"p1","toHandle":"  @@Foo-Bar "})"), "ok null");
  EXPECT_EQ(seen(), (std::vector<std::string>{"DELETE /v1/projects/a+b%2Fc", R"(POST /v1/projects/p1/transfer {"to":"foo-bar"})"}));

  // The answer must be a project; a handle that is none is refused before anything is sent.
  api.on("POST", "/v1/projects/p1/transfer", json_reply(R"({"ok":true})"));
  EXPECT_TRUE(call("studio_project_transfer", R"({"projectId":"p1","toHandle":"foo"})").starts_with(R"(err {"code":"API_ERROR")"));
  const std::size_t sent = own_requests().size();
  EXPECT_EQ(call("studio_project_transfer", R"({"projectId":"p1","toHandle":" @F "})"), studio_validation(R"(\"@F\" isn't a Quorvel handle.)"));
  EXPECT_EQ(call("studio_project_transfer", R"({})"), missing_key("studio_project_transfer", "projectId"));
  EXPECT_EQ(own_requests().size(), sent);
}

TEST_F(StudioCommandsTest, AnalyticsAsksForTheDaysEndingTodayInUtc) {
  sign_in();
  const std::string reply =
      R"({"from":"2025-03-01","to":"2025-03-08","totals":{"downloads":5,"uniqueInstalls":4,"followers":3,"x":0},)"
      R"("series":[{"date":"2025-03-08","downloads":5,"uniqueInstalls":4}],"byVersion":[{"version":"1.0.0","downloads":5}]})";
  // Every range of the project gets the answer set last.
  struct Answer {
    std::mutex mutex;
    Reply reply;
  };
  auto current = std::make_shared<Answer>();
  const auto answer_with = [current](Reply reply) {
    std::lock_guard lock(current->mutex);
    current->reply = std::move(reply);
  };
  answer_with(json_reply(reply));
  api.on_matching("GET", R"(/v1/projects/p1/analytics\?.*)", [current](const httplib::Request&) {
    std::lock_guard lock(current->mutex);
    return current->reply;
  });
  const std::string answer =
      R"(ok {"from":"2025-03-01","to":"2025-03-08","totals":{"downloads":5,"uniqueInstalls":4,"followers":3},)"
      R"("series":[{"date":"2025-03-08","downloads":5,"uniqueInstalls":4}],"byVersion":[{"version":"1.0.0","downloads":5}]})";
  // Today is the system clock's day in UTC, read before and after the call (the two differ only
  // when the day turns meanwhile); the range runs back days - 1 days from it.
  for (const std::uint32_t days : {7U, 1U, 365U}) {
    SCOPED_TRACE(days);
    const auto before = std::chrono::system_clock::now();
    EXPECT_EQ(call("studio_analytics", fmt::format(R"({{"projectId":"p1","days":{}}})", days)), answer);
    const auto after = std::chrono::system_clock::now();
    const auto asked = [&](std::chrono::system_clock::time_point now) {
      const auto [from, to] = backend::analytics_range_ending(days, now);
      return fmt::format("GET /v1/projects/p1/analytics?from={}&to={}", from, to);
    };
    EXPECT_THAT(seen().back(), ::testing::AnyOf(asked(before), asked(after)));
  }
  EXPECT_EQ(own_requests().size(), 3U);

  for (const std::string days : {"0", "366"}) {
    EXPECT_EQ(call("studio_analytics", R"({"projectId":"p1","days":)" + days + "}"), studio_validation("Pick a range of 1 to 365 days."));
  }
  for (const std::string days : {"7.5", "-1", "\"7\"", "4294967296", "null"}) {
    const std::string refused = call("studio_analytics", R"({"projectId":"p1","days":)" + days + "}");
    EXPECT_TRUE(refused.starts_with(R"(err "invalid args `days` for command `studio_analytics`)") ||
                refused == missing_key("studio_analytics", "days"))
        << days << " " << refused;
  }
  EXPECT_EQ(call("studio_analytics", R"({"days":"x"})"), missing_key("studio_analytics", "projectId"));
  EXPECT_EQ(own_requests().size(), 3U);

  // Replies that are no analytics record, and a refused session.
  answer_with(json_reply(R"({"from":"a","to":"b","totals":{"downloads":1,"uniqueInstalls":1,"followers":1},"series":[]})"));
  EXPECT_EQ(call("studio_analytics", R"({"projectId":"p1","days":7})"),
            R"(err {"code":"INTERNAL","message":"unexpected data shape: missing field `byVersion`"})");
  answer_with(json_reply(R"({"from":"a","to":"b","totals":{"downloads":-1,"uniqueInstalls":1,"followers":1},"series":[],"byVersion":[]})"));
  EXPECT_TRUE(call("studio_analytics", R"({"projectId":"p1","days":7})").starts_with(R"(err {"code":"INTERNAL","message":"unexpected data shape: )"));
  answer_with(json_reply(R"({"title":"Unauthorized","status":401})", 401));
  EXPECT_TRUE(call("studio_analytics", R"({"projectId":"p1","days":7})").starts_with(R"(err {"code":"NOT_SIGNED_IN")"));
}

}  // namespace
}  // namespace qv::commands::studio_test
