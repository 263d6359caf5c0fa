// The page's sign-in record read from JSON values, and the catalogue path rule.
#include <gtest/gtest.h>

#include "qv/backend/account/auth_state_reshape.hpp"
#include "qv/backend/social/catalog_path.hpp"
#include "qv/platform/json/parse.hpp"

namespace qv::backend {
namespace {

std::expected<AuthState, std::string> read_text(std::string_view text) { return read_auth_state(*json::parse(text)); }

constexpr std::string_view kUserText = R"({"id":"u1","email":"a@b.c","roles":["admin","creator"],"extra":1})";

TEST(AuthStateReader, AcceptsAnyKeyOrderAndIgnoresUnknownKeys) {
  core::AuthUser user{"u1", "a@b.c", std::nullopt, std::nullopt, std::nullopt,
                      {core::UserRole::Admin, core::UserRole::Creator}};
  struct Case {
    std::string text;
    AuthState expected;
  };
  const std::vector<Case> cases = {
      {R"({"x":[1],"state":"signedOut","user":5})", {AuthSignedOut{}}},
      {R"({"method":"device","userCode":"AB","state":"signingIn","verificationUri":null})",
       {AuthSigningIn{SignInMethod::device, "AB", std::nullopt}}},
      {std::string(R"({"user":)") + std::string(kUserText) + R"(,"state":"signedIn"})", {AuthSignedIn{user}}},
      {std::string(R"({"state":"offlineGrace","until":"not parsed","user":)") + std::string(kUserText) + "}",
       {AuthOfflineGrace{user, "not parsed"}}},
      {R"({"state":"expired"})", {AuthExpired{}}},
      {R"({"state":"expired","user":null})", {AuthExpired{}}},
  };
  for (const auto& c : cases) {
    auto read = read_text(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(AuthStateReader, RefusalsNameTheKeyOrValue) {
  struct Case {
    std::string_view text;
    std::string_view named;
  };
  const std::vector<Case> cases = {
      {R"({"user":null})", "`state`"},
      {R"({"state":3})", "`state`"},
      {R"({"state":"signedUp"})", "`signedUp`"},
      {R"({"state":"signingIn"})", "`method`"},
      {R"({"state":"signingIn","method":"carrier-pigeon"})", "`carrier-pigeon`"},
      {R"({"state":"signedIn","user":null})", "struct AuthUser"},
      {R"({"state":"needsProfile"})", "`user`"},
      {R"({"state":"offlineGrace","user":{"id":"u","email":"e","roles":[]}})", "`until`"},
      {R"({"state":"signedIn","user":{"id":1,"email":"e","roles":[]}})", "`id`"},
      {R"({"state":"signedIn","user":{"id":"u","email":"e","roles":{}}})", "`roles`"},
      {R"({"state":"signedIn","user":{"id":"u","email":"e","roles":["tester"]}})", "`tester`"},
      {R"({"state":"expired","user":{"id":"u","email":"e"}})", "`roles`"},
  };
  for (const auto& c : cases) {
    auto read = read_text(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.named), std::string::npos) << c.text << ": " << read.error();
  }
  // A key given twice, as a document may hold it before its reader is known.
  json::JsonValue twice = json::Object::in_document_order({{"state", "signedOut"}, {"state", "expired"}});
  ASSERT_FALSE(read_auth_state(twice));
  EXPECT_EQ(read_auth_state(twice).error(), "duplicate field `state`");
}

TEST(CatalogPath, TheFixedPrefixesWithoutEscapes) {
  const std::string long_ok = "/v1/mods/" + std::string(2048 - 9, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/v1/", false},
      {"/v1/mods", true},
      {long_ok, true},
      {long_ok + "a", false},
      {"/v1/mods?sort=popular&page=2", true},
      {"/v1/mods/abc", true},
      {"/v1/app/releases/latest", true},
      {"/v1/app", false},
      {"/v1/modsx", false},
      {"/v1/Mods", false},
      {"/v1/me", false},
      {"/v1/downloads", false},
      {"/v2/mods", false},
      {"v1/mods", false},
      {"/v1/mods/../users", false},
      {"/v1/mods?x=..y", false},
      {"/v1/mods//x", false},
      {"/v1/mods?u=a//b", false},
      {"/v1/mods#top", false},
      {"/v1/mods\\x", false},
      {"/v1/mods/%2E%2E/x", false},
      {"/v1/mods/a%2fb", false},
      {"/v1/mods/a%5Cb", false},
      {"/v1/search?q=%2F", true},
      {"/v1/mods/a b", false},
      {"/v1/mods/a\tb", false},
      {"/v1/mods/a\u00a0b", false},
      {"/v1/mods/a\u3000b", false},
      {"/v1/mods/a\u0085b", false},
      {"/v1/mods/caf\u00e9", true},
      {std::string("/v1/mods/a\xff", 11), false},
  };
  for (const auto& [path, allowed] : cases) EXPECT_EQ(is_allowed_catalog_path(path), allowed) << path;
}

}  // namespace
}  // namespace qv::backend
