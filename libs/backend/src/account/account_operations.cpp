#include "qv/backend/account/account_profile_check.hpp"

#include "qv/backend/real_backend/real_backend.hpp"

// The account operations of the real backend: the sign-in state and its commands, profile
// completion, the creator opt-in, the account check after a sign-in, sign-in links, the web
// hand-off count and the catalogue proxy. Every state they answer with goes through
// reshape_auth_state; no token, code or verifier ever reaches a reply or a log line from here.
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "qv/backend/account/auth_state_reshape.hpp"
#include "qv/backend/account/sign_in_task.hpp"
#include "qv/backend/real_backend/run_blocking.hpp"
#include "qv/backend/social/catalog_path.hpp"
#include "qv/backend/social/catalog_response.hpp"
#include "qv/core/session/auth_service.hpp"
#include "qv/diagnostics/telemetry.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/sign_in/account_calls.hpp"
#include "qv/platform/async/async_sleep.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/http/http_async.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAccountOperationsLog = "qv_app::backend::real";
constexpr std::string_view kCreatorOperationsLog = "qv_app::backend::real::creator";

// The longest wait of auth_state for the start-up restore.
constexpr auto kRestoreGateWait = 5s;
// How often, and how many times, auth_sign_in looks whether the sign-in it started changed the state.
constexpr auto kSignInLookPause = 10ms;
constexpr int kSignInLooks = 100;

constexpr std::string_view kSignInNotConfigured = "Sign-in isn't configured in this build (WORKOS_CLIENT_ID is missing).";
constexpr std::string_view kSignInLinkRefused = "This sign-in link can't be used here. Start signing in from the app.";
constexpr std::string_view kSignInLinkIncomplete = "The sign-in link is incomplete.";
constexpr std::string_view kAgeConfirmationCode = "age_confirmation_required";
constexpr std::string_view kSessionStillStored =
    "The keyring did not remove the stored session ({}), so you are still signed in on this computer. Sign out again "
    "to retry.";

// What the account operations take from the wired services (the start wires each of them), copied
// so that they outlive nothing.
struct AccountServices {
  std::shared_ptr<core::AuthService> auth;
  std::shared_ptr<net::PlatformClient> platform;
  std::shared_ptr<platform::Sleeper> sleeper;
  std::shared_ptr<diagnostics::Telemetry> telemetry;
  bool identity_configured = false;
  std::shared_ptr<core_types::SecretStore> secrets;
};

std::expected<AccountServices, AppError> account_services(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  const WiredServices& w = wired->get();
  std::shared_ptr<platform::Sleeper> sleeper = w.sleeper;
  if (!sleeper) sleeper = std::make_shared<platform::TimerSleeper>();
  return AccountServices{w.auth, w.platform, std::move(sleeper), w.telemetry, w.identity_configured, w.ports.secrets};
}

net::ApiClient account_api(const AccountServices& services) { return services.platform->client(); }

AppError account_net_error(net::NetError error) { return AppError::from_core_error(net::core_error_from_net(std::move(error))); }

// The answer's Content-Type when each of its bytes is a tab or visible ASCII (with the space).
std::optional<std::string> catalog_content_type(const platform::http::Response& answer) {
  auto value = answer.header("content-type");
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::string(*value);
}

std::string_view handoff_kind_text(HandoffKind kind) {
  switch (kind) {
    case HandoffKind::mod: return "mod";
    case HandoffKind::install: return "install";
    case HandoffKind::collection: return "collection";
    case HandoffKind::user: return "user";
  }
  return "mod";
}

// The hand-off request; none when it was counted, else the reason it was not.
asio::awaitable<std::optional<std::string>> send_handoff(net::ApiClient api, HandoffKind kind) {
  const net::ClientConfig& config = api.config();
  const std::string agent = net::api_user_agent(config);
  if (!platform::http::header_value_is_safe(agent)) co_return std::string("HTTP client: builder error");
  platform::http::ClientOptions options;
  options.user_agent = agent;
  options.connect_timeout = 10s;
  options.timeout = config.request_timeout;
  auto client = std::make_shared<const platform::http::Client>(std::move(options));

  auto url = api.api_url("/v1/handoff");
  if (!url) co_return url.error().message();
  platform::http::Request request;
  request.method = "POST";
  request.url = *url;
  request.headers.push_back({"Content-Type", "application/json", false});
  request.body = fmt::format(R"({{"src":"web","kind":"{}"}})", handoff_kind_text(kind));
  auto sent = co_await platform::http::async_send(client, api.http().blocking, std::move(request), asio::use_awaitable);
  if (!sent) co_return net::map_transport_error(sent.error(), *url).message();
  if (sent->status < 200 || sent->status > 299) co_return net::api_error_from_response(*sent).message();
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<void> load_me_with_refresh(RealBackendHandle backend) {
  if (!backend) co_return;
  auto services = account_services(*backend);
  if (!services) co_return;
  if (!std::holds_alternative<core::session_state::NeedsProfile>(services->auth->state())) co_return;
  auto asking = account_api(*services).get_me();
  auto me = co_await std::move(asking);
  if (!me) {
    platform::log_debug(kAccountOperationsLog, fmt::format("GET /v1/me: {}", me.error().message()));
    co_return;
  }
  if (!me->profile) co_return;
  // The session service's own renewal (refresh_session) answers only a state; this one also gives
  // the identity provider's error, which the warning below names.
  auto renewing = services->auth->renew();
  const core::AuthService::Renewal renewal = co_await std::move(renewing);
  if (renewal.failure) {
    platform::log_warn(kAccountOperationsLog,
                       fmt::format("session refresh after /v1/me failed: {}", renewal.failure->message()));
  }
}

AsyncResult<AuthState> RealBackend::auth_state() {
  auto services = account_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  // The start-up restore opens the gate once it has read the stored session; the wait is bounded.
  using namespace asio::experimental::awaitable_operators;
  auto gate = services->auth->wait_restored();
  auto limit = services->sleeper->sleep(kRestoreGateWait);
  auto restored = std::move(gate) || std::move(limit);
  co_await std::move(restored);
  co_return reshape_auth_state(services->auth->state());
}

AsyncResult<AuthState> RealBackend::auth_sign_in() {
  auto services = account_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  if (!services->identity_configured) {
    co_return std::unexpected(AppError{ErrorCode::Internal, std::string(kSignInNotConfigured), std::nullopt});
  }
  const core::SessionState start = services->auth->state();
  if (std::holds_alternative<core::session_state::SigningIn>(start)) co_return reshape_auth_state(start);

  // The session is kept in the desktop's keyring, which on Linux may be locked: it is asked to
  // unlock (in its own prompt) before the sign-in starts, and a refusal is this answer, with how to
  // unlock it. The state a failed sign-in goes back to could not tell the page that.
  if (services->secrets && runtime() != nullptr) {
    auto asking = run_blocking(*runtime(), [secrets = services->secrets] { return secrets->ready_to_keep(); },
                               "the keyring's unlock");
    auto ready = co_await std::move(asking);
    if (!ready) co_return std::unexpected(std::move(ready.error()));
    if (!*ready) {
      const core_types::CoreError& refused = ready->error();
      if (const auto* denied = refused.get_if<core_types::error_kind::PermissionDenied>()) {
        co_return std::unexpected(AppError{ErrorCode::PermissionDenied, denied->message, std::nullopt});
      }
      if (const auto* internal = refused.get_if<core_types::error_kind::Internal>()) {
        co_return std::unexpected(AppError{ErrorCode::Internal, internal->message, std::nullopt});
      }
      co_return std::unexpected(AppError::from_core_error(refused));
    }
  }

  auto self = shared_from_this();
  auto executor = co_await asio::this_coro::executor;
  platform::spawn_detached(executor, "sign-in", run_sign_in_task(services->auth, self));

  // The answer is the first change the sign-in makes, normally its signing-in state after the
  // first look; whatever happens later (the provider's page, its failure, the account) reaches the
  // page as "auth://state".
  for (int look = 0; look < kSignInLooks; ++look) {
    core::SessionState now = services->auth->state();
    if (now != start) co_return reshape_auth_state(now);
    co_await services->sleeper->sleep(kSignInLookPause);
  }
  co_return reshape_auth_state(services->auth->state());
}

AsyncResult<AuthState> RealBackend::auth_cancel_sign_in() {
  auto services = account_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  auto state = services->auth->cancel_sign_in();
  co_return reshape_auth_state(state);
}

AsyncResult<AuthState> RealBackend::auth_sign_out() {
  auto services = account_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  // Remote sign-out only with a cached session and token; the local one always completes.
  auto signing_out = services->auth->sign_out();
  auto signed_out = co_await std::move(signing_out);
  if (signed_out) co_return reshape_auth_state(*signed_out);
  // The keyring kept the entry (locked, its prompt dismissed, no answer): still signed in here.
  const auto* internal = signed_out.error().get_if<core_types::error_kind::Internal>();
  const std::string why = internal ? internal->message : signed_out.error().message();
  co_return std::unexpected(AppError{ErrorCode::Internal, fmt::format(kSessionStillStored, why), std::nullopt});
}

AsyncResult<AuthState> RealBackend::auth_complete_profile(ProfileSetup profile) {
  auto services = account_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  // Both consents are checked before anything is sent, terms first: a profile without them never
  // reaches the web service. The session service's own step asks for the token first and leaves
  // the age to the service, so the checks stand here, ahead of it.
  if (!profile.accept_terms) {
    co_return std::unexpected(AppError::from_core_error(core_types::CoreError::validation(std::string(core::kAcceptTermsText))));
  }
  if (!profile.confirm_age) {
    co_return std::unexpected(AppError::from_core_error(core_types::CoreError::validation(std::string(core::kConfirmAgeText))));
  }
  auto completing = services->auth->complete_profile(std::move(profile));
  auto completed = co_await std::move(completing);
  if (completed) co_return reshape_auth_state(*completed);
  AppError error = AppError::from_core_error(std::move(completed.error()));
  // The web service's own refusal for a missing age confirmation reads like the local one.
  if (error.details) {
    const json::JsonValue* code = error.details->find("code");
    if (code && code->as_string() && *code->as_string() == kAgeConfirmationCode) {
      error.code = ErrorCode::Validation;
      error.message = std::string(core::kConfirmAgeText);
    }
  }
  co_return std::unexpected(std::move(error));
}

AsyncResult<AuthState> RealBackend::account_become_creator() {
  auto services = account_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  auto api = account_api(*services);
  auto sending = api.send_json("POST", "/v1/me/creator", json::Object{{"acceptTerms", true}}, false);
  auto accepted = co_await std::move(sending);
  if (!accepted) co_return std::unexpected(account_net_error(std::move(accepted.error())));
  // The role itself comes from the web service: the renewal reads the account again. Renewed
  // through renew(), not refresh_session, which answers only a state and so could not give the
  // error the warning below names.
  auto renewing = services->auth->renew();
  const core::AuthService::Renewal renewal = co_await std::move(renewing);
  if (renewal.failure) {
    platform::log_warn(kCreatorOperationsLog,
                       fmt::format("session refresh after the creator opt-in failed: {}", renewal.failure->message()));
  }
  co_return reshape_auth_state(services->auth->state());
}

AsyncResult<CatalogResponse> RealBackend::catalog_get(std::string path) {
  if (!is_allowed_catalog_path(path)) {
    co_return std::unexpected(AppError{ErrorCode::Validation, fmt::format("{} isn't a catalog path.", path), std::nullopt});
  }
  auto services = account_services(*this);
  if (!services) co_return std::unexpected(std::move(services.error()));
  auto api = account_api(*services);
  // Resolved against the base address and kept on its origin ("{} is not an API path").
  auto url = api.api_url(path);
  if (!url) co_return std::unexpected(account_net_error(std::move(url.error())));

  // Sent by the web API client as it sends every request: redirects are followed, and the bearer
  // token never goes to another host.
  auto asking = api.current_token();
  std::optional<std::string> token = co_await std::move(asking);
  bool renewed = false;
  for (;;) {
    auto sending = api.send_prepared(api.prepare_request("GET", *url, token));
    auto answer = co_await std::move(sending);
    if (!answer) co_return std::unexpected(account_net_error(std::move(answer.error())));
    if (answer->status == 401 && token && !renewed) {
      renewed = true;
      auto renewing = api.renewed_token(*token);
      std::optional<std::string> fresh = co_await std::move(renewing);
      if (fresh) {
        token = std::move(fresh);
        continue;
      }
    }
    CatalogResponse reply;
    reply.status = static_cast<std::uint16_t>(answer->status);
    reply.body = answer->text();
    reply.content_type = catalog_content_type(*answer);
    co_return reply;
  }
}

AsyncResult<void> RealBackend::auth_complete_link(std::string code, std::string state) {
  // Sign-ins complete only through the app's own loopback callback.
  if (!code.empty() && !state.empty()) {
    co_return std::unexpected(AppError{ErrorCode::Conflict, std::string(kSignInLinkRefused), std::nullopt});
  }
  co_return std::unexpected(AppError{ErrorCode::Validation, std::string(kSignInLinkIncomplete), std::nullopt});
}

Async<void> RealBackend::web_handoff(HandoffKind kind) {
  if (in_recovery_mode()) co_return;
  auto services = account_services(*this);
  if (!services || !services->telemetry->is_enabled()) co_return;
  // A usage count without an account: no token, no installation id, no client header.
  auto sending = send_handoff(account_api(*services), kind);
  auto failure = co_await std::move(sending);
  if (failure) platform::log_debug(kAccountOperationsLog, fmt::format("web handoff not counted: {}", *failure));
}

}  // namespace qv::backend
