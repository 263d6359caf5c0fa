// Download tickets: the request body, the answer's reading, and the call against a loopback server.
#include "../../support/loopback_server.hpp"

#include <gtest/gtest.h>

#include "qv/net/client/platform_client.hpp"
#include "qv/net/downloads/download_ticket.hpp"
#include "qv/platform/async/runtime.hpp"

namespace qv::net {
namespace {

const std::string kTicketSha(64, 'a');

platform::http::Response answer(std::string body) {
  platform::http::Response r;
  r.status = 200;
  r.url = "https://api.example/v1/downloads";
  r.body = std::move(body);
  return r;
}

std::string ticket_json(const std::string& sha, const std::string& blake_member) {
  return R"({"url":"https://cdn.example/f?sig=x","filename":"pkg.zip","sha256":")" + sha + "\"" + blake_member +
         R"(,"sizeBytes":1234,"expiresAt":"2026-05-06T07:08:09+02:00","extra":1})";
}

TEST(DownloadTicket, RequestBodyLeavesAnAbsentFileIdOut) {
  EXPECT_EQ(download_ticket_request_body({"v1", std::nullopt}), R"({"versionId":"v1"})");
  EXPECT_EQ(download_ticket_request_body({"v1", "f2"}), R"({"versionId":"v1","fileId":"f2"})");
}

TEST(DownloadTicket, ReadsTheAnswerAndChecksItsDigests) {
  auto ticket = decode_download_ticket(answer(ticket_json("AB" + kTicketSha.substr(2), "")), "https://api.example/v1/downloads");
  ASSERT_TRUE(ticket) << ticket.error().message();
  EXPECT_EQ(ticket->url.expose(), "https://cdn.example/f?sig=x");
  EXPECT_EQ(ticket->filename, "pkg.zip");
  EXPECT_EQ(ticket->sha256[0], 0xab);
  EXPECT_EQ(ticket->blake3, std::nullopt);
  EXPECT_EQ(ticket->size_bytes, 1234u);
  EXPECT_EQ(platform::format_rfc3339(ticket->expires_at, 0), "2026-05-06T05:08:09Z");

  for (const char* none : {R"(,"blake3":"")", R"(,"blake3":null)"}) {
    auto t = decode_download_ticket(answer(ticket_json(kTicketSha, none)), "u");
    ASSERT_TRUE(t) << none;
    EXPECT_EQ(t->blake3, std::nullopt) << none;
  }
  auto with_blake = decode_download_ticket(answer(ticket_json(kTicketSha, R"(,"blake3":")" + std::string(64, 'c') + "\"")), "u");
  ASSERT_TRUE(with_blake);
  EXPECT_EQ((*with_blake->blake3)[31], 0xcc);

  const struct {
    std::string sha;
    std::string blake;
    std::string message;
  } refused[] = {
      {kTicketSha.substr(1), "", "sha256: a SHA-256 hash has 64 hex characters, got 63"},
      {"g" + kTicketSha.substr(1), "", "sha256: a SHA-256 hash must be hexadecimal"},
      {"", "", "sha256: a SHA-256 hash has 64 hex characters, got 0"},
      {kTicketSha, R"(,"blake3":"xyz")", "blake3: a BLAKE3 hash has 64 hex characters, got 3"},
      {"short", R"(,"blake3":"xyz")", "sha256: a SHA-256 hash has 64 hex characters, got 5"},
  };
  for (const auto& c : refused) {
    auto t = decode_download_ticket(answer(ticket_json(c.sha, c.blake)), "https://api.example/v1/downloads");
    ASSERT_FALSE(t) << c.message;
    EXPECT_EQ(t.error(), NetError::unexpected_response("https://api.example/v1/downloads", c.message));
  }
  auto twice = decode_download_ticket(answer(R"({"url":"a","url":"b"})"), "u");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().message().find("duplicate field `url`"), std::string::npos) << twice.error().message();
  EXPECT_FALSE(decode_download_ticket(answer(""), "u"));  // an empty 304 body is no ticket
}

TEST(DownloadTicket, IsAskedForOnlyWhenSignedIn) {
  qv::testing::LoopbackServer srv;
  std::vector<std::string> bodies;
  srv.server.Post("/v1/downloads", [&](const httplib::Request& req, httplib::Response& res) {
    bodies.push_back(req.body);
    res.set_content(ticket_json(kTicketSha, ""), "application/json");
  });
  srv.start();
  platform::Runtime rt(1, 2);
  auto config = *ClientConfig::create(srv.base_url(), "0.1.0", "stable", "install-1");
  auto http = *build_api_http_client(config, rt.transfer_executor());
  ApiClient signed_out(http, config, std::make_shared<NoTokenProvider>());
  ApiClient signed_in(http, config, std::make_shared<FixedTokenSource>("tok"));

  auto refused = platform::run_sync(rt, signed_out.download_ticket({"v1", std::nullopt}));
  EXPECT_EQ(refused.error(), NetError::not_signed_in());
  EXPECT_TRUE(bodies.empty());

  auto ticket = platform::run_sync(rt, signed_in.download_ticket({"v1", std::nullopt}));
  ASSERT_TRUE(ticket) << ticket.error().message();
  EXPECT_EQ(ticket->filename, "pkg.zip");
  EXPECT_EQ(bodies, std::vector<std::string>{R"({"versionId":"v1"})"});

  // Through the core's platform interface: failures are the core's errors.
  const auto site = *platform::Url::parse("https://site.example/");
  PlatformClient out(signed_out, site);
  EXPECT_EQ(platform::run_sync(rt, out.download_ticket({"v2", "f1"})).error(), core_types::CoreError::not_signed_in());
  PlatformClient in(signed_in, site);
  auto through = platform::run_sync(rt, in.download_ticket({"v2", "f1"}));
  ASSERT_TRUE(through) << through.error().message();
  EXPECT_EQ(through->size_bytes, 1234u);
  EXPECT_EQ(bodies.back(), R"({"versionId":"v2","fileId":"f1"})");
}

}  // namespace
}  // namespace qv::net
