#include "qv/net/sign_in/identity_client.hpp"

#include "qv/platform/http/secret_redaction.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <fmt/format.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "qv/net/sign_in/account_role.hpp"
#include "qv/net/sign_in/account_calls.hpp"
#include "qv/net/sign_in/profile_update_body.hpp"
#include "qv/net/sign_in/sign_in_callback.hpp"
#include "qv/platform/async/async_one_shot.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/async/task_failure.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/crypto/secure_random.hpp"
#include "qv/platform/http/http_async.hpp"
#include "qv/platform/http/tcp_peer.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "url_parts.hpp"

namespace qv::net {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;

namespace {

constexpr std::string_view kIdentityClientLog = "qv_net::auth";
constexpr std::string_view kMePath = "/v1/me";

template <typename T>
std::expected<T, core_types::CoreError> fail(NetError error) {
  return std::unexpected(core_error_from_net(std::move(error)));
}

}  // namespace

struct IdentityClient::SignInAttempt {
  std::unique_ptr<tcp::acceptor> listener;
  std::uint16_t port = 0;
  core_types::SecretText verifier;
  std::string challenge;
  std::chrono::steady_clock::time_point created;
};

IdentityClient::SeededTextHash::SeededTextHash() : seed(random_url_token(16)) {}

std::size_t IdentityClient::SeededTextHash::operator()(const std::string& text) const {
  std::string keyed = seed;
  keyed += text;
  return std::hash<std::string>{}(keyed);
}

// ---------------------------------------------------------------- sign-in start

std::string random_url_token(std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  platform::secure_random_bytes(data);
  return platform::base64url_encode(data);
}

std::string pkce_challenge(std::string_view verifier) {
  const auto digest = platform::sha256(verifier);
  return platform::base64url_encode(std::span<const std::uint8_t>(digest));
}

std::expected<std::string, NetError> build_authorize_url(const IdentityConfig& config, std::string_view redirect_uri,
                                                         std::string_view state, std::string_view code_challenge) {
  auto base = provider_url(config, "/user_management/authorize");
  if (!base) return std::unexpected(NetError::invalid(fmt::format("WORKOS_API_BASE: {}", base.error())));
  std::string url = base->href();
  auto pair = [&](std::string_view name, std::string_view value, bool first = false) {
    url += first ? '?' : '&';
    url += name;
    url += '=';
    url += form_urlencode(value);
  };
  pair("client_id", config.client_id, true);
  pair("redirect_uri", redirect_uri);
  pair("response_type", "code");
  pair("state", state);
  pair("code_challenge", code_challenge);
  pair("code_challenge_method", "S256");
  if (config.provider) pair("provider", *config.provider);
  if (config.screen_hint) pair("screen_hint", *config.screen_hint);
  if (config.login_hint) pair("login_hint", *config.login_hint);
  return url;
}

IdentityClient::IdentityClient(IdentityTransport transport, ApiClient web_api, std::shared_ptr<BrowserOpener> browser,
                               MonotonicClock monotonic)
    : config_(std::move(transport.config)),
      provider_http_(std::move(transport.http)),
      web_api_(std::move(web_api)),
      browser_(std::move(browser)),
      monotonic_(monotonic ? std::move(monotonic) : MonotonicClock([] { return std::chrono::steady_clock::now(); })) {}

std::size_t IdentityClient::pending_attempts() const {
  std::lock_guard lock(attempts_lock_);
  return attempts_.size();
}

core::CoreTask<core::PendingSignIn> IdentityClient::begin_sign_in(core::SignInMethod requested) {
  auto self = shared_from_this();
  if (requested != core::SignInMethod::Loopback) {
    platform::log_info(kIdentityClientLog, "only the loopback sign-in method is implemented; using it",
                       {{"preferred", core::sign_in_method_name(requested)}});
  }
  {
    // Attempts past their lifetime go, and their listeners close with them.
    std::lock_guard lock(attempts_lock_);
    const auto now = monotonic_();
    std::erase_if(attempts_, [&](const auto& entry) {
      const auto age = std::max(std::chrono::steady_clock::duration::zero(), now - entry.second->created);
      return age >= config_.timing.sign_in_lifetime;
    });
  }

  const auto executor = co_await asio::this_coro::executor;
  auto listener = std::make_unique<tcp::acceptor>(executor);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  std::error_code ec;
  listener->open(endpoint.protocol(), ec);
  // Programs started later (the browser opener) must not inherit the listener.
  if (!ec && ::fcntl(listener->native_handle(), F_SETFD, FD_CLOEXEC) != 0) ec = std::error_code(errno, std::generic_category());
  if (!ec) listener->bind(endpoint, ec);
  if (!ec) listener->listen(16, ec);
  if (ec) co_return fail<core::PendingSignIn>(net_error::Io{"127.0.0.1:0", ec});
  const auto local = listener->local_endpoint(ec);
  if (ec) co_return fail<core::PendingSignIn>(net_error::Io{"127.0.0.1", ec});

  auto attempt = std::make_shared<SignInAttempt>();
  attempt->port = local.port();
  attempt->verifier = core_types::SecretText(random_url_token(32));
  attempt->challenge = pkce_challenge(attempt->verifier.expose());
  std::string state = random_url_token(24);
  const std::string redirect = fmt::format("http://127.0.0.1:{}/callback", attempt->port);
  auto url = build_authorize_url(config_, redirect, state, attempt->challenge);
  if (!url) co_return fail<core::PendingSignIn>(std::move(url.error()));

  // The opener may take a few seconds to report a failure: it waits on the blocking pool.
  auto browser = browser_;
  auto open_browser = [browser, address = *url]() -> asio::awaitable<std::expected<void, std::string>> {
    co_return browser->open(address);
  };
  auto opening = asio::co_spawn(provider_http_.blocking, std::move(open_browser), asio::use_awaitable);
  // A browser that does not open leaves the attempt valid: it can still be completed or cancelled.
  if (auto opened = co_await std::move(opening); !opened) {
    platform::log_warn(kIdentityClientLog, "could not open the system browser", {{"error", opened.error()}});
  }
  attempt->listener = std::move(listener);
  attempt->created = monotonic_();
  {
    std::lock_guard lock(attempts_lock_);
    attempts_.insert_or_assign(state, std::move(attempt));
  }
  co_return core::PendingSignIn{std::move(state), std::move(*url), std::nullopt, std::nullopt,
                                core::SignInMethod::Loopback};
}

// ---------------------------------------------------------------- the callback

namespace {

// Writes the status line's answer with the page whole, then ends the sending side; a failed write
// is not reported (the browser may have gone).
asio::awaitable<void> send_callback_answer(tcp::socket& socket, std::string_view status_line, std::string_view page) {
  const std::string answer = callback_answer_text(status_line, page);
  co_await asio::async_write(socket, asio::buffer(answer), asio::experimental::as_tuple(asio::use_awaitable));
  std::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// Reads one request (until its head ends, the peer ends the stream, or the cap) within the limit,
// answers it and says what it decided. A request from another user's process is read and refused
// whatever it carries.
asio::awaitable<CallbackVerdict> serve_connection(tcp::socket socket, std::string expected_state,
                                                  std::chrono::milliseconds read_limit, bool own_user) {
  std::string raw;
  raw.reserve(kCallbackReadChunk);
  std::array<char, kCallbackReadChunk> chunk{};
  asio::steady_timer limit(socket.get_executor(), read_limit);
  while (!callback_request_complete(raw)) {
    auto race = socket.async_read_some(asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable)) ||
                limit.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto step = co_await std::move(race);
    if (step.index() == 1) {
      raw.clear();  // no complete request in time
      break;
    }
    auto [ec, n] = std::get<0>(step);
    raw.append(chunk.data(), n);
    if (ec == asio::error::eof) break;
    if (ec) {
      raw.clear();
      break;
    }
  }
  CallbackVerdict verdict = own_user ? judge_callback_request(raw, expected_state) : refuse_foreign_callback();
  if (verdict.unexpected_state) platform::log_warn(kIdentityClientLog, "ignoring sign-in callback with unexpected state");
  if (verdict.answer) co_await send_callback_answer(socket, verdict.answer->status_line, verdict.answer->page);
  co_return verdict;
}

}  // namespace

core::CoreTask<core::SignInResult> IdentityClient::await_callback(core::PendingSignIn pending, core::SignInCancel cancel) {
  auto self = shared_from_this();
  std::shared_ptr<SignInAttempt> attempt;
  {
    std::lock_guard lock(attempts_lock_);
    if (auto it = attempts_.find(pending.state); it != attempts_.end()) {
      attempt = std::move(it->second);
      attempts_.erase(it);
    }
  }
  if (!attempt) co_return std::unexpected(core_types::CoreError::not_found("sign-in attempt", pending.state));

  const auto age = std::max(std::chrono::steady_clock::duration::zero(), monotonic_() - attempt->created);
  const auto lifetime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(config_.timing.sign_in_lifetime);
  const auto deadline = std::chrono::steady_clock::now() + (age < lifetime ? lifetime - age : lifetime * 0);
  auto& listener = *attempt->listener;
  asio::steady_timer poll(listener.get_executor());

  std::optional<CallbackVerdict> decided;
  for (;;) {
    if (cancel && cancel->load()) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      platform::log_info(kIdentityClientLog, "sign-in callback timed out");
      break;
    }
    poll.expires_after(std::min<std::chrono::steady_clock::duration>(config_.timing.callback_poll, deadline - now));
    auto race = listener.async_accept(asio::experimental::as_tuple(asio::use_awaitable)) ||
                poll.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto step = co_await std::move(race);
    if (step.index() == 1) continue;
    auto [ec, socket] = std::move(std::get<0>(step));
    if (ec) {
      platform::log_warn(kIdentityClientLog, "loopback accept failed", {{"error", ec.message()}});
      continue;
    }
    // The address is open to every user of this computer: only a browser of the program's own user
    // may finish its sign-in (the state is on the browser's command line, which everyone can read).
    const auto owner = platform::tcp_peer_owner(socket.native_handle());
    const bool own_user = owner && *owner == ::geteuid();
    if (!own_user) {
      platform::log_warn(kIdentityClientLog, "refused a sign-in callback from another user of this computer",
                         {{"uid", owner ? std::to_string(*owner) : std::string("unknown")}});
    }
    auto verdict =
        co_await serve_connection(std::move(socket), pending.state, config_.timing.callback_read_limit, own_user);
    if (verdict.outcome != CallbackVerdict::Outcome::Continue) {
      decided = std::move(verdict);
      break;
    }
  }
  std::error_code ignored;
  listener.close(ignored);

  if (!decided) co_return fail<core::SignInResult>(net_error::Cancelled{});
  if (decided->outcome == CallbackVerdict::Outcome::ProviderError) {
    co_return fail<core::SignInResult>(net_error::SignIn{decided->error, decided->description});
  }

  std::string body = "{\"client_id\":";
  json::write_string(config_.client_id, body);
  body += ",\"code\":";
  json::write_string(decided->code.expose(), body);
  body += ",\"code_verifier\":";
  json::write_string(attempt->verifier.expose(), body);
  body += ",\"grant_type\":\"authorization_code\"}";
  auto answer = co_await exchange_code_for_tokens(config_, provider_http_, core_types::SecretText(std::move(body)), std::nullopt);
  if (!answer) co_return fail<core::SignInResult>(std::move(answer.error()));
  auto tokens = token_set_from_answer(*answer, platform::now());
  if (!tokens) co_return fail<core::SignInResult>(std::move(tokens.error()));
  auto me = co_await platform_client_with_token(tokens->access_token).get_me();
  if (!me) co_return fail<core::SignInResult>(std::move(me.error()));
  co_return core::SignInResult{auth_user_from_me(*me), std::move(*tokens)};
}

// ---------------------------------------------------------------- renewal

namespace {

using RefreshOutcome = std::expected<AuthenticateResponse, NetError>;

// Runs the renewal as a task of its own and waits for its end: the task finishes, and fills the
// cache, even when the caller stops waiting for it. Only the task's end holds the sending half of
// the answer: a task that the runtime drops unfinished as it stops lets go of it, which ends this
// wait too, so this frame and whatever its callers hold are freed with the runtime.
asio::awaitable<RefreshOutcome> run_refresh_task(IdentityConfig config, ApiHttpClient http, core_types::SecretText token,
                                                 platform::Sha256Digest key, std::shared_ptr<LastRefresh> cache) {
  platform::AsyncOneShot<RefreshOutcome> answer;
  auto task = refresh_with_retry(std::move(config), std::move(http), std::move(token), key, std::move(cache));
  const auto executor = co_await asio::this_coro::executor;
  // The task takes its number from the blocking tasks' counter, so that the runtime's text for its
  // end ("task {n} panicked ...", "task {n} was cancelled") names one task of the run.
  const std::uint64_t number = platform::next_blocking_task_number();
  platform::spawn(executor, std::move(task), [send = answer.sender(), number](std::exception_ptr failure, RefreshOutcome result) {
    send(failure ? RefreshOutcome(std::unexpect,
                                  NetError::invalid(fmt::format("token refresh task: {}", platform::task_panicked_text(number, failure))))
                 : std::move(result));
  });
  std::optional<RefreshOutcome> received = co_await answer.receive();
  RefreshOutcome out =
      received ? std::move(*received)
               : RefreshOutcome(std::unexpect,
                                NetError::invalid(fmt::format("token refresh task: {}", platform::task_cancelled_text(number))));
  co_return out;
}

core_types::CoreResult<core::CachedToken> core_token_set(const RefreshOutcome& answer) {
  if (!answer) return std::unexpected(core_error_from_net(answer.error()));
  auto tokens = token_set_from_answer(*answer, platform::now());
  if (!tokens) return std::unexpected(core_error_from_net(std::move(tokens.error())));
  return std::move(*tokens);
}

}  // namespace

core::CoreTask<core::CachedToken> IdentityClient::refresh(core_types::SecretText refresh_token) {
  auto self = shared_from_this();
  const auto key = platform::sha256(refresh_token.expose());
  RefreshOutcome answer(std::unexpect, NetError::invalid("token refresh task: not started"));
  if (auto cached = refresh_cache_->lookup(key)) {
    answer = std::move(*cached);
  } else {
    answer = co_await run_refresh_task(config_, provider_http_, std::move(refresh_token), key, refresh_cache_);
  }
  core_types::CoreResult<core::CachedToken> out = core_token_set(answer);
  co_return out;
}

// ---------------------------------------------------------------- account calls

ApiClient IdentityClient::platform_client_with_token(const core_types::SecretText& access_token) const {
  return ApiClient(web_api_.http(), web_api_.config(), std::make_shared<FixedTokenSource>(access_token.expose()));
}

core::AuthUser auth_user_from_me(const Me& me) {
  core::AuthUser user;
  user.id = me.user.id;
  user.email = me.user.email;
  if (me.profile) {
    user.handle = me.profile->handle;
    user.display_name = me.profile->display_name;
    user.avatar_url = me.profile->avatar_url;
    // The account roles the account calls know, creator, moderator and admin, in the profile's
    // order; every other name, "tester" among them, is dropped. (The sign-in's summary counts
    // "tester" among the known names; the conversion's own rule maps these three only, so the page
    // never gets a tester role from a real sign-in.)
    for (auto role : account_role_from_name(me.profile->roles)) user.roles.push_back(user_role_of(role));
  }
  return user;
}

core::CoreTask<core::AuthUser> IdentityClient::fetch_me(core_types::SecretText access_token) {
  auto self = shared_from_this();
  const ApiClient client = platform_client_with_token(access_token);
  auto url = client.api_url(kMePath);
  if (!url) co_return fail<core::AuthUser>(std::move(url.error()));
  auto sent = co_await client.send_prepared(client.prepare_request("GET", std::move(*url), access_token.expose()));
  if (!sent) co_return fail<core::AuthUser>(std::move(sent.error()));
  std::string text = sent->text();
  const auto status = static_cast<std::uint16_t>(sent->status);
  if (status != 200) platform::redact_secret(text, access_token.expose());  // the refusal is quoted in error texts
  if (status == 200) {
    auto me = json::from_text<Me>(text);
    if (!me) co_return fail<core::AuthUser>(NetError::unexpected_response(std::string(kMePath), me.error().to_string()));
    co_return auth_user_from_me(*me);
  }
  auto problem = read_problem_details(text);
  // The platform error with the answer's status, as the account call has it. The client's error list
  // counts this text among the requests it refuses itself, which would make it a validation error
  // without a status; one error can't be both, and the call's own rule is kept.
  if (!problem) co_return std::unexpected(core_types::CoreError::platform(status, fmt::format("GET /v1/me answered HTTP {}", status)));
  if ((status == 401 || status == 403) && problem->code &&
      (*problem->code == "unknown_user" || *problem->code == "session_revoked" || *problem->code == "account_deleted")) {
    co_return std::unexpected(core_types::CoreError::not_signed_in());
  }
  co_return std::unexpected(core_types::CoreError::platform(status, problem->detail.value_or(problem->title), problem->code));
}

core::CoreTask<core::AuthUser> IdentityClient::update_profile(core::ProfileSetup profile, core_types::SecretText access_token) {
  auto self = shared_from_this();
  if (!profile.accept_terms) {
    co_return std::unexpected(core_types::CoreError::validation(std::string(core::kAcceptTermsText)));
  }
  const ApiClient client = platform_client_with_token(access_token);
  auto put = co_await client.request("PUT", "/v1/me/profile", ProfileUpdateBody::from_setup(profile).to_json(), true);
  if (!put) co_return fail<core::AuthUser>(std::move(put.error()));
  // Every success, a 204 or a 304 without a body too, is read for the JSON string it must hold.
  if (auto updated = decode_record_body<std::string>(*put); !updated) co_return fail<core::AuthUser>(std::move(updated.error()));
  auto me = co_await client.get_me();
  if (!me) co_return fail<core::AuthUser>(std::move(me.error()));
  co_return auth_user_from_me(*me);
}

// ---------------------------------------------------------------- sign-out

asio::awaitable<void> IdentityClient::sign_out(core_types::SecretText access_token) {
  auto self = shared_from_this();
  {
    const ApiClient client = platform_client_with_token(access_token);
    auto answer = co_await client.request("POST", "/v1/auth/sign-out", std::nullopt, true);
    if (!answer) platform::log_warn(kIdentityClientLog, "platform sign-out failed (continuing)", {{"error", answer.error().message()}});
  }
  auto claims = decode_access_claims(access_token.expose());
  if (!claims) {
    platform::log_warn(kIdentityClientLog, "could not read the session id from the access token",
                       {{"error", claims.error().message()}});
    co_return;
  }
  if (!claims->sid) {
    platform::log_debug(kIdentityClientLog, "access token has no session id; skipping identity-provider logout");
    co_return;
  }
  std::optional<NetError> failure;
  if (auto base = provider_url(config_, "/user_management/sessions/logout"); !base) {
    failure = NetError::invalid(base.error());
  } else {
    platform::http::Request request;
    request.method = "GET";
    request.url = base->href() + "?session_id=" + form_urlencode(*claims->sid);
    auto sent = co_await platform::http::async_send(provider_http_.http, provider_http_.blocking, std::move(request),
                                                    asio::use_awaitable);
    if (!sent) {
      failure = map_transport_error(sent.error(), base->href());  // the address without the session id
    } else if (sent->status < 200 || sent->status > 399) {
      failure = api_error_from_response(*sent);
    }
  }
  if (failure) platform::log_warn(kIdentityClientLog, "identity-provider logout failed (continuing)", {{"error", failure->message()}});
}

}  // namespace qv::net
