// The account and upload calls against the fake web API.
#include "fake_web_api.hpp"

#include <gtest/gtest.h>

#include "qv/net/sign_in/account_calls.hpp"
#include "qv/net/sign_in/account_role.hpp"
#include "qv/net/sign_in/identity_client.hpp"
#include "qv/net/uploads/upload_calls.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::net {
namespace {

using testing::json_reply;
using testing::Reply;

class AccountUploadTest : public testing::FakeWebApiTest {};

TEST_F(AccountUploadTest, MatureContentSettingAndTheAccount) {
  api.on("PATCH", "/v1/me/settings", json_reply(R"({"showNsfw":false,"other":[1]})"));
  auto settings = run(client().patch_account_settings(true));
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_FALSE(settings->show_nsfw);  // handed back as answered
  EXPECT_EQ(api.requests().back().body, R"({"showNsfw":true,"confirmAdult":true})");
  ASSERT_TRUE(run(client().patch_account_settings(false)));
  EXPECT_EQ(api.requests().back().body, R"({"showNsfw":false})");
  api.on("PATCH", "/v1/me/settings", json_reply("{}"));
  auto empty = run(client().patch_account_settings(false));
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().is<net_error::UnexpectedResponse>());

  api.on("GET", "/v1/me",
         json_reply(R"({"user":{"id":"u1","email":"a@b.c","emailVerified":true},"profile":null,"x":1})"));
  auto me = run(client().get_me());
  ASSERT_TRUE(me) << me.error().message();
  EXPECT_EQ(me->user.id, "u1");
  EXPECT_FALSE(me->profile);
  EXPECT_FALSE(me->session);
  // The session value is carried exactly as the service gave it.
  const std::string session = R"({"expires":"2030-01-01T00:00:00Z","scopes":["read",{"x":null}],"n":3})";
  api.on("GET", "/v1/me",
         json_reply(R"({"user":{"id":"u1","email":"a@b.c","emailVerified":true},"session":)" + session + "}"));
  me = run(client().get_me());
  ASSERT_TRUE(me) << me.error().message();
  ASSERT_TRUE(me->session);
  EXPECT_EQ(*me->session, *json::parse(session));
  EXPECT_FALSE(me->profile);
  api.on("GET", "/v1/me", json_reply(R"({"profile":null})"));
  me = run(client().get_me());
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().is<net_error::UnexpectedResponse>());
  EXPECT_NE(me.error().message().find("missing field `user`"), std::string::npos);

  const auto before = api.requests().size();
  EXPECT_TRUE(run(client(std::nullopt).get_me()).error().is<net_error::NotSignedIn>());
  EXPECT_TRUE(run(client(std::nullopt).patch_account_settings(true)).error().is<net_error::NotSignedIn>());
  EXPECT_EQ(api.requests().size(), before);
}

TEST(AccountRoles, KnownNamesInOrder) {
  EXPECT_EQ(account_role_from_name({"admin", "Creator", "creator", "tester", "", "moderator", "admin"}),
            (std::vector{AccountRole::Admin, AccountRole::Creator, AccountRole::Moderator, AccountRole::Admin}));
  EXPECT_TRUE(account_role_from_name({}).empty());
  auto roles_of = [](std::vector<std::string> names) {
    Me me;
    me.profile.emplace();
    me.profile->roles = std::move(names);
    return auth_user_from_me(me).roles;
  };
  EXPECT_EQ(roles_of({"admin", "Creator", "creator", "reviewer"}),
            (std::vector{core::UserRole::Admin, core::UserRole::Creator}));
  EXPECT_EQ(roles_of({"moderator", "", "moderator"}),
            (std::vector{core::UserRole::Moderator, core::UserRole::Moderator}));
  EXPECT_TRUE(roles_of({}).empty());
  EXPECT_TRUE(auth_user_from_me(Me{}).roles.empty());
}

TEST_F(AccountUploadTest, StartingAnUpload) {
  const UploadStartRequest request{"my \"pack\"\\.qorv", 0, std::string(64, 'a'), UploadRole::Optional};
  struct Case {
    std::string answer;
    bool reads;
    std::size_t parts = 0;
  };
  const std::vector<Case> cases{
      {R"({"uploadId":"up-1","partSize":8388608,"partCount":3,"extra":{"x":1}})", true, 0},
      {R"({"uploadId":"up-1","partSize":8388608,"partCount":3,"receivedParts":[]})", true, 0},
      {R"({"uploadId":"up-1","partSize":8,"partCount":3,"receivedParts":[{"n":1,"etag":"e1"}]})", true, 1},
      {R"({"uploadId":"up-1","partSize":8,"partCount":3,"receivedParts":null})", false},
      {R"({"uploadId":"up-1","partSize":8})", false},
      {R"({"uploadId":"up-1","partSize":8,"partCount":-1})", false},
  };
  for (const auto& c : cases) {
    api.on("POST", "/v1/versions/a%20b%2Bc/uploads", json_reply(c.answer, 201));
    auto started = run(start_version_upload(client(), "a b+c", request));
    EXPECT_EQ(started.has_value(), c.reads) << c.answer;
    if (started) {
      EXPECT_EQ(started->upload_id, "up-1");
      EXPECT_EQ(started->received_parts.size(), c.parts);
    } else {
      EXPECT_TRUE(started.error().is<net_error::UnexpectedResponse>()) << started.error().message();
    }
  }
  EXPECT_EQ(api.requests().back().body, R"({"filename":"my \"pack\"\\.qorv","size":0,"sha256":")" +
                                            std::string(64, 'a') + R"(","role":"optional"})");

  // The blocking entry from a plain thread gives exactly what the call completed with.
  api.on("POST", "/v1/versions/v1/uploads", json_reply(R"({"uploadId":"up-2","partSize":8,"partCount":1})"));
  auto blocking = start_version_upload_blocking(runtime.executor(), client(), "v1", request);
  ASSERT_TRUE(blocking) << blocking.error().message();
  EXPECT_EQ(blocking->upload_id, "up-2");
  api.on("POST", "/v1/versions/v1/uploads", json_reply(R"({"title":"Conflict","code":"busy"})", 409));
  blocking = start_version_upload_blocking(runtime.executor(), client(), "v1", request);
  ASSERT_FALSE(blocking);
  const NetError refused = blocking.error();
  ASSERT_TRUE(refused.is<net_error::Api>()) << refused.message();
  EXPECT_EQ(refused.get_if<net_error::Api>()->status, 409);
  EXPECT_EQ(refused, run(start_version_upload(client(), "v1", request)).error());
}

// A helper that cannot run the call is a program error: the process stops with its text.
TEST_F(AccountUploadTest, BlockingStartWhoseHelperFailsStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const UploadStartRequest request{"a.qorv", 1, std::string(64, 'a'), UploadRole::Primary};
  EXPECT_EXIT((void)start_version_upload_blocking(asio::any_io_executor{}, client(), "v1", request),
              ::testing::ExitedWithCode(101), "upload helper thread panicked");
}

TEST_F(AccountUploadTest, AbortingAnUpload) {
  api.on("DELETE", "/v1/uploads/up%201", Reply{204, "", {}, ""});
  EXPECT_TRUE(run(client().abort_upload("up 1")));
  auto missing = run(client().abort_upload("up-2"));  // the fake answers 404
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<net_error::Api>());
  EXPECT_EQ(missing.error().get_if<net_error::Api>()->status, 404);

  const auto before = api.requests().size();
  EXPECT_TRUE(run(client(std::nullopt).abort_upload("up 1")).error().is<net_error::NotSignedIn>());
  EXPECT_TRUE(run(start_version_upload(client(std::nullopt), "v1", {})).error().is<net_error::NotSignedIn>());
  EXPECT_EQ(api.requests().size(), before);
}

}  // namespace
}  // namespace qv::net
