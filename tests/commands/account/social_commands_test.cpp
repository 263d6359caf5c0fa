// The social and collection commands over a real backend and the fakes of
// real_backend_commands_fixture.hpp.
#include "qv/commands/account/social_commands.hpp"

#include <gtest/gtest.h>

#include "qv/core/session/auth_service.hpp"
#include "qv/platform/json/write.hpp"
#include "real_backend_commands_fixture.hpp"
#include "signed_in_user.hpp"

namespace qv::commands {
namespace {

using namespace std::chrono_literals;
using net::test::IdpReply;
using net::testing::json_reply;
using net::testing::Reply;

constexpr std::string_view kGuardRefusal = R"(err {"code":"NOT_SIGNED_IN","message":"Sign in to Quorvel to do this."})";
constexpr std::string_view kOfflineRefusal =
    R"(err {"code":"OFFLINE","message":"You appear to be offline: this needs a connection to the platform"})";

std::string validation(std::string_view message) {
  return fmt::format(R"(err {{"code":"VALIDATION","message":"{}"}})", message);
}

class SocialCommands : public fixtures::RealBackendCommandsTest {
 protected:
  void SetUp() override {
    RealBackendCommandsTest::SetUp();
    overrides.site_url = "https://site.example/any/path";
    wire_backend();
    if (HasFatalFailure()) return;
    CommandTable table;
    add_social_commands(table, *state);
    use_commands(std::move(table));
  }
  void TearDown() override { runtime.stop(); }

  core_types::LibraryRepo& library() { return *backend->services()->get().ports.repo; }

  void sign_in() {
    ASSERT_TRUE(auth().complete_sign_in(test_accounts::ada_signed_in(platform::now(), "access-1", "rt-1")));
  }
  // Signed in, but the platform could not be reached: offline grace without a token.
  void go_offline() {
    sign_in();
    auto session = auth().load_session();
    ASSERT_TRUE(session && *session);
    provider.script("POST /user_management/authenticate", {net::test::IdpReply{503, R"({"error":"unavailable"})"}});
    (void)platform::run_sync(runtime, auth().refresh_session(true));
    ASSERT_TRUE(std::holds_alternative<core::session_state::OfflineGrace>(auth().state()));
  }
};

TEST_F(SocialCommands, SignedOutEveryOperationIsRefusedFirstWhateverItsArguments) {
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"social_rate", R"({"modRef":"no ref","stars":9})"},
      {"social_follow", R"({"targetKind":"user","target":" ","on":true})"},
      {"social_report", R"({"subjectKind":"comment","subjectId":"","reason":""})"},
      {"social_comment", R"({"modRef":"a/b","body":" "})"},
      {"social_comment_edit", R"({"commentId":"a/b","body":"x"})"},
      {"social_comment_pin", R"({"commentId":"","pinned":true})"},
      {"social_comment_delete", R"({"commentId":".."})"},
      {"collections_mine", "{}"},
      {"collection_get", R"({"id":"."})"},
      {"collections_delete", R"({"id":"c1"})"},
      {"collections_create", R"({"name":" ","visibility":"public","items":[]})"},
      {"collections_update", R"({"id":"c1","name":"n","visibility":"private"})"},
      {"collections_add_items", R"({"id":"c1","items":[]})"},
      {"collections_publish", R"({"profileId":"p","name":"n","visibility":"unlisted"})"},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args), kGuardRefusal) << name;
  EXPECT_TRUE(own_requests().empty());
}

TEST_F(SocialCommands, InOfflineGraceArgumentsAreCheckedBeforeTheOnlineGate) {
  go_offline();
  api.on("GET", "/v1/collections/c1", json_reply(R"({"id":"c1","name":"N","items":[]})"));
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"social_comment", R"({"modRef":"ab/cd","body":" \n "})", validation("A comment can't be empty.")},
      {"social_comment", R"({"modRef":"ab/cd","body":"Nice"})", std::string(kOfflineRefusal)},
      {"social_report", R"({"subjectKind":"project","subjectId":"p1","reason":"  "})",
       validation("A report needs a subject and a reason.")},
      {"social_report", R"({"subjectKind":"project","subjectId":"p1","reason":"broken"})", std::string(kOfflineRefusal)},
      {"social_rate", R"({"modRef":"ab/cd","stars":0})", validation("A rating has 1 to 5 stars.")},
      {"social_rate", R"({"modRef":"ab/cd","stars":4})", std::string(kOfflineRefusal)},
      {"collections_delete", R"({"id":"a/b"})", validation("That isn't a collection id.")},
      {"collections_mine", "{}", std::string(kOfflineRefusal)},
      {"collections_add_items", R"({"id":"c1","items":[]})", R"(ok {"added":0})"},
      {"collections_publish", R"({"profileId":"p","name":"n","visibility":"public","collectionId":"x.y"})",
       validation("That isn't a collection id.")},
  };
  for (const auto& [name, args, expected] : cases) EXPECT_EQ(call(name, args), expected) << name << " " << args;
  EXPECT_TRUE(own_requests().empty());

  // Reading one collection has no online gate and needs no token.
  EXPECT_EQ(call("collection_get", R"({"id":" c1 "})"), R"(ok {"id":"c1","items":[],"name":"N"})");
  const auto reads = api.requests_to("GET", "/v1/collections/c1");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_FALSE(reads[0].header("Authorization"));
}

TEST_F(SocialCommands, RatingsFollowsAndReportsTravelOnThePlatformRoad) {
  sign_in();
  api.on("GET", "/v1/mods/ab/cd/versions",
         json_reply(R"([{"id":"v1","version":"1.0.0","publishedAt":"2025-01-01T00:00:00Z"},)"
                    R"({"id":"v3","version":"3.0.0","status":"yanked","publishedAt":"2025-01-03T00:00:00Z"},)"
                    R"({"id":"v2","version":"2.0.0","publishedAt":"2025-01-02T00:00:00Z"}])"));
  api.on("GET", "/v1/mods/ab/gone/versions",
         json_reply(R"({"items":[{"id":"v9","version":"1.0.0","status":"yanked","publishedAt":"2025-01-01T00:00:00Z"}]})"));
  api.on("PUT", "/v1/mods/ab/cd/rating", json_reply(R"({"ok":true})"));
  api.on("DELETE", "/v1/mods/ab/cd/rating", Reply{204, "", {}, "application/json"});
  api.on("POST", "/v1/follow", Reply{204, "", {}, "application/json"});
  api.on("DELETE", "/v1/follow", Reply{204, "", {}, "application/json"});
  api.on("POST", "/v1/reports", Reply{201, "", {}, "application/json"});

  EXPECT_EQ(call("social_rate", R"({"modRef":" ab/cd ","stars":5})"), "ok null");
  EXPECT_EQ(seen(), (std::vector<std::string>{"GET /v1/mods/ab/cd/versions",
                                              R"(PUT /v1/mods/ab/cd/rating {"stars":5,"versionId":"v2"})"}));
  EXPECT_EQ(own_requests()[1].header("Authorization"), "Bearer access-1");

  // Refusals before anything is sent.
  EXPECT_EQ(call("social_rate", R"({"modRef":"ab/cd","stars":0})"), validation("A rating has 1 to 5 stars."));
  EXPECT_EQ(call("social_rate", R"({"modRef":"ab/cd","stars":6})"), validation("A rating has 1 to 5 stars."));
  EXPECT_EQ(call("social_rate", R"({"modRef":"abcd","stars":1})"),
            validation(R"(\"abcd\" isn't a mod reference (owner/slug): `abcd` must have the form `owner/slug`)"));
  EXPECT_EQ(call("social_rate", R"({"modRef":"ab/cd","stars":256})"),
            R"(err "invalid args `stars` for command `social_rate`: invalid value: integer `256`, expected u8")");
  EXPECT_EQ(call("social_follow", R"({"targetKind":"user","target":" \t","on":true})"), validation("Nothing to follow."));
  EXPECT_EQ(own_requests().size(), 2u);

  // No stars takes the rating back; every version yanked leaves nothing to rate.
  EXPECT_EQ(call("social_rate", R"({"modRef":"ab/cd","stars":null})"), "ok null");
  EXPECT_EQ(call("social_rate", R"({"modRef":"ab/gone","stars":3})"),
            R"(err {"code":"NOT_FOUND","message":"version `ab/gone` was not found."})");

  EXPECT_EQ(call("social_follow", R"({"targetKind":"project","target":" p1 ","on":true})"), "ok null");
  EXPECT_EQ(call("social_follow", R"({"targetKind":"project","target":"p1","on":false})"), "ok null");
  EXPECT_EQ(call("social_report", R"({"subjectKind":"comment","subjectId":" c1 ","reason":" spam ","details":"  "})"),
            "ok null");
  EXPECT_EQ(call("social_report", R"({"subjectKind":"user","subjectId":"u1","reason":"other","details":" why "})"),
            "ok null");
  // Every kind reaches the web service under its own name.
  EXPECT_EQ(call("social_follow", R"({"targetKind":"user","target":"u2","on":true})"), "ok null");
  EXPECT_EQ(call("social_report", R"({"subjectKind":"version","subjectId":"v1","reason":"malware"})"), "ok null");
  EXPECT_EQ(call("social_report", R"({"subjectKind":"project","subjectId":"p1","reason":"broken"})"), "ok null");
  const std::vector<std::string> all = seen();
  EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()),
            (std::vector<std::string>{
                "DELETE /v1/mods/ab/cd/rating", "GET /v1/mods/ab/gone/versions",
                R"(POST /v1/follow {"targetKind":"project","target":"p1"})",
                R"(DELETE /v1/follow {"targetKind":"project","target":"p1"})",
                R"(POST /v1/reports {"subjectKind":"comment","subjectId":" c1 ","reason":"spam"})",
                R"(POST /v1/reports {"subjectKind":"user","subjectId":"u1","reason":"other","details":"why"})",
                R"(POST /v1/follow {"targetKind":"user","target":"u2"})",
                R"(POST /v1/reports {"subjectKind":"version","subjectId":"v1","reason":"malware"})",
                R"(POST /v1/reports {"subjectKind":"project","subjectId":"p1","reason":"broken"})"}));
}

TEST_F(SocialCommands, CommentsArePostedEditedPinnedAndDeleted) {
  sign_in();
  api.on("POST", "/v1/mods/ab/cd/comments", [](const httplib::Request& req) {
    // A reply that lacks "createdAt" although the comment was stored.
    if (req.body.find("broken") != std::string::npos) return json_reply(R"({"id":"k2","bodyHtml":"<p>broken</p>"})", 201);
    return json_reply(R"({"id":"k1","bodyHtml":"<p>Nice</p>","createdAt":"2025-03-07T12:00:00Z","extra":1})", 201);
  });
  api.on("PATCH", "/v1/comments/k1", json_reply(R"({"editedAt":"2025-03-07T13:00:00Z","bodyHtml":"<p>Edited</p>"})"));
  api.on("DELETE", "/v1/comments/k1", Reply{204, "", {}, "application/json"});
  api.on("PUT", "/v1/comments/a%20b%2Fc/pin", Reply{204, "", {}, "application/json"});

  EXPECT_EQ(call("social_comment", R"({"modRef":"ab/cd","body":"  Nice\n  "})"),
            R"(ok {"id":"k1","parentId":null,"bodyHtml":"<p>Nice</p>","createdAt":"2025-03-07T12:00:00Z"})");
  EXPECT_EQ(call("social_comment", R"({"modRef":"ab/cd","body":"Nice","parentId":" k0 "})").substr(0, 2), "ok");
  EXPECT_EQ(call("social_comment", R"({"modRef":"ab/cd","body":"Nice","parentId":""})"),
            validation("That isn't a comment id."));
  EXPECT_EQ(call("social_comment", R"({"modRef":"ab/cd","body":"broken"})"),
            fmt::format(R"(err {{"code":"API_ERROR","details":{{"code":"bad_response","status":502}},"message":"The platform returned an error (502): unexpected response from {}/v1/mods/ab/cd/comments: missing field `createdAt` at line 1 column 38"}})",
                        api.base_url().substr(0, api.base_url().size() - (api.base_url().ends_with("/") ? 1 : 0))));
  EXPECT_EQ(call("social_comment_edit", R"({"commentId":" k1 ","body":"Edited"})"),
            R"(ok {"bodyHtml":"<p>Edited</p>","editedAt":"2025-03-07T13:00:00Z"})");
  EXPECT_EQ(call("social_comment_edit", R"({"commentId":"k/1","body":"Edited"})"), validation("That isn't a comment id."));
  EXPECT_EQ(call("social_comment_delete", R"({"commentId":"k 1"})"), validation("That isn't a comment id."));
  EXPECT_EQ(call("social_comment_delete", R"({"commentId":"k1"})"), "ok null");
  // A pin takes any id and sends it encoded; blank ids and ids of dots alone are refused.
  EXPECT_EQ(call("social_comment_pin", R"({"commentId":" a b/c ","pinned":true})"), "ok null");
  EXPECT_EQ(call("social_comment_pin", R"({"commentId":" ","pinned":true})"), validation("Choose a comment to pin."));
  EXPECT_EQ(call("social_comment_pin", R"({"commentId":"..","pinned":false})"), validation("Choose a comment to pin."));

  EXPECT_EQ(seen(), (std::vector<std::string>{
                        R"(POST /v1/mods/ab/cd/comments {"bodyMd":"Nice","parentId":null})",
                        R"(POST /v1/mods/ab/cd/comments {"bodyMd":"Nice","parentId":"k0"})",
                        R"(POST /v1/mods/ab/cd/comments {"bodyMd":"broken","parentId":null})",
                        R"(PATCH /v1/comments/k1 {"bodyMd":"Edited"})", "DELETE /v1/comments/k1",
                        R"(PUT /v1/comments/a%20b%2Fc/pin {"pinned":true})"}));
}

TEST_F(SocialCommands, ASecond401AfterOneRenewalIsNotSignedInWithoutAThirdRequest) {
  sign_in();
  // The renewed token is made once: it carries the current second, which may tick during the call.
  const std::string renewed = net::test::access_token("b");
  provider.script("POST /user_management/authenticate", {IdpReply{200, net::test::authenticate_answer(renewed, "rt-2")}});
  api.on("POST", "/v1/mods/ab/cd/comments", json_reply(R"({"title":"Unauthorized","status":401})", 401));
  EXPECT_EQ(call("social_comment", R"({"modRef":"ab/cd","body":"Nice"})"),
            R"(err {"code":"NOT_SIGNED_IN","message":"You need to sign in to do this."})");
  const auto posts = api.requests_to("POST", "/v1/mods/ab/cd/comments");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].header("Authorization"), "Bearer " + renewed);
}

TEST_F(SocialCommands, TheUsersCollectionsAreListedReadAndDeleted) {
  sign_in();
  api.on("GET", "/v1/me/collections",
         json_reply(R"([{"id":"c2","name":"Zeta","visibility":"private","itemsCount":0,"updatedAt":"t2","owner":{}},)"
                    R"({"updatedAt":"t1","itemsCount":4294967295,"visibility":"unlisted","description":"D","name":"Alpha","id":"c1"},)"
                    R"({"id":"c3","name":"Mid","description":null,"visibility":"public","itemsCount":3,"updatedAt":"t3"}])"));
  EXPECT_EQ(call("collections_mine"),
            R"(ok [{"id":"c2","name":"Zeta","description":null,"visibility":"private","itemsCount":0,"updatedAt":"t2"},)"
            R"({"id":"c1","name":"Alpha","description":"D","visibility":"unlisted","itemsCount":4294967295,"updatedAt":"t1"},)"
            R"({"id":"c3","name":"Mid","description":null,"visibility":"public","itemsCount":3,"updatedAt":"t3"}])");
  EXPECT_EQ(api.requests_to("GET", "/v1/me/collections")[0].header("Authorization"), "Bearer access-1");

  // One bad row fails the whole list.
  for (const std::string row : {R"({"id":"c","name":"n","visibility":"public","itemsCount":-1,"updatedAt":"t"})",
                                R"({"id":"c","name":"n","visibility":"friends","itemsCount":1,"updatedAt":"t"})",
                                R"({"id":"c","name":"n","visibility":"public","itemsCount":1.5,"updatedAt":"t"})"}) {
    api.on("GET", "/v1/me/collections", json_reply("[" + row + "]"));
    EXPECT_EQ(call("collections_mine").substr(0, 30), R"(err {"code":"API_ERROR","detai)") << row;
  }
  api.on("GET", "/v1/me/collections", json_reply(R"({"items":[]})"));
  EXPECT_EQ(call("collections_mine").substr(0, 30), R"(err {"code":"API_ERROR","detai)");

  api.on("GET", "/v1/collections/c1", json_reply(R"({"b":[1,null],"a":"x"})"));
  EXPECT_EQ(call("collection_get", R"({"id":"c1"})"), R"(ok {"a":"x","b":[1,null]})");
  EXPECT_EQ(call("collection_get", R"({"id":"nope"})").substr(0, 30), R"(err {"code":"NOT_FOUND","detai)");
  for (const std::string& id : std::vector<std::string>{"a.b", "", "  ", "a/b", "a b", std::string(65, 'a')}) {
    EXPECT_EQ(call("collection_get", R"({"id":")" + id + R"("})"), validation("That isn't a collection id.")) << id;
  }
  api.on("DELETE", "/v1/collections/c1", Reply{204, "", {}, "application/json"});
  api.on("DELETE", "/v1/collections/c9", json_reply(R"({"title":"Forbidden","status":403,"detail":"Not yours"})", 403));
  EXPECT_EQ(call("collections_delete", R"({"id":" c1 "})"), "ok null");
  EXPECT_EQ(call("collections_delete", R"({"id":"c9"})"),
            R"(err {"code":"PERMISSION_DENIED","details":{"code":null,"status":403},"message":"The platform returned an error (403): Forbidden (403): Not yours"})");
  EXPECT_EQ(api.requests_to("GET", "/v1/collections/" + std::string(64, 'a')).size(), 0u);
}

TEST_F(SocialCommands, CollectionsAreCreatedUpdatedAndFilled) {
  sign_in();
  api.on("POST", "/v1/collections", json_reply(R"({"id":"c7","slug":"x"})", 201));
  api.on("PATCH", "/v1/collections/c7", json_reply(R"({"id":"c7"})"));
  api.on("POST", "/v1/collections/c7/items", json_reply(R"({"added":1})"));

  EXPECT_EQ(call("collections_create",
                 R"({"name":"  Night \n drives ","description":" ","visibility":"unlisted","items":[)"
                 R"({"modRef":"Ab/Cd","versionId":" v1 ","version":"1.0.0","options":{}},)"
                 R"({"modRef":"ab/cD","versionId":"v2","version":"2.0.0"},)"
                 R"({"modRef":"ef/gh","versionId":"v3","version":"1.0.0","options":{"b":true,"a":["x"]}}]})"),
            R"(ok {"id":"c7"})");
  EXPECT_EQ(call("collections_update", R"({"id":" c7 ","name":"N","description":" D ","visibility":"private"})"),
            "ok null");
  EXPECT_EQ(call("collections_update", R"({"id":"c7","name":"N","visibility":"public","items":[]})"), "ok null");
  EXPECT_EQ(call("collections_add_items",
                 R"({"id":"c7","items":[{"modRef":"a/b","versionId":"v1","version":"1"},{"modRef":"A/B","versionId":"v2","version":"2"}]})"),
            R"(ok {"added":1})");
  EXPECT_EQ(seen(),
            (std::vector<std::string>{
                R"(POST /v1/collections {"description":null,"items":[{"options":{},"versionId":"v1"},{"options":{"a":["x"],"b":true},"versionId":"v3"}],"name":"Night drives","visibility":"unlisted"})",
                R"(PATCH /v1/collections/c7 {"description":"D","name":"N","visibility":"private"})",
                R"(PATCH /v1/collections/c7 {"description":null,"items":[],"name":"N","visibility":"public"})",
                R"(POST /v1/collections/c7/items {"items":[{"versionId":"v1"}]})"}));

  // The order of the checks: update counts its items before the id, adding items the id first.
  std::string many = "[";
  for (int i = 0; i < 501; ++i) many += std::string(i ? "," : "") + R"({"modRef":"a/b","versionId":"v1","version":"1"})";
  many += "]";
  EXPECT_EQ(call("collections_update", R"({"id":"a/b","name":"N","visibility":"public","items":)" + many + "}"),
            validation("Collections hold at most 500 mods."));
  EXPECT_EQ(call("collections_add_items", R"({"id":"a/b","items":)" + many + "}"), validation("That isn't a collection id."));
  EXPECT_EQ(call("collections_create", R"({"name":" ","visibility":"public","items":)" + many + "}"),
            validation("A collection needs a name."));
  // A reply without the new id, and an update answered with something that is not JSON.
  api.on("POST", "/v1/collections", json_reply(R"({"slug":"x"})", 201));
  EXPECT_NE(call("collections_create", R"({"name":"N","visibility":"public","items":[]})").find("missing field `id`"),
            std::string::npos);
  api.on("PATCH", "/v1/collections/c7", Reply{200, "<html>", {}, "text/html"});
  EXPECT_EQ(call("collections_update", R"({"id":"c7","name":"N","visibility":"public"})").substr(0, 30),
            R"(err {"code":"API_ERROR","detai)");
  EXPECT_EQ(call("collections_create", R"({"name":"N","visibility":"friends","items":[]})").substr(0, 34),
            R"(err "invalid args `visibility` for)");
}

class PublishCommands : public SocialCommands {
 protected:
  void SetUp() override {
    SocialCommands::SetUp();
    sign_in();
    ASSERT_TRUE(library().save_install(install("i1", true)));
  }
  // A profile "p1" of the install with the given entries (reference, version, enabled, options).
  struct Entry {
    std::string reference;
    std::string version;
    bool enabled = true;
    manifest::OptionValues options = {};
  };
  void seed_profile(const std::vector<Entry>& entries) {
    core_types::StoredProfile p = profile("p1", "i1");
    int n = 0;
    for (const auto& e : entries) {
      const std::string id = fmt::format("ver-{}", ++n);
      ASSERT_TRUE(library().save_mod(mod("i1", e.reference)));
      ASSERT_TRUE(library().save_version(version("i1", e.reference, id, e.version), {}));
      p.entries.push_back(core_types::ProfileEntry{store::test::ref(e.reference), id, e.options, e.enabled, false});
    }
    ASSERT_TRUE(library().save_profile(p));
  }
  static std::string versions_of(std::string_view listed) { return fmt::format("[{}]", listed); }
  static std::string listed(std::string_view id, std::string_view version, std::string_view status = "published") {
    return fmt::format(R"({{"id":"{}","version":"{}","status":"{}","publishedAt":"2025-01-01T00:00:00Z"}})", id, version,
                       status);
  }
};

TEST_F(PublishCommands, ANewCollectionIsMadeFromTheProfilesModsFromThePlatform) {
  seed_profile({{"local/mine", "1.0.0"}, {"ab/cd", "1.2.0", true, {{"color", manifest::OptionValue{std::string("red")}}}},
                {"ef/gh", "2.0.0", false}});
  api.on("GET", "/v1/mods/ab/cd/versions", json_reply(versions_of(listed("v-cd", "1.2.0"))));
  api.on("POST", "/v1/collections", json_reply(R"({"id":"new1"})", 201));
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":" My \n mods ","description":" As is ","visibility":"unlisted","collectionId":"  "})"),
            R"(ok {"id":"new1","url":"https://site.example/collections/new1"})");
  EXPECT_EQ(seen(), (std::vector<std::string>{
                        "GET /v1/mods/ab/cd/versions",
                        R"(POST /v1/collections {"name":"My mods","description":" As is ","visibility":"unlisted","items":[{"versionId":"v-cd","options":{"color":"red"}}]})"}));
}

TEST_F(PublishCommands, ANewCollectionIsNotMadeWhenTheServiceDoesNotKnowOneOfTheMods) {
  // A package installed from a file keeps the reference of its manifest, which the catalogue may lack.
  seed_profile({{"ab/cd", "1.2.0"}, {"dock/fog", "1.0.0"}, {"ef/gh", "2.0.0"}});
  api.on("GET", "/v1/mods/ab/cd/versions", json_reply(versions_of(listed("v-cd", "1.2.0"))));
  api.on("GET", "/v1/mods/dock/fog/versions",
         json_reply(R"({"title":"Not Found","status":404,"detail":"Mod `dock/fog` was not found."})", 404));
  api.on("POST", "/v1/collections", json_reply(R"({"id":"new3"})", 201));
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":"N","visibility":"public"})"),
            R"(err {"code":"NOT_FOUND","details":{"code":null,"status":404},"message":"The platform returned an error (404): Not Found (404): Mod `dock/fog` was not found."})");
  // The lookups stop at that mod and nothing is created.
  EXPECT_EQ(seen(), (std::vector<std::string>{"GET /v1/mods/ab/cd/versions", "GET /v1/mods/dock/fog/versions"}));
  // Listed, but not at the installed version.
  api.on("GET", "/v1/mods/dock/fog/versions", json_reply(versions_of(listed("v-fog", "1.1.0"))));
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":"N","visibility":"public"})"),
            R"(err {"code":"NOT_FOUND","message":"version `dock/fog@1.0.0` was not found."})");
  EXPECT_EQ(own_requests().size(), 4u);
}

TEST_F(PublishCommands, AProfileWithoutModsFromThePlatformHasNothingToShare) {
  seed_profile({{"local/mine", "1.0.0"}});
  for (const std::string target : {"null", R"("c1")"}) {
    EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":"N","visibility":"public","collectionId":)" + target + "}"),
              validation("This profile has no mods from the platform to share."));
  }
  EXPECT_EQ(call("collections_publish", R"({"profileId":"nope","name":"N","visibility":"public"})"),
            R"(err {"code":"NOT_FOUND","message":"Profile `nope` was not found."})");
  EXPECT_TRUE(own_requests().empty());
}

TEST_F(PublishCommands, DisabledModsOnlyMakeAnEmptyNewCollectionButCannotReplaceOne) {
  seed_profile({{"ab/cd", "1.0.0", false}});
  api.on("POST", "/v1/collections", json_reply(R"({"id":"new2"})", 201));
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":"N","visibility":"private"})"),
            R"(ok {"id":"new2","url":"https://site.example/collections/new2"})");
  EXPECT_EQ(seen(), (std::vector<std::string>{R"(POST /v1/collections {"name":"N","visibility":"private","items":[]})"}));
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":"N","visibility":"private","collectionId":"c1"})"),
            validation("This profile has no mods from the platform to share."));
  EXPECT_EQ(own_requests().size(), 1u);
}

TEST_F(PublishCommands, ReplacingACollectionLooksUpEachExactVersionFirst) {
  seed_profile({{"ab/cd", "1.2.0", true, {{"b", manifest::OptionValue{true}}, {"a", manifest::OptionValue{std::vector<std::string>{"x"}}}}},
                {"ef/gh", "2.0.0-beta.1"}, {"ij/kl", "1.0.0", false}});
  // 1.2.0 is listed yanked first, then again; a build-metadata twin and a "v" text do not match.
  api.on("GET", "/v1/mods/ab/cd/versions",
         json_reply(versions_of(fmt::format("{},{},{},{}", listed("y", "1.2.0", "yanked"), listed("b", "1.2.0+build.5"),
                                            listed("v", "v1.2.0"), listed("ok-cd", "1.2.0")))));
  api.on("GET", "/v1/mods/ef/gh/versions",
         json_reply(fmt::format(R"({{"items":[{}],"next":null}})", listed("ok-gh", "2.0.0-beta.1"))));
  api.on("PATCH", "/v1/collections/c1", json_reply(R"({"id":"c1"})"));
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":" Two  mods ","description":null,"visibility":"public","collectionId":" c1 "})"),
            R"(ok {"id":"c1","url":"https://site.example/collections/c1"})");
  EXPECT_EQ(seen(), (std::vector<std::string>{
                        "GET /v1/mods/ab/cd/versions", "GET /v1/mods/ef/gh/versions",
                        R"(PATCH /v1/collections/c1 {"description":null,"items":[{"options":{"a":["x"],"b":true},"versionId":"ok-cd"},{"versionId":"ok-gh"}],"name":"Two mods","visibility":"public"})"}));
}

TEST_F(PublishCommands, ReplacingStopsAtTheFirstVersionThatCannotBeFound) {
  seed_profile({{"ab/cd", "1.2.0"}, {"ef/gh", "1.0.0"}});
  api.on("GET", "/v1/mods/ab/cd/versions", json_reply(versions_of(listed("y", "1.2.0", "yanked"))));
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":"N","visibility":"public","collectionId":"c1"})"),
            validation("ab/cd@1.2.0 isn't available in the catalog any more."));
  // A mod the service does not know: its 404 ends the lookups.
  api.on("GET", "/v1/mods/ab/cd/versions", json_reply(R"({"title":"Not Found","status":404,"detail":"No such mod"})", 404));
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":"N","visibility":"public","collectionId":"c1"})"),
            R"(err {"code":"NOT_FOUND","details":{"code":null,"status":404},"message":"The platform returned an error (404): Not Found (404): No such mod"})");
  // A versions answer of neither form.
  api.on("GET", "/v1/mods/ab/cd/versions", json_reply(R"({"versions":[]})"));
  EXPECT_NE(call("collections_publish", R"({"profileId":"p1","name":"N","visibility":"public","collectionId":"c1"})")
                .find("data did not match any variant of untagged enum Resp"),
            std::string::npos);
  EXPECT_EQ(seen(), std::vector<std::string>(3, "GET /v1/mods/ab/cd/versions"));
}

TEST_F(PublishCommands, ReplacingRefusesMoreThan500ModsBeforeAnyRequest) {
  std::vector<Entry> entries;
  for (int i = 0; i < 501; ++i) entries.push_back({fmt::format("ab/m{}", i), "1.0.0"});
  seed_profile(entries);
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":"N","visibility":"public","collectionId":"c1"})"),
            validation("Collections hold at most 500 mods."));
  EXPECT_EQ(call("collections_publish", R"({"profileId":"p1","name":")" + std::string(81, 'n') +
                                            R"(","visibility":"public","collectionId":"c1"})"),
            validation("Collection names can be at most 80 characters."));
  EXPECT_TRUE(own_requests().empty());
}

}  // namespace
}  // namespace qv::commands
