#include "gsd_server.hpp"

#include "qv/gsd/fetch.hpp"

#include <gtest/gtest.h>

#include "qv/gsd/envelope_io.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "signing_fixture.hpp"

namespace {

using namespace qv::gsd;
using qv::gsd::testing::Answer;
using qv::gsd::testing::GsdServer;
using qv::gsd::testing::SigningFixture;

const std::string kBody = "{\"schemaVersion\":1,\"game\":\"gta6\",\"revision\":7}";

class FetchTest : public ::testing::Test {
 protected:
  GsdServer server;
  SigningFixture f;
  FetchClient client{std::make_shared<qv::platform::http::Client>(), ""};
  void SetUp() override { client.base_url = server.base_url(); }

  Answer header_form(std::vector<std::pair<std::string, std::string>> extra = {}) {
    KeyList list = f.key_list();
    Answer a;
    a.body = kBody;
    a.headers = {{"ETag", "W/\"rev-7\""},
                 {"X-Signature", f.sign_body(kBody)},
                 {"X-Key-Id", f.signer_id},
                 {"X-Key-List", qv::platform::base64_encode(std::string_view(key_list_json(list)))},
                 {"X-Key-List-Signature", f.sign_list(list)}};
    for (auto& h : extra) a.headers.push_back(std::move(h));
    return a;
  }
  static std::string key_list_json(const KeyList& l) {
    std::string s = "{\"keys\":[";
    for (std::size_t i = 0; i < l.keys.size(); ++i) {
      const auto& e = l.keys[i];
      if (i) s += ",";
      s += "{\"keyId\":\"" + e.key_id + "\",\"publicKey\":\"" + e.public_key + "\",\"notBefore\":\"" + e.not_before +
           "\",\"notAfter\":\"" + e.not_after + "\"}";
    }
    return s + "],\"issuedAt\":\"" + l.issued_at + "\"}";
  }
  GsdResult<GsdFetch> fetch(GsdChannel channel = GsdChannel::Stable, std::optional<std::string> tag = std::nullopt,
                            std::optional<std::string> token = std::nullopt) {
    return fetch_gsd(client, "gta6", channel, tag, token);
  }
  std::string error_text(GsdChannel channel = GsdChannel::Stable) {
    auto r = fetch(channel);
    return r ? std::string("<fetched>") : r.error().message();
  }
};

TEST(SupportUrl, ResolvesAgainstTheBaseAddress) {
  EXPECT_EQ(gsd_support_url("https://api.example.test/", "gta6", GsdChannel::Stable),
            "https://api.example.test/v1/games/gta6/support?channel=stable");
  EXPECT_EQ(gsd_support_url("https://api.example.test/api/", "gta6", GsdChannel::Beta),
            "https://api.example.test/api/v1/games/gta6/support?channel=beta");
  EXPECT_EQ(gsd_support_url("https://api.example.test/api", "gta6", GsdChannel::Beta),
            "https://api.example.test/v1/games/gta6/support?channel=beta");
  EXPECT_EQ(gsd_support_url("https://api.example.test", "gta6", GsdChannel::Internal),
            "https://api.example.test/v1/games/gta6/support?channel=internal");
  // The path is resolved as a relative reference, which takes no query or fragment of the base:
  // "channel" is then the only pair.
  EXPECT_EQ(gsd_support_url("https://api.example.test/api/?region=eu#top", "gta6", GsdChannel::Beta),
            "https://api.example.test/api/v1/games/gta6/support?channel=beta");
  EXPECT_FALSE(gsd_support_url("not a url", "gta6", GsdChannel::Stable));
}

TEST_F(FetchTest, RequestCarriesTheTagAndTokenOnlyWhenGiven) {
  server.answer(header_form());
  ASSERT_TRUE(fetch());
  auto seen = server.last();
  EXPECT_EQ(seen.path, "/v1/games/gta6/support");
  EXPECT_EQ(seen.query_channel, "stable");
  EXPECT_EQ(seen.accept, "application/json");
  EXPECT_FALSE(seen.has_if_none_match);
  EXPECT_FALSE(seen.has_authorization);

  ASSERT_TRUE(fetch(GsdChannel::Stable, std::string("W/\"rev-7\""), std::string("tok")));
  seen = server.last();
  EXPECT_EQ(seen.if_none_match, "W/\"rev-7\"");
  EXPECT_EQ(seen.authorization, "Bearer tok");

  auto bad_token = fetch(GsdChannel::Stable, std::nullopt, std::string("tok\r\nX-Evil: 1"));
  ASSERT_FALSE(bad_token);
  EXPECT_TRUE(bad_token.error().is<gsd_error::Http>());
}

TEST_F(FetchTest, HeaderFormBuildsTheEnvelope) {
  server.answer(header_form());
  auto r = fetch(GsdChannel::Beta);
  ASSERT_TRUE(r) << r.error().message();
  auto& got = std::get<GsdFetch::Fetched>(r->answer);
  EXPECT_EQ(got.etag, "W/\"rev-7\"");
  EXPECT_EQ(got.envelope.game, "gta6");
  EXPECT_EQ(got.envelope.channel, GsdChannel::Beta);
  EXPECT_EQ(got.envelope.revision, 7u);
  EXPECT_EQ(got.envelope.body, kBody);
  EXPECT_EQ(got.envelope.key_id, f.signer_id);
  ASSERT_TRUE(got.envelope.key_list);
  EXPECT_EQ(*got.envelope.key_list, f.key_list());
  EXPECT_EQ(got.envelope.key_list_signature, f.sign_list(f.key_list()));

  server.answer(header_form({{"X-GSD-Revision", " 7 "}}));
  EXPECT_TRUE(fetch());
  server.answer(header_form({{"X-GSD-Revision", "8"}}));
  EXPECT_EQ(error_text(), "envelope and body disagree on revision: 8 vs 7");
  server.answer(header_form({{"X-GSD-Revision", "007"}}));
  EXPECT_EQ(error_text(), "envelope and body disagree on revision: 007 vs 7");

  auto a = header_form();
  a.headers[3].second = "not base64!";
  server.answer(a);
  EXPECT_TRUE(error_text().starts_with("invalid signing key list: X-Key-List: ")) << error_text();

  a = header_form();
  a.body = "{\"schemaVersion\":1,\"game\":\"gta7\",\"revision\":7}";
  server.answer(a);
  EXPECT_EQ(error_text(), "envelope and body disagree on channel: gta7/stable vs gta6/stable");

  a = header_form();
  a.body = "{\"game\":\"gta6\"}";
  server.answer(a);
  EXPECT_EQ(error_text(), "GSD body is not valid JSON: missing field `revision` at line 1 column 15");
}

TEST_F(FetchTest, EnvelopeFormAndItsRefusals) {
  GsdEnvelope env = f.envelope(kBody, 7, GsdChannel::Beta);
  Answer a;
  a.body = qv::gsd::testing::envelope_text(env);
  server.answer(a);
  auto r = fetch(GsdChannel::Beta);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(std::get<GsdFetch::Fetched>(r->answer).envelope, env);
  EXPECT_FALSE(std::get<GsdFetch::Fetched>(r->answer).etag);
  EXPECT_EQ(error_text(GsdChannel::Stable), "envelope and body disagree on channel: gta6/beta vs gta6/stable");

  // Only one of the two signature headers: the body is read as an envelope and is none.
  a = header_form();
  a.headers.erase(a.headers.begin() + 2);
  server.answer(a);
  EXPECT_EQ(error_text(), "GSD body is not valid JSON: response has neither signature headers nor an envelope");
  // A header with a byte above 126 counts as absent.
  a = header_form();
  a.headers[1].second += "\xC3\xA9";
  server.answer(a);
  EXPECT_EQ(error_text(), "GSD body is not valid JSON: response has neither signature headers nor an envelope");
}

// A refusal is quoted in the error, and the error is logged ("GSD refresh failed; keeping
// last-known-good"): a server that quotes the Authorization header it got does not put the
// session's token there.
TEST_F(FetchTest, ARefusalQuotingTheTokenLeavesItOutOfTheError) {
  for (int status : {403, 500}) {
    SCOPED_TRACE(status);
    Answer a;
    a.status = status;
    a.body = "refused: Authorization: Bearer jwt.of-the.session (jwt.of-the.session)";
    a.content_type = "text/plain";
    server.answer(a);
    auto r = fetch(GsdChannel::Stable, std::nullopt, std::string("jwt.of-the.session"));
    ASSERT_FALSE(r);
    const auto* refused = r.error().get_if<gsd_error::Status>();
    ASSERT_NE(refused, nullptr) << r.error().message();
    EXPECT_EQ(refused->body, "refused: Authorization: Bearer <redacted> (<redacted>)");
    EXPECT_EQ(r.error().message().find("jwt.of-the.session"), std::string::npos);
  }
}

TEST_F(FetchTest, StatusesAndBodies) {
  Answer a;
  a.status = 304;
  a.headers = {{"X-Signature", "x"}};
  server.answer(a);
  auto r = fetch();
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::holds_alternative<GsdFetch::NotModified>(r->answer));

  a = Answer{};
  a.status = 500;
  a.body = std::string(1000, 'a') + std::string(1000, 'b');
  a.content_type = "text/html";
  server.answer(a);
  r = fetch();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GsdError(gsd_error::Status{500, std::string(500, 'a')}));
  // Characters, not bytes.
  a.body = std::string(600, 'x');
  for (int i = 0; i < 500; ++i) a.body.replace(static_cast<std::size_t>(i) * 2, 2, "\xC3\xA9");
  server.answer(a);
  auto cut = fetch().error().get_if<gsd_error::Status>()->body;
  EXPECT_EQ(cut.size(), 1000u);

  // A byte order mark is not part of the body text.
  a = header_form();
  a.body = "\xEF\xBB\xBF" + kBody;
  server.answer(a);
  r = fetch();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(std::get<GsdFetch::Fetched>(r->answer).envelope.body, kBody);

  server.stop();
  r = fetch();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<gsd_error::Http>());
}

}  // namespace
