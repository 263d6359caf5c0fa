// The identity client against a fake identity provider and a fake web API on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>
#include <asio/use_future.hpp>

#include "identity_fakes.hpp"
#include "qv/net/sign_in/credential_secret_store.hpp"
#include "qv/net/sign_in/identity_client.hpp"
#include "qv/net/sign_in/profile_update_body.hpp"
#include "qv/net/sign_in/sign_in_callback.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::IdpReply;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

const std::string kMe =
    R"({"user":{"id":"user_1","email":"ada@example.com","emailVerified":true},)"
    R"("profile":{"handle":"ada","displayName":"Ada","roles":["admin","Creator","tester","creator","","creator"]}})";

class IdentityTest : public ::testing::Test {
 protected:
  static IdentityTiming fast_timing() {
    IdentityTiming timing;
    timing.callback_read_limit = 300ms;
    timing.refresh_attempt_timeout = 2s;
    return timing;
  }

  std::shared_ptr<IdentityClient> client(std::string provider_base = "", std::string api_base = "",
                                         IdentityTiming timing = fast_timing()) {
    auto config = IdentityConfig::create(provider_base.empty() ? provider.base_url() : provider_base, "client_123");
    EXPECT_TRUE(config);
    config->timing = timing;
    auto api_config = ClientConfig::create(api_base.empty() ? api.base_url() : api_base, "1.0.0", "stable", "install-1", 5s);
    return test::identity_client_over(*config, *api_config, runtime, browser, [this] { return monotonic; });
  }

  template <typename T>
  T run(asio::awaitable<T> task) {
    return platform::run_sync(runtime, std::move(task));
  }

  // An address nothing listens on.
  static std::string closed_address() {
    qv::testing::LoopbackServer gone;
    gone.start();
    const std::string base = gone.base_url();
    gone.stop();
    return base;
  }

  platform::Runtime runtime{2, 4};
  FakeServer provider;
  FakeServer api;
  std::shared_ptr<test::TestBrowser> browser = std::make_shared<test::TestBrowser>();
  std::chrono::steady_clock::time_point monotonic = std::chrono::steady_clock::now();
};

TEST_F(IdentityTest, PkceValuesAndTheAuthorizeAddress) {
  const std::string verifier = random_url_token(32);
  const std::string state = random_url_token(24);
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(pkce_challenge(verifier).size(), 43u);
  for (const auto& text : {verifier, state, pkce_challenge(verifier)}) {
    EXPECT_EQ(text.find_first_not_of(kAlphabet), std::string::npos) << text;
  }
  EXPECT_NE(random_url_token(32), verifier);
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

  auto config = IdentityConfig::create("https://auth.example.com/api/v2/?tenant=x#top", "client 1+2");
  ASSERT_TRUE(config);
  auto url = build_authorize_url(*config, "http://127.0.0.1:4711/callback", "S", "C");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url,
            "https://auth.example.com/user_management/authorize?client_id=client+1%2B2&redirect_uri=http%3A%2F%2F127.0.0.1"
            "%3A4711%2Fcallback&response_type=code&state=S&code_challenge=C&code_challenge_method=S256&provider=authkit");

  struct Case {
    const char* base;
    bool accepted;
  };
  for (const Case& c : {Case{"http://auth.example.com/", false}, Case{"ftp://auth.example.com/", false},
                        Case{"not a url", false}, Case{"http://127.0.0.1:9/", true}, Case{"http://localhost/", true},
                        Case{"https://user:pw@auth.example.com/", false}}) {
    auto made = IdentityConfig::create(c.base, "id");
    EXPECT_EQ(made.has_value(), c.accepted) << c.base;
    if (!made) {
      EXPECT_TRUE(made.error().message().starts_with("WORKOS_API_BASE: ")) << made.error().message();
    }
  }
  const auto identity = *IdentityConfig::create("https://api.workos.com", "client_123");
  auto bad_agent = build_http_client(identity, "Quorvel/1.0 (Linux\n; x)", runtime.transfer_executor());
  ASSERT_FALSE(bad_agent);
  EXPECT_TRUE(bad_agent.error().message().starts_with("HTTP client: "));
  EXPECT_FALSE(build_http_client(identity, "Quorvel/1.0 (Linux; \xc3\xa9)", runtime.transfer_executor()));
  auto built = build_http_client(identity, "Quorvel/1.0\t(Linux; x)", runtime.transfer_executor());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->config.client_id, "client_123");  // handed back unchanged
  EXPECT_EQ(built->config.base, identity.base);
}

TEST(SignInCallback, EachRequestIsJudgedOnItsOwn) {
  constexpr const char* kClose = "You can close this window and return to Quorvel.";
  constexpr const char* kOnly = "This address only accepts the sign-in callback.";
  constexpr const char* kAgain = "Start the sign-in again from the Quorvel app.";
  struct Case {
    const char* name;
    std::string raw;
    CallbackVerdict::Outcome outcome;
    const char* status;  // none: closed unanswered
    const char* title;
    const char* message;
  };
  using O = CallbackVerdict::Outcome;
  const Case cases[] = {
      {"favicon", "GET /favicon.ico HTTP/1.1\r\n\r\n", O::Continue, "404 Not Found", "Not found", kOnly},
      {"wrong state", "GET /callback?state=X&code=c HTTP/1.1\r\n\r\n", O::Continue, "400 Bad Request", "Sign-in link expired", kAgain},
      {"no state", "GET /callback?code=c HTTP/1.1\r\n\r\n", O::Continue, "400 Bad Request", "Sign-in link expired", kAgain},
      {"code", "GET /callback?state=S&code=c HTTP/1.1\r\n\r\n", O::Code, "200 OK", "You're signed in", kClose},
      {"code wins over error", "GET /callback?state=S&error=x&code=c HTTP/1.1\r\n\r\n", O::Code, "200 OK", "You're signed in", kClose},
      {"repeated state, last wins", "GET /callback?state=A&state=S&code=c HTTP/1.1\r\n\r\n", O::Code, "200 OK", "You're signed in", kClose},
      {"provider error", "GET /callback?state=S&error=access_denied HTTP/1.1\r\n\r\n", O::ProviderError, "200 OK", "Sign-in cancelled", kClose},
      {"empty code", "GET /callback?state=S&code= HTTP/1.1\r\n\r\n", O::Continue, "400 Bad Request", "Sign-in failed",
       "The callback carried no authorization code."},
      {"POST", "POST /callback?state=S&code=c HTTP/1.1\r\n\r\n", O::Continue, "400 Bad Request", "Bad request", kOnly},
      {"lower-case method", "get /callback?state=S&code=c HTTP/1.1\r\n\r\n", O::Continue, "400 Bad Request", "Bad request", kOnly},
      {"nothing read", "", O::Continue, "400 Bad Request", "Bad request", kOnly},
      {"a head cut at the cap", "GET /callback?state=S&code=c HTTP/1.1\r\nX-Long: " + std::string(17'000, 'x'), O::Code,
       "200 OK", "You're signed in", kClose},
      // Only the path and the query decide; what the target says about the host is not looked at.
      {"another host", "GET @other.example/callback?state=S&code=c HTTP/1.1\r\n\r\n", O::Code, "200 OK", "You're signed in", kClose},
      {"a target that is no address", "GET :99999/callback?state=S&code=c HTTP/1.1\r\n\r\n", O::Continue, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verdict = judge_callback_request(c.raw, "S");
    EXPECT_EQ(verdict.outcome, c.outcome);
    if (!c.status) {
      EXPECT_FALSE(verdict.answer);
      continue;
    }
    ASSERT_TRUE(verdict.answer);
    EXPECT_EQ(verdict.answer->status_line, c.status);
    EXPECT_EQ(verdict.answer->page, render_callback_page(c.title, c.message));
  }
  auto denied = judge_callback_request("GET /callback?state=S&error=access_denied&error_description=Not+now HTTP/1.1\r\n\r\n", "S");
  EXPECT_EQ(denied.error, "access_denied");
  EXPECT_EQ(denied.description, "Not now");
  EXPECT_EQ(judge_callback_request("GET /callback?state=S&code=a%2Bb HTTP/1.1\r\n\r\n", "S").code.expose(), "a+b");
  EXPECT_FALSE(callback_request_complete(std::string(16'384, 'a')));
  EXPECT_TRUE(callback_request_complete(std::string(16'385, 'a')));
  EXPECT_TRUE(callback_request_complete("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
}

TEST_F(IdentityTest, BrowserSignInCompletesOnTheRightCallbackOnly) {
  provider.script("POST /user_management/authenticate", {IdpReply{200, test::authenticate_answer(test::access_token("1"), "rt-signed-in")}});
  api.script("GET /v1/me", {IdpReply{200, kMe}});
  browser->requests = [](const std::string& state) {
    return std::vector<std::string>{"/favicon.ico", "/callback?state=not-it&code=stolen", "/callback?state=" + state + "&code=the-code"};
  };
  auto identity = client();
  platform::LogCapture capture;
  auto pending = run(identity->begin_sign_in(core::SignInMethod::Device));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->method, core::SignInMethod::Loopback);
  EXPECT_TRUE(capture.has_message("only the loopback sign-in method is implemented; using it"));
  EXPECT_EQ(identity->pending_attempts(), 1u);

  auto result = run(identity->await_callback(*pending, std::make_shared<std::atomic<bool>>(false)));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->user.id, "user_1");
  EXPECT_EQ(result->user.handle, "ada");
  // Names are compared exactly; unknown ones are passed over and a repeated one counts twice.
  EXPECT_EQ(result->user.roles,
            (std::vector<core::UserRole>{core::UserRole::Admin, core::UserRole::Creator, core::UserRole::Creator}));
  EXPECT_EQ(result->tokens.refresh_token.expose(), "rt-signed-in");

  auto answers = browser->finished();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].status, 404);
  EXPECT_EQ(answers[1].status, 400);
  EXPECT_NE(answers[1].body.find("Sign-in link expired"), std::string::npos);
  EXPECT_EQ(answers[2].status, 200);
  EXPECT_NE(answers[2].body.find("You're signed in"), std::string::npos);
  EXPECT_TRUE(capture.has_message("ignoring sign-in callback with unexpected state"));

  // The exchange carried the code and the verifier that belongs to the challenge in the address.
  auto exchanges = provider.requests("/user_management/authenticate");
  ASSERT_EQ(exchanges.size(), 1u);
  auto body = json::parse(exchanges[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body->find("code")->as_string(), "the-code");
  EXPECT_EQ(*body->find("grant_type")->as_string(), "authorization_code");
  const std::string verifier = *body->find("code_verifier")->as_string();
  EXPECT_EQ(pkce_challenge(verifier), test::query_param(pending->authorize_url, "code_challenge"));
  EXPECT_EQ(api.requests("/v1/me")[0].authorization, "Bearer " + result->tokens.access_token.expose());

  // An attempt is awaited once.
  auto again = run(identity->await_callback(*pending, std::make_shared<std::atomic<bool>>(false)));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), core_types::CoreError::not_found("sign-in attempt", pending->state));
  for (const auto& secret : {std::string("the-code"), verifier,
                             result->tokens.access_token.expose(), std::string("rt-signed-in")}) {
    EXPECT_FALSE(capture.contains(secret));
  }
}

TEST_F(IdentityTest, DeniedCancelledAndPurgedSignIns) {
  browser->requests = [](const std::string& state) {
    return std::vector<std::string>{"/callback?state=" + state + "&error=access_denied"};
  };
  auto identity = client();
  auto pending = run(identity->begin_sign_in(core::SignInMethod::Loopback));
  ASSERT_TRUE(pending);
  auto denied = run(identity->await_callback(*pending, std::make_shared<std::atomic<bool>>(false)));
  EXPECT_EQ(denied.error(), core_types::CoreError::permission_denied("sign-in was denied"));
  EXPECT_NE(browser->finished()[0].body.find("Sign-in cancelled"), std::string::npos);

  // A browser that cannot be opened leaves the attempt waiting, with a warning and nothing else:
  // no verification address, which only a device method has; the authorize address, opened
  // later (here in the same fake browser), reaches the attempt as any callback does.
  browser->requests = nullptr;
  browser->refuse = true;
  platform::LogCapture capture;
  auto by_hand = run(identity->begin_sign_in(core::SignInMethod::Loopback));
  ASSERT_TRUE(by_hand);
  EXPECT_EQ(*by_hand, (core::PendingSignIn{by_hand->state, by_hand->authorize_url, std::nullopt, std::nullopt,
                                           core::SignInMethod::Loopback}));
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "could not open the system browser");
  EXPECT_EQ(*records[0].field("error"), "no browser on this desk");
  EXPECT_EQ(identity->pending_attempts(), 1u);
  browser->refuse = false;
  browser->requests = [](const std::string& state) {
    return std::vector<std::string>{"/callback?state=" + state + "&error=access_denied"};
  };
  ASSERT_TRUE(browser->open(by_hand->authorize_url));
  auto answered = run(identity->await_callback(*by_hand, std::make_shared<std::atomic<bool>>(false)));
  EXPECT_EQ(answered.error(), core_types::CoreError::permission_denied("sign-in was denied"));
  EXPECT_EQ(identity->pending_attempts(), 0u);
  browser->requests = nullptr;

  // The start asks the provider nothing: with the provider out of reach the attempt begins all
  // the same and the browser opens.
  auto offline = client(closed_address());
  const std::size_t opened = browser->opened.size();
  auto begun_offline = run(offline->begin_sign_in(core::SignInMethod::Loopback));
  ASSERT_TRUE(begun_offline) << begun_offline.error().message();
  EXPECT_EQ(browser->opened.size(), opened + 1);
  EXPECT_EQ(offline->pending_attempts(), 1u);

  // A cancel ends the wait quickly.
  auto quiet = run(identity->begin_sign_in(core::SignInMethod::Loopback));
  ASSERT_TRUE(quiet);
  const std::string redirect = test::query_param(quiet->authorize_url, "redirect_uri");
  const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const auto started = std::chrono::steady_clock::now();
  auto waiting = platform::spawn(runtime.executor(), identity->await_callback(*quiet, cancel), asio::use_future);
  std::this_thread::sleep_for(50ms);
  cancel->store(true);
  EXPECT_EQ(waiting.get().error(), core_types::CoreError::cancelled());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  httplib::Client probe("127.0.0.1", port);
  probe.set_connection_timeout(1s);
  EXPECT_FALSE(probe.Get("/callback"));  // the listener is closed

  // Attempts 600 s old are purged with their listener when the next sign-in begins; 599 s stay.
  auto old = run(identity->begin_sign_in(core::SignInMethod::Loopback));
  monotonic += 1s;
  auto younger = run(identity->begin_sign_in(core::SignInMethod::Loopback));
  monotonic += 599s;
  auto newest = run(identity->begin_sign_in(core::SignInMethod::Loopback));
  ASSERT_TRUE(old && younger && newest);
  EXPECT_EQ(identity->pending_attempts(), 2u);
  EXPECT_EQ(run(identity->await_callback(*old, cancel)).error(), core_types::CoreError::not_found("sign-in attempt", old->state));
  EXPECT_NE(old->state, younger->state);
}

TEST_F(IdentityTest, SilentOrSlowBrowsersGetTheBadRequestPageAndTheWaitGoesOn) {
  auto identity = client();
  browser->requests = nullptr;
  auto pending = run(identity->begin_sign_in(core::SignInMethod::Loopback));
  ASSERT_TRUE(pending);
  const std::string redirect = test::query_param(pending->authorize_url, "redirect_uri");
  const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto waiting = platform::spawn(runtime.executor(), identity->await_callback(*pending, cancel), asio::use_future);

  // Connects and sends nothing, then a request line without the end of its head: each is answered
  // "Bad request" once the read limit has passed.
  for (const std::string& sent : {std::string(), "GET /callback?state=" + pending->state + "&code=c HTTP/1.1\r\n"}) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)});
    if (!sent.empty()) asio::write(socket, asio::buffer(sent));
    std::string answer;
    std::error_code ec;
    std::array<char, 4096> chunk{};
    for (;;) {
      const auto n = socket.read_some(asio::buffer(chunk), ec);
      if (ec) break;
      answer.append(chunk.data(), n);
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer.substr(0, 40);
    EXPECT_NE(answer.find("<h1>Bad request</h1>"), std::string::npos);
  }
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);  // still waiting
  cancel->store(true);
  EXPECT_EQ(waiting.get().error(), core_types::CoreError::cancelled());
}

// Runs `body` in a child process as the user nobody (65534) and returns its exit status: 3 when the
// uid could not be changed, else what `body` returned.
template <typename Body>
int exit_status_as_nobody(Body body) {
  const pid_t other = ::fork();
  if (other == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(body());
  }
  if (other < 0) return -1;
  int status = 0;
  if (::waitpid(other, &status, 0) != other || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A browser sign-in waiting for its callback, which the user's own browser finishes in the end.
class ForeignCallbackTest : public IdentityTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "delivering the callback as another user needs root, to change the uid of a child";
    provider.script("POST /user_management/authenticate", {IdpReply{200, test::authenticate_answer(test::access_token("1"), "rt-own")}});
    api.script("GET /v1/me", {IdpReply{200, kMe}});
    browser->requests = nullptr;
    identity = client();
    auto started = run(identity->begin_sign_in(core::SignInMethod::Loopback));
    ASSERT_TRUE(started);
    pending = *started;
    const std::string redirect = test::query_param(pending.authorize_url, "redirect_uri");
    address = loopback_address(static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1))));
    waiting = asio::co_spawn(runtime.executor(), identity->await_callback(pending, cancel), asio::use_future);
  }

  // The request that carries the attempt's state and a code of the other user's own account.
  std::string their_request() const {
    return "GET /callback?state=" + pending.state + "&code=their-code HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  }

  // The sign-in is still waiting and has exchanged no code; the user's own browser then finishes
  // it with its code (the connections are served in turn: all before it have been by then).
  void expect_finished_by_own_browser() {
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);  // still waiting
    EXPECT_TRUE(provider.requests("/user_management/authenticate").empty());
    httplib::Client own("127.0.0.1", ntohs(address.sin_port));
    auto answer = own.Get("/callback?state=" + pending.state + "&code=own-code");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    auto result = waiting.get();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->tokens.refresh_token.expose(), "rt-own");
    auto exchanges = provider.requests("/user_management/authenticate");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(*json::parse(exchanges[0].body)->find("code")->as_string(), "own-code");
  }

  // The uid field of each refusal logged.
  std::vector<std::string> refused_uids() const {
    std::vector<std::string> out;
    for (const auto& record : capture.records()) {
      if (record.message == "refused a sign-in callback from another user of this computer") out.push_back(*record.field("uid"));
    }
    return out;
  }

  platform::LogCapture capture;
  std::shared_ptr<IdentityClient> identity;
  core::PendingSignIn pending;
  sockaddr_in address{};
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::future<core::CoreResult<core::SignInResult>> waiting;
};

// Another user of this computer can read the authorize address (and its state) from the browser's
// command line: a matching callback from their process is refused, and the wait goes on for the
// user's own browser.
TEST_F(ForeignCallbackTest, ACallbackFromAnotherUsersProcessIsRefused) {
  // The other user (nobody, 65534) reports through its exit status whether it got the refusal page.
  const std::string request = their_request();
  const int status = exit_status_as_nobody([&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 4;
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 5;
    char answer[4096];
    std::size_t got = 0;
    for (ssize_t n; got < sizeof answer && (n = ::read(fd, answer + got, sizeof answer - got)) > 0;) got += static_cast<std::size_t>(n);
    constexpr char kRefused[] = "HTTP/1.1 403 Forbidden\r\n";
    constexpr char kPage[] = "<h1>Sign-in refused</h1>";
    const bool refused = got >= sizeof kRefused - 1 && std::memcmp(answer, kRefused, sizeof kRefused - 1) == 0 &&
                         ::memmem(answer, got, kPage, sizeof kPage - 1) != nullptr;
    return refused ? 0 : 6;
  });
  EXPECT_EQ(status, 0) << "3: no uid change, 4-5: no connection, 6: another answer";
  expect_finished_by_own_browser();
  EXPECT_EQ(refused_uids(), std::vector<std::string>{"65534"});
}

// The other user keeps the callback busy with a silent connection, and meanwhile sends the code on
// a second one that it closes at once: by the time that one is served its end has no owner in the
// kernel's tables, which reads as no user at all, not as the program's own (root's) user.
TEST_F(ForeignCallbackTest, ACallbackWhosePeerHasClosedIsRefused) {
  const std::string request = their_request();
  const int status = exit_status_as_nobody([&] {
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    if (silent < 0 || ::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 4;
    const int sender = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sender < 0 || ::connect(sender, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 4;
    if (::write(sender, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 5;
    ::close(sender);
    // The silent connection is answered once the read limit has passed; the second is served next.
    char answer[4096];
    while (::read(silent, answer, sizeof answer) > 0) {
    }
    return 0;
  });
  EXPECT_EQ(status, 0) << "3: no uid change, 4-5: no connection";
  expect_finished_by_own_browser();
  EXPECT_EQ(refused_uids(), (std::vector<std::string>{"65534", "unknown"}));
}

TEST_F(IdentityTest, ARenewalRunsOnWhenItsCallerStopsWaiting) {
  using namespace asio::experimental::awaitable_operators;
  provider.script("POST /user_management/authenticate",
                  {IdpReply{200, test::authenticate_answer(test::access_token("6"), "rt-after"), 1s}});
  auto identity = client();
  auto impatient = [&]() -> asio::awaitable<bool> {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, 30ms);
    auto task = identity->refresh(core_types::SecretText("rt-before"));
    auto outcome = co_await (std::move(task) || timer.async_wait(asio::use_awaitable));
    co_return outcome.index() == 1;
  };
  // The caller runs on a context of its own, whose run ends only once the renewal it started and
  // left has ended too (its transfer keeps the context busy until its answer is handled).
  asio::io_context caller;
  auto gave_up = asio::co_spawn(caller, impatient(), asio::use_future);
  caller.run();
  EXPECT_TRUE(gave_up.get());
  // The exchange finished on its own and filled the cache: no second request.
  ASSERT_EQ(provider.requests("/user_management/authenticate").size(), 1u);
  auto renewed = run(identity->refresh(core_types::SecretText("rt-before")));
  ASSERT_TRUE(renewed) << renewed.error().message();
  EXPECT_EQ(renewed->refresh_token.expose(), "rt-after");
  EXPECT_EQ(provider.requests("/user_management/authenticate").size(), 1u);
}

// A renewal that the runtime drops while it pauses between two attempts, as the program's end
// does: the caller's wait ends with the runtime, and the client it held is freed.
TEST_F(IdentityTest, ARenewalDroppedByTheStoppingRuntimeLetsGoOfItsCaller) {
  provider.script("POST /user_management/authenticate", {IdpReply{503, "<html>busy</html>"}});
  auto timing = fast_timing();
  timing.refresh_pause = 1h;
  timing.refresh_window = 2h;
  auto config = IdentityConfig::create(provider.base_url(), "client_123");
  ASSERT_TRUE(config);
  config->timing = timing;
  auto api_config = ClientConfig::create(api.base_url(), "1.0.0", "stable", "install-1", 5s);
  auto own_runtime = std::make_optional<platform::Runtime>(2, 1, 2);
  auto identity = test::identity_client_over(*config, *api_config, *own_runtime, browser);
  std::weak_ptr<IdentityClient> weak = identity;
  platform::spawn(own_runtime->executor(), identity->refresh(core_types::SecretText("rt-held")), asio::detached);
  while (provider.requests("/user_management/authenticate").empty()) std::this_thread::sleep_for(5ms);
  identity.reset();
  own_runtime.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(IdentityTest, TokenAnswersAreReadWithoutQuotingTokens) {
  const std::string access = test::access_token("2");
  provider.script("POST /user_management/authenticate", {IdpReply{200, R"({"access_token":")" + access + "\"}"}});
  auto identity = client();
  auto missing_user = run(identity->refresh(core_types::SecretText("rt-a")));
  ASSERT_FALSE(missing_user);
  const std::string text = missing_user.error().message();
  EXPECT_NE(text.find("unexpected response from " + provider.base_url() + "user_management/authenticate: "), std::string::npos)
      << text;
  EXPECT_NE(text.find("missing field `user`"), std::string::npos) << text;
  EXPECT_EQ(text.find(access), std::string::npos);

  // An answer the client cannot decode names the provider's address too.
  IdpReply undecodable{200, "not compressed at all"};
  undecodable.headers = {{"Content-Encoding", "gzip"}};
  provider.script("POST /user_management/authenticate", {undecodable});
  auto garbled = run(identity->refresh(core_types::SecretText("rt-g")));
  ASSERT_FALSE(garbled);
  EXPECT_TRUE(garbled.error().message().find("unexpected response from " + provider.base_url() +
                                             "user_management/authenticate: ") != std::string::npos)
      << garbled.error().message();

  const std::string fraction = test::jwt(R"({"sub":"u","exp":1893456000.5})");
  provider.script("POST /user_management/authenticate", {IdpReply{200, test::authenticate_answer(fraction, "rt-b")}});
  auto claims = run(identity->refresh(core_types::SecretText("rt-b")));
  ASSERT_FALSE(claims);
  EXPECT_EQ(claims.error().message().find("access token claims: "), 0u) << claims.error().message();

  provider.script("POST /user_management/authenticate",
                  {IdpReply{400, R"({"error":"invalid_grant","error_description":"Refresh token already used"})"}});
  EXPECT_EQ(run(identity->refresh(core_types::SecretText("rt-c"))).error(), core_types::CoreError::not_signed_in());
  provider.script("POST /user_management/authenticate", {IdpReply{400, R"({"error":"invalid_request"})"}});
  EXPECT_EQ(run(identity->refresh(core_types::SecretText("rt-d"))).error(), core_types::CoreError::platform(400, "sign-in failed: invalid_request"));
  // A refusal's text is the body read as UTF-8, a byte order mark included.
  provider.script("POST /user_management/authenticate", {IdpReply{409, "\xEF\xBB\xBF" "busy"}});
  EXPECT_EQ(run(identity->refresh(core_types::SecretText("rt-e"))).error(),
            core_types::CoreError::platform(409, "HTTP 409: \xEF\xBB\xBF" "busy"));

  struct Case {
    std::string token;
    const char* prefix;
  };
  for (const auto& c : {Case{"no-dots", "access token is not a JWT"}, Case{"a.!!!.c", "access token payload: "},
                        Case{test::jwt(R"({"sub":"u","exp":"soon"})"), "access token claims: "},
                        Case{test::jwt(R"({"sub":"u"})"), "access token claims: "}}) {
    auto decoded = decode_access_claims(c.token);
    ASSERT_FALSE(decoded) << c.token;
    EXPECT_TRUE(decoded.error().message().starts_with(c.prefix)) << decoded.error().message();
  }
  const std::string payload = R"({"sub":"u","exp":1893456000,"sid":"s"})";  // 40 bytes: base64 with "=="
  const std::string padded = "h." + platform::base64url_encode(payload) + "==.sig";
  auto decoded = decode_access_claims(padded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->sid, "s");
  AuthenticateResponse answer{{}, core_types::SecretText(padded), core_types::SecretText("r"), {}, {}};
  const auto now = platform::now();
  auto set = token_set_from_answer(answer, now);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->issued_at, now);
  EXPECT_EQ(set->expires_at, platform::from_unix_seconds(1893456000));
  answer.access_token = core_types::SecretText(test::jwt(R"({"sub":"u","exp":99999999999999})"));
  EXPECT_EQ(token_set_from_answer(answer, now).error().message(), "access token exp");
}

TEST_F(IdentityTest, RefreshRepeatsTransientFailuresAndCachesItsAnswer) {
  provider.script("POST /user_management/authenticate",
                  {IdpReply{503, "<html>busy</html>"}, IdpReply{200, test::authenticate_answer(test::access_token("3"), "rt-next")}});
  auto identity = client();
  platform::LogCapture capture;
  auto renewed = run(identity->refresh(core_types::SecretText("rt-now")));
  ASSERT_TRUE(renewed) << renewed.error().message();
  auto attempts = provider.requests("/user_management/authenticate");
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_GE(attempts[1].when - attempts[0].when, 250ms);
  EXPECT_EQ(attempts[0].body, attempts[1].body);
  EXPECT_EQ(attempts[0].body, R"({"client_id":"client_123","grant_type":"refresh_token","refresh_token":"rt-now"})");
  auto repeats = capture.records();
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0].message, "token refresh got no answer; repeating it");
  EXPECT_EQ(*repeats[0].field("attempt"), "1");
  EXPECT_FALSE(capture.contains("rt-now"));

  // The same refresh token again: the cached answer, no request.
  auto cached = run(identity->refresh(core_types::SecretText("rt-now")));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->access_token, renewed->access_token);
  EXPECT_EQ(cached->refresh_token.expose(), "rt-next");
  EXPECT_EQ(provider.requests("/user_management/authenticate").size(), 2u);

  // A provider that refuses connections: three attempts, then offline.
  auto unreachable = client(closed_address());
  capture.clear();
  auto offline = run(unreachable->refresh(core_types::SecretText("rt-x")));
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().is<core_types::error_kind::Offline>()) << offline.error().message();
  std::vector<std::string> numbers;
  for (const auto& r : capture.records()) {
    if (r.message == "token refresh got no answer; repeating it") numbers.push_back(*r.field("attempt"));
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2"}));

  // Which failures repeat.
  struct Case {
    NetError error;
    bool repeats;
  };
  const Case cases[] = {
      {net_error::Unreachable{"refused"}, true},   {net_error::Api{"", {}, 408}, true},  {net_error::Api{"", {}, 425}, true},
      {net_error::Api{"", {}, 429}, true},         {net_error::Api{"", {}, 500}, true},  {net_error::Api{"", {}, 599}, true},
      {net_error::Api{"", {}, 404}, false},        {net_error::Api{"", {}, 499}, false}, {net_error::Api{"", {}, 600}, false},
      {net_error::SignIn{"temporarily_unavailable", {}}, false}, {NetError::unexpected_response("u", "m"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(refresh_failure_repeats(c.error), c.repeats) << c.error.message();
}

TEST_F(IdentityTest, AccountCallsReadTheUserAndTheirRefusals) {
  auto identity = client();
  const core_types::SecretText token(test::access_token("4"));
  struct Case {
    const char* name;
    IdpReply reply;
    std::optional<core_types::CoreError> error;
  };
  const Case cases[] = {
      {"no profile", IdpReply{200, R"({"user":{"id":"u9","email":"b@example.com"},"profile":null})"}, std::nullopt},
      {"session revoked", IdpReply{401, R"({"title":"Unauthorized","status":401,"code":"session_revoked"})"},
       core_types::CoreError::not_signed_in()},
      {"401 without a code", IdpReply{401, R"({"title":"Unauthorized","status":401,"detail":"token expired"})"},
       core_types::CoreError::platform(401, "token expired")},
      {"account deleted", IdpReply{403, R"({"title":"Forbidden","status":403,"code":"account_deleted"})"},
       core_types::CoreError::not_signed_in()},
      {"204", IdpReply{204, ""}, core_types::CoreError::platform(204, "GET /v1/me answered HTTP 204")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api.script("GET /v1/me", {c.reply});
    auto user = run(identity->fetch_me(token));
    if (c.error) {
      ASSERT_FALSE(user);
      EXPECT_EQ(user.error(), *c.error);
    } else {
      ASSERT_TRUE(user);
      EXPECT_EQ(*user, (core::AuthUser{"u9", "b@example.com", std::nullopt, std::nullopt, std::nullopt, {}}));
    }
  }

  core::ProfileSetup setup{"ada", "Ada L.", true, false, false};
  EXPECT_EQ(run(identity->update_profile(setup, token)).error(),
            core_types::CoreError::validation("You need to accept the terms to continue."));
  EXPECT_TRUE(api.requests("/v1/me/profile").empty());
  setup.accept_terms = true;
  api.script("PUT /v1/me/profile", {IdpReply{200, R"("updated")"}});
  api.script("GET /v1/me", {IdpReply{200, kMe}});
  auto updated = run(identity->update_profile(setup, token));
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->handle, "ada");
  EXPECT_EQ(api.requests("/v1/me/profile")[0].body,
            R"({"handle":"ada","displayName":"Ada L.","showNsfw":true,"acceptTerms":true})");
  setup.confirm_age = true;
  EXPECT_EQ(ProfileUpdateBody::from_setup(setup).to_json(),
            R"({"handle":"ada","displayName":"Ada L.","showNsfw":true,"acceptTerms":true,"confirmAge":true})");
  // A bio, which the profile completion never gives, goes between the name and the switch.
  ProfileUpdateBody with_bio = ProfileUpdateBody::from_setup(setup);
  EXPECT_EQ(with_bio.bio, std::nullopt);
  with_bio.bio = "Modder \"A\"";
  with_bio.show_nsfw = false;
  EXPECT_EQ(with_bio.to_json(),
            R"({"handle":"ada","displayName":"Ada L.","bio":"Modder \"A\"",)"
            R"("showNsfw":false,"acceptTerms":true,"confirmAge":true})");
  api.script("PUT /v1/me/profile", {IdpReply{401, R"({"title":"Unauthorized","status":401})"}});
  EXPECT_EQ(run(identity->update_profile(setup, token)).error(), core_types::CoreError::not_signed_in());
  // A success whose body is no JSON string is a bad answer, an empty 204 or 304 too; the account is
  // not read after it.
  for (const IdpReply& reply : {IdpReply{204, ""}, IdpReply{304, ""}, IdpReply{200, R"({"ok":true})"}}) {
    const std::size_t reads = api.requests("/v1/me").size();
    api.script("PUT /v1/me/profile", {reply});
    auto refused = run(identity->update_profile(setup, token));
    ASSERT_FALSE(refused) << reply.status;
    const auto* platform_error = refused.error().get_if<core_types::error_kind::Platform>();
    ASSERT_NE(platform_error, nullptr) << refused.error().message();
    EXPECT_EQ(platform_error->status, 502);
    EXPECT_EQ(platform_error->code, "bad_response");
    // The address the answer came from and the JSON reader's own message.
    EXPECT_TRUE(platform_error->message.starts_with("unexpected response from " + api.base_url() + "v1/me/profile: "))
        << platform_error->message;
    EXPECT_EQ(api.requests("/v1/me").size(), reads) << reply.status;
  }
  {
    api.script("PUT /v1/me/profile", {IdpReply{200, R"({"ok":true})"}});
    const auto refused = run(identity->update_profile(setup, token));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("invalid type: map"), std::string::npos) << refused.error().message();
  }
  // The account read after the update is the web API client's: an answer it can't read names the
  // address it came from.
  api.script("PUT /v1/me/profile", {IdpReply{200, R"("updated")"}});
  api.script("GET /v1/me", {IdpReply{200, R"({"profile":null})"}});
  auto unreadable = run(identity->update_profile(setup, token));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message().find("The platform returned an error (502): unexpected response from " +
                                              api.base_url() + "v1/me: missing field `user`"),
            0u)
      << unreadable.error().message();
}

TEST_F(IdentityTest, SignOutReachesTheProviderEvenWithoutTheWebApi) {
  auto identity = client("", closed_address());
  provider.script("GET /user_management/sessions/logout", {IdpReply{302, ""}});
  const std::string token = test::access_token("5", "ses+01 x");
  platform::LogCapture capture;
  run(identity->sign_out(core_types::SecretText(token)));
  EXPECT_TRUE(capture.has_message("platform sign-out failed (continuing)"));
  EXPECT_FALSE(capture.has_message("identity-provider logout failed (continuing)"));
  auto logouts = provider.requests("/user_management/sessions/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].target, "/user_management/sessions/logout?session_id=ses%2B01+x");
  EXPECT_EQ(logouts[0].authorization, "");
  EXPECT_FALSE(capture.contains(token));

  // A refused logout is logged; a token without claims skips the provider.
  auto online = client();
  api.script("POST /v1/auth/sign-out", {IdpReply{204, ""}});
  provider.script("GET /user_management/sessions/logout", {IdpReply{500, "oops"}});
  capture.clear();
  run(online->sign_out(core_types::SecretText(token)));
  EXPECT_FALSE(capture.has_message("platform sign-out failed (continuing)"));
  EXPECT_TRUE(capture.has_message("identity-provider logout failed (continuing)"));
  EXPECT_EQ(api.requests("/v1/auth/sign-out")[0].authorization, "Bearer " + token);
  capture.clear();
  run(online->sign_out(core_types::SecretText("")));
  EXPECT_TRUE(capture.has_message("could not read the session id from the access token"));
  EXPECT_EQ(provider.requests("/user_management/sessions/logout").size(), 2u);
}

TEST(BrowserOpener, OnlySecureOrLocalAddressesAreHandedOver) {
  EXPECT_TRUE(browser_may_open("https://auth.example.com/user_management/authorize?x=1"));
  EXPECT_TRUE(browser_may_open("http://127.0.0.1:4711/callback"));
  for (const char* url : {"http://auth.example.com/", "file:///etc/passwd", "javascript:alert(1)", "--help", ""}) {
    EXPECT_FALSE(browser_may_open(url)) << url;
  }
  ShellBrowserOpener opener;
  EXPECT_FALSE(opener.open("--version"));  // refused before anything is started
}

TEST(CredentialSecretStore, RefusesSecretsPastTheSizeLimitBeforeReachingTheStore) {
  EXPECT_EQ(platform::utf16_length("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 5u);  // a, é, €, and a surrogate pair
  CredentialSecretStore store;
  EXPECT_EQ(store.service(), "QuorvelVI");
  auto refused = store.set("quorvel.session", core_types::SecretText(std::string(1'281, 'x')));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            core_types::CoreError::internal("credential store: the secret is too long: 1281 UTF-16 code units, at most 1280"));
}

}  // namespace
}  // namespace qv::net
