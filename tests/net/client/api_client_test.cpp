// The request pipeline against cpp-httplib servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>

#include "../../support/loopback_server.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/client/field_readers.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::net {
namespace {

using namespace std::chrono_literals;

// Hands out a first token and, once, a renewed one; counts the renewals.
class RenewingProvider final : public AccessTokenProvider {
 public:
  explicit RenewingProvider(std::optional<std::string> renewed) : renewed_(std::move(renewed)) {}
  asio::awaitable<std::optional<std::string>> current_token() override { co_return std::string("old-token"); }
  asio::awaitable<std::optional<std::string>> renewed_token(std::string rejected) override {
    rejected_.push_back(std::move(rejected));
    co_return renewed_;
  }
  std::vector<std::string> rejected_;

 private:
  std::optional<std::string> renewed_;
};

struct Seen {
  std::string method;
  std::string path;
  std::string body;
  std::map<std::string, std::string> headers;  // the headers the test looks at
};

class ApiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto record = [this](const httplib::Request& req) {
      std::lock_guard lock(mutex_);
      Seen s{req.method, req.path, req.body, {}};
      for (const char* name : {"Authorization", "X-Install-Id", "X-QV-Client", "Accept", "User-Agent", "Content-Type"}) {
        if (req.has_header(name)) s.headers[name] = req.get_header_value(name);
      }
      seen_.push_back(std::move(s));
    };
    srv_.server.Get(R"(/v1/status/(\d+))", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = std::stoi(req.matches[1]);
      if (res.status != 204 && res.status != 304) res.set_content("{}", "application/json");
    });
    srv_.server.Post("/v1/echo", [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(req.body, "application/json");
    });
    srv_.server.Post("/v1/guarded", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      const bool ok = req.get_header_value("Authorization") == "Bearer " + accepted_token_;
      res.status = ok ? 200 : 401;
      res.set_content(ok ? R"({"ok":true})" : R"({"title":"Unauthorized","status":401})", "application/json");
    });
    srv_.server.Get("/v1/problem", [](const httplib::Request&, httplib::Response& res) {
      res.status = 422;
      res.set_content(
          R"({"type":"about:blank","title":"Invalid handle","status":400,"detail":"taken","code":"handle_taken",)"
          R"("errors":[{"path":"handle","message":"taken"},{"path":"name","message":"short"}]})",
          "application/problem+json");
    });
    srv_.server.Get("/v1/html", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content(std::string(1200, 'x'), "text/html");
    });
    // A server that quotes the request's Authorization header in its answer, with the status asked for.
    srv_.server.Get(R"(/v1/mirror/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content(R"({"detail":"you sent )" + req.get_header_value("Authorization") + R"("})", "application/json");
    });
    srv_.server.Get("/v1/empty500", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    srv_.server.Get("/v1/bad-json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"a":1}{"b":2})", "application/json");
    });
    srv_.server.Get("/v1/hold", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      released_cv_.wait_for(lock, 10s, [this] { return released_; });
      res.set_content("{}", "application/json");
    });
    srv_.start();
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    srv_.stop();
  }

  ApiClient client(std::shared_ptr<AccessTokenProvider> tokens, std::string base = "") {
    auto config = ClientConfig::create(base.empty() ? srv_.base_url() : base, "0.2.12", "stable", "install-1", 5s);
    EXPECT_TRUE(config);
    auto http = build_api_http_client(*config, rt_.transfer_executor());
    EXPECT_TRUE(http);
    return ApiClient(*http, *config, std::move(tokens));
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  platform::Runtime rt_{2, 4};
  qv::testing::LoopbackServer srv_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::string accepted_token_ = "new-token";
  bool released_ = false;
  std::condition_variable released_cv_;
};

TEST_F(ApiClientTest, SendsTheStandardHeadersAndAcceptsOnly2xxAnd304) {
  auto api = client(std::make_shared<FixedTokenSource>("tok"));
  auto echo = platform::run_sync(rt_, api.request("POST", "/v1/echo", R"({"a":1})", true));
  ASSERT_TRUE(echo) << echo.error().message();
  EXPECT_EQ(echo->body, R"({"a":1})");
  const auto first = seen().at(0);
  EXPECT_EQ(first.headers.at("Authorization"), "Bearer tok");
  EXPECT_EQ(first.headers.at("X-Install-Id"), "install-1");
  EXPECT_EQ(first.headers.at("X-QV-Client"), "desktop/0.2.12");
  EXPECT_EQ(first.headers.at("Accept"), "application/json");
  EXPECT_EQ(first.headers.at("User-Agent"), "Quorvel/0.2.12 (Linux; stable)");
  EXPECT_EQ(first.headers.at("Content-Type"), "application/json");

  for (int status : {200, 201, 204, 299, 304}) {
    auto r = platform::run_sync(rt_, api.send("GET", "/v1/status/" + std::to_string(status), false));
    ASSERT_TRUE(r) << status << ": " << r.error().message();
    EXPECT_EQ(r->status, status);
  }
  for (int status : {300, 400, 403, 404, 409, 429, 500}) {
    auto r = platform::run_sync(rt_, api.send("GET", "/v1/status/" + std::to_string(status), false));
    ASSERT_FALSE(r) << status;
    ASSERT_TRUE(r.error().is<net_error::Api>()) << r.error().message();
    EXPECT_EQ(r.error().get_if<net_error::Api>()->status, status);
  }
  // Without a body there is no Content-Type.
  EXPECT_EQ(seen().back().headers.count("Content-Type"), 0u);
}

TEST_F(ApiClientTest, AnUploadAddsOnlyTheTokenAndItsTypeToTheClientsOwnHeaders) {
  auto api = client(std::make_shared<FixedTokenSource>("tok"));
  auto url = api.api_url("/v1/echo");
  ASSERT_TRUE(url) << url.error().message();
  auto request = api.prepare_upload("POST", *url, std::string("tok"));
  request.headers.push_back({"Content-Type", "image/png", false});
  request.body = "bytes";
  auto sent = platform::run_sync(rt_, api.send_prepared(std::move(request)));
  ASSERT_TRUE(sent) << sent.error().message();
  auto upload = seen().at(0);
  EXPECT_EQ(upload.body, "bytes");
  EXPECT_EQ(upload.headers.at("Authorization"), "Bearer tok");
  EXPECT_EQ(upload.headers.at("Content-Type"), "image/png");
  EXPECT_EQ(upload.headers.at("User-Agent"), "Quorvel/0.2.12 (Linux; stable)");
  // The HTTP client's own identity headers go out; the JSON "Accept" of API requests does not.
  EXPECT_EQ(upload.headers.at("X-Install-Id"), "install-1");
  EXPECT_EQ(upload.headers.at("X-QV-Client"), "desktop/0.2.12");
  EXPECT_NE(upload.headers["Accept"], "application/json");
}

TEST_F(ApiClientTest, RenewsARefusedTokenOnceAndResendsTheSameRequest) {
  auto provider = std::make_shared<RenewingProvider>("new-token");
  auto api = client(provider);
  auto ok = platform::run_sync(rt_, api.request("POST", "/v1/guarded", R"({"x":"y"})", true));
  ASSERT_TRUE(ok) << ok.error().message();
  auto calls = seen();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].headers.at("Authorization"), "Bearer old-token");
  EXPECT_EQ(calls[1].headers.at("Authorization"), "Bearer new-token");
  EXPECT_EQ(calls[1].body, R"({"x":"y"})");
  EXPECT_EQ(calls[1].method, "POST");
  EXPECT_EQ(provider->rejected_, std::vector<std::string>{"old-token"});

  // The renewed token is refused too: the 401 stands, and there is no third attempt.
  accepted_token_ = "never";
  auto refused = platform::run_sync(rt_, api.request("POST", "/v1/guarded", std::nullopt, true));
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().is<net_error::Api>());
  EXPECT_EQ(refused.error().get_if<net_error::Api>()->status, 401);
  EXPECT_EQ(seen().size(), 4u);

  // No renewed token: not signed in.
  auto none = client(std::make_shared<RenewingProvider>(std::nullopt));
  auto out = platform::run_sync(rt_, none.request("POST", "/v1/guarded", std::nullopt, false));
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is<net_error::NotSignedIn>());
  // A fixed token is never renewed.
  auto fixed = client(std::make_shared<FixedTokenSource>("old-token"));
  EXPECT_TRUE(platform::run_sync(rt_, fixed.request("POST", "/v1/guarded", std::nullopt, false))
                  .error()
                  .is<net_error::NotSignedIn>());
}

TEST_F(ApiClientTest, WithoutATokenNothingIsRenewedAndSignInRequiredSendsNothing) {
  auto api = client(std::make_shared<NoTokenProvider>());
  auto required = platform::run_sync(rt_, api.send("GET", "/v1/status/200", true));
  ASSERT_FALSE(required);
  EXPECT_TRUE(required.error().is<net_error::NotSignedIn>());
  EXPECT_TRUE(seen().empty());

  auto refused = platform::run_sync(rt_, api.request("POST", "/v1/guarded", std::nullopt, false));
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().is<net_error::Api>());
  EXPECT_EQ(refused.error().get_if<net_error::Api>()->status, 401);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].headers.count("Authorization"), 0u);

  // An operation that is never awaited sends nothing.
  { auto never = api.send("GET", "/v1/status/200", false); }
  EXPECT_EQ(seen().size(), 1u);
}

TEST_F(ApiClientTest, RefusedAnswersBecomeApiErrorsThatConvertForTheCore) {
  auto api = client(std::make_shared<NoTokenProvider>());
  auto empty = platform::run_sync(rt_, api.send("GET", "/v1/empty500", false));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "HTTP 500");
  EXPECT_EQ(core_error_from_net(empty.error()), core_types::CoreError::platform(500, "HTTP 500"));

  auto problem = platform::run_sync(rt_, api.send("GET", "/v1/problem", false));
  ASSERT_FALSE(problem);
  const auto* api_error = problem.error().get_if<net_error::Api>();
  ASSERT_TRUE(api_error && api_error->problem);
  EXPECT_EQ(api_error->problem->errors->size(), 2u);
  // The answer's status counts, not the one the body states.
  EXPECT_EQ(problem.error().message(), "Invalid handle (422): taken");
  EXPECT_EQ(core_error_from_net(problem.error()),
            core_types::CoreError::platform(422, "Invalid handle (422): taken", "handle_taken"));

  auto html = platform::run_sync(rt_, api.send("GET", "/v1/html", false));
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().message(), "HTTP 503: " + std::string(500, 'x'));

  auto bad = platform::run_sync(rt_, api.get_json("/v1/bad-json", false));
  ASSERT_FALSE(bad);
  ASSERT_TRUE(bad.error().is<net_error::UnexpectedResponse>());
  EXPECT_EQ(bad.error().message(),
            "unexpected response from " + srv_.base_url() + "v1/bad-json: trailing characters at line 1 column 8");
  const auto converted = core_error_from_net(bad.error());
  ASSERT_TRUE(converted.is<core_types::error_kind::Platform>());
  EXPECT_EQ(converted.get_if<core_types::error_kind::Platform>()->status, 502);
  EXPECT_EQ(converted.get_if<core_types::error_kind::Platform>()->code, "bad_response");

  // A request that succeeded without a body is still an answer the typed call can't read.
  for (int status : {204, 304}) {
    const std::string path = "/v1/status/" + std::to_string(status);
    auto empty = platform::run_sync(rt_, api.get_json(path, false));
    ASSERT_FALSE(empty) << status;
    const auto* unexpected = empty.error().get_if<net_error::UnexpectedResponse>();
    ASSERT_NE(unexpected, nullptr) << empty.error().message();
    EXPECT_EQ(unexpected->url, srv_.base_url() + path.substr(1));
  }

  auto empty_ok = platform::run_sync(rt_, api.send_json("POST", "/v1/echo", json::JsonValue(), false));
  EXPECT_TRUE(empty_ok);  // "null" echoed back reads as a value

  // Nothing listens on a closed port: offline.
  std::string closed_url;
  {
    qv::testing::LoopbackServer closed;
    closed.start();
    closed_url = closed.base_url();
  }
  auto gone = platform::run_sync(rt_, client(std::make_shared<NoTokenProvider>(), closed_url).send("GET", "/v1/x", false));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is<net_error::Unreachable>()) << gone.error().message();
  EXPECT_EQ(gone.error().message(), "network unreachable: error sending request for url (" + closed_url + "v1/x)");
  EXPECT_TRUE(core_error_from_net(gone.error()).is<core_types::error_kind::Offline>());
}

// A refusal that quotes the bearer token comes back without it, whichever call sent the request:
// its text goes into error texts and from there into the log. A success is the caller's data.
TEST_F(ApiClientTest, ARefusalThatQuotesTheTokenComesBackWithoutIt) {
  auto api = client(std::make_shared<FixedTokenSource>("tok-5ecret"));
  struct Case {
    int status;
    std::string body;
  };
  for (const auto& c : {Case{500, R"({"detail":"you sent Bearer <redacted>"})"},
                        Case{403, R"({"detail":"you sent Bearer <redacted>"})"},
                        Case{200, R"({"detail":"you sent Bearer tok-5ecret"})"}}) {
    SCOPED_TRACE(c.status);
    auto url = api.api_url("/v1/mirror/" + std::to_string(c.status));
    ASSERT_TRUE(url) << url.error().message();
    auto sent = platform::run_sync(rt_, api.send_prepared(api.prepare_request("GET", *url, std::string("tok-5ecret"))));
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(sent->status, c.status);
    EXPECT_EQ(sent->body, c.body);
  }
  auto refused = platform::run_sync(rt_, api.send("GET", "/v1/mirror/500", true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message().find("tok-5ecret"), std::string::npos) << refused.error().message();
}

TEST_F(ApiClientTest, TypedOperationsSendTheBodyAndDecodeTheAnswer) {
  auto api = client(std::make_shared<NoTokenProvider>());
  auto listed = platform::run_sync(
      rt_, api.send_for_items<FieldError>("POST", "/v1/echo",
                                          *json::parse(R"({"items":[{"path":"p","message":"m"}],"next":null})"), false));
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(*listed, (std::vector<FieldError>{{"p", "m"}}));
  auto record = platform::run_sync(
      rt_, api.send_for_record<FieldError>("POST", "/v1/echo", *json::parse(R"({"path":"a","message":"b"})"), false));
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(*record, (FieldError{"a", "b"}));
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[1].body, R"({"message":"b","path":"a"})");
  EXPECT_EQ(seen()[1].headers["Content-Type"], "application/json");

  // An answer that does not read is an unexpected response; a failed request stays as it was.
  auto unread = platform::run_sync(
      rt_, api.send_for_items<FieldError>("POST", "/v1/echo", *json::parse(R"({"total":1})"), false));
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().message(),
            "unexpected response from " + srv_.base_url() + "v1/echo: missing field `items` at line 1 column 11");
  auto refused = platform::run_sync(rt_, api.send_for_record<FieldError>("POST", "/v1/guarded", json::JsonValue(), true));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<net_error::NotSignedIn>());
}

TEST_F(ApiClientTest, ABadPathIsRefusedBeforeAnythingIsSent) {
  auto api = client(std::make_shared<NoTokenProvider>());
  auto r = platform::run_sync(rt_, api.send("GET", "http://[::1", false));
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<net_error::Invalid>());
  EXPECT_TRUE(r.error().message().starts_with("bad API path http://[::1: ")) << r.error().message();
  // An address of another origin would carry the bearer token there.
  for (const char* elsewhere : {"http://127.0.0.2:1/v1/x", "//example.com/v1/x", "https://example.com/v1/x"}) {
    auto off = platform::run_sync(rt_, api.send("GET", elsewhere, false));
    ASSERT_FALSE(off) << elsewhere;
    EXPECT_EQ(off.error(), NetError::invalid(std::string(elsewhere) + " is not an API path"));
  }
  EXPECT_TRUE(seen().empty());
}

TEST_F(ApiClientTest, CancellingTheAwaitingOperationStopsTheTransfer) {
  using namespace asio::experimental::awaitable_operators;
  auto api = client(std::make_shared<NoTokenProvider>());
  const auto start = std::chrono::steady_clock::now();
  auto race = [&]() -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 50ms);
    auto winner = co_await (api.send("GET", "/v1/hold", false) || timer.async_wait(asio::use_awaitable));
    co_return winner.index() == 1;
  };
  EXPECT_TRUE(platform::run_sync(rt_, race()));
  // The server holds the answer for ten seconds; the transfer ended long before.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ClientConfig, RequestsGoOnlyOverHttpsOrToThisMachine) {
  // A configuration takes every absolute address; a client over a plain http address of
  // another machine (or another scheme) refuses each request with the reason and sends nothing.
  struct Case {
    std::string url;
    bool configured;
    bool requests_allowed;
  };
  platform::Runtime rt(1, 2);
  for (const auto& c : std::vector<Case>{{"https://api.example.com/", true, true},
                                         {"http://127.0.0.1:8080/", true, true},
                                         {"http://127.1.2.3/", true, true},
                                         {"http://localhost:3000", true, true},
                                         {"http://[::1]:9/", true, true},
                                         {"http://api.example.com/", true, false},
                                         {"http://127.0.0.1.example.com/", true, false},
                                         {"http://10.0.0.1/", true, false},
                                         {"ftp://127.0.0.1/", true, false},
                                         {"not a url", false, false}}) {
    auto config = ClientConfig::create(c.url, "1.0.0", "stable", "id");
    EXPECT_EQ(config.has_value(), c.configured) << c.url;
    if (!config) {
      ASSERT_TRUE(config.error().is<net_error::Invalid>());
      EXPECT_NE(config.error().message().find(c.url), std::string::npos) << config.error().message();
      continue;
    }
    auto http = build_api_http_client(*config, rt.transfer_executor());
    ASSERT_TRUE(http) << c.url;
    const ApiClient client(*http, *config, std::make_shared<FixedTokenSource>("secret"));
    auto url = client.api_url("/v1/me");
    EXPECT_EQ(url.has_value(), c.requests_allowed) << c.url;
    if (c.requests_allowed) continue;
    EXPECT_EQ(url.error().message(),
              "API URL " + c.url + ": the web API is only reached over https (plain http only on this machine)");
    auto sent = platform::run_sync(rt, client.send("GET", "/v1/me", false));
    ASSERT_FALSE(sent) << c.url;
    // Refused before any connection: a connection attempt would end as Unreachable.
    EXPECT_TRUE(sent.error().is<net_error::Invalid>()) << sent.error().message();
    EXPECT_EQ(sent.error().message(), url.error().message());
  }
}

TEST(ClientConfig, HeaderValuesAreChecked) {
  auto config = *ClientConfig::create("https://api.example.com/", "1.0.0", "stable", "id\x7f");
  auto headers = default_client_headers(config);
  ASSERT_FALSE(headers);
  EXPECT_EQ(headers.error().message(), "header value id\x7f: failed to parse header value");
  config.install_id = "id";
  config.version = "1.0\n";
  EXPECT_EQ(default_client_headers(config).error().message(), "header value desktop/1.0\n: failed to parse header value");
  // Building the client: the default headers are checked first, the user agent at the end.
  platform::Runtime rt(1, 2);
  struct BuildCase {
    std::string install_id;
    std::string version;
    std::string channel;
    std::string error;
  };
  for (const auto& c : std::vector<BuildCase>{
           {"id\x7f", "1.0.0", "stable", "header value id\x7f: failed to parse header value"},
           {"id", "1.0\n", "stable", "header value desktop/1.0\n: failed to parse header value"},
           {"id\n", "1.0\n", "stable\n", "header value id\n: failed to parse header value"},
           {"id", "1.0.0", "stable\n", "HTTP client: builder error"},
       }) {
    ClientConfig bad = *ClientConfig::create("https://api.example.com/", c.version, c.channel, c.install_id);
    auto built = build_api_http_client(bad, rt.transfer_executor());
    ASSERT_FALSE(built) << c.error;
    EXPECT_TRUE(built.error().is<net_error::Invalid>());
    EXPECT_EQ(built.error().message(), c.error);
  }
  EXPECT_EQ(urlencode_form_value("a b+c/d"), "a%20b%2Bc%2Fd");
  EXPECT_EQ(urlencode_form_value("\xc3\xbc~"), "%C3%BC%7E");
  EXPECT_EQ(urlencode_form_value("a.b_c-d*"), "a.b_c-d*");
}

// The web API's client follows a redirect wherever it points, as any HTTP client does; only the
// bearer token stays on the API's origin. An answer's errors name the address that answered.
TEST(ApiRedirects, ARedirectToAnotherOriginIsFollowedWithoutTheToken) {
  platform::Runtime rt(1, 2);
  struct Seen {
    std::string method;
    std::string authorization;
    std::string install_id;
    std::string body;
  };
  std::mutex mutex;
  std::vector<Seen> landed;
  qv::testing::LoopbackServer other;
  auto land = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    landed.push_back({req.method, req.get_header_value("Authorization"), req.get_header_value("X-Install-Id"), req.body});
    res.set_content(R"({"landed":true})", "application/json");
  };
  other.server.Get("/v1/land", land);
  other.server.Post("/v1/land", land);
  other.server.Get("/v1/broken", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("not json", "application/json");
  });
  other.start();
  qv::testing::LoopbackServer api_server;
  std::string same_origin_auth;
  std::string same_origin_body;
  api_server.server.Get("/v1/go", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.base_url() + "v1/land");
  });
  api_server.server.Post("/v1/go", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.base_url() + "v1/land", 307);
  });
  api_server.server.Get("/v1/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.base_url() + "v1/broken");
  });
  api_server.server.Post("/v1/hop", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/v1/stay", 307);
  });
  api_server.server.Post("/v1/stay", [&](const httplib::Request& req, httplib::Response& res) {
    same_origin_auth = req.get_header_value("Authorization");
    same_origin_body = req.body;
    res.set_content("{}", "application/json");
  });
  api_server.start();

  auto config = *ClientConfig::create(api_server.base_url(), "1.0.0", "stable", "id", 5s);
  ApiClient api(*build_api_http_client(config, rt.transfer_executor()), config,
                std::make_shared<FixedTokenSource>("secret"));
  auto away = platform::run_sync(rt, api.get_json("/v1/go", true));
  ASSERT_TRUE(away) << away.error().message();
  EXPECT_EQ(json::to_compact(*away), R"({"landed":true})");
  json::Object payload;
  payload.insert_or_assign("name", "Neon");
  auto posted = platform::run_sync(rt, api.send_json("POST", "/v1/go", json::JsonValue(payload), true));
  ASSERT_TRUE(posted) << posted.error().message();
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(landed.size(), 2u);
    EXPECT_EQ(landed[0].method, "GET");
    EXPECT_EQ(landed[0].authorization, "");
    EXPECT_EQ(landed[0].install_id, "id");
    // A 307 sends the same request again, body included.
    EXPECT_EQ(landed[1].method, "POST");
    EXPECT_EQ(landed[1].authorization, "");
    EXPECT_EQ(landed[1].body, R"({"name":"Neon"})");
  }

  auto broken = platform::run_sync(rt, api.get_json("/v1/moved", true));
  ASSERT_FALSE(broken);
  ASSERT_TRUE(broken.error().is<net_error::UnexpectedResponse>()) << broken.error().message();
  EXPECT_EQ(broken.error().get_if<net_error::UnexpectedResponse>()->url, other.base_url() + "v1/broken");

  // Within the origin the token goes along too.
  auto stay = platform::run_sync(rt, api.send_with_body("POST", "/v1/hop", json::JsonValue(payload), true));
  ASSERT_TRUE(stay) << stay.error().message();
  EXPECT_EQ(same_origin_auth, "Bearer secret");
  EXPECT_EQ(same_origin_body, R"({"name":"Neon"})");
}

}  // namespace
}  // namespace qv::net
