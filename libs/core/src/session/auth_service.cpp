#include "qv/core/session/auth_service.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/this_coro.hpp>

#include "qv/core/session/refresh_gate.hpp"
#include "qv/core/session/session_store.hpp"
#include "qv/core_types/web/refresh_failure.hpp"
#include "qv/platform/async/async_signal.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {

using namespace qv::core_types;

using namespace session_state;

namespace {

constexpr std::string_view kAuthServiceLog = "qv_core::app::auth";
constexpr auto kActivityStep = std::chrono::hours(1);

bool is_signed_in(const SessionState& state) {
  return std::holds_alternative<NeedsProfile>(state) || std::holds_alternative<SignedIn>(state);
}

// Whether the caller of the running coroutine stopped waiting for it (the losing side of a race, a
// time limit): the coroutine then ends without changing anything more.
asio::awaitable<bool> caller_left() {
  auto cs = co_await asio::this_coro::cancellation_state;
  co_return cs.cancelled() != asio::cancellation_type::none;
}

}  // namespace

struct AuthService::Shared {
  std::mutex state_lock;
  std::mutex write_lock;  // the credential-write lock; taken before state_lock
  SessionState current = SignedOut{};
  SessionState settled = SignedOut{};
  std::optional<StoredSession> session;
  std::optional<CachedToken> token;
  SignInCancel sign_in_cancel;
  RefreshGate gate;
  bool restored = false;
  bool restoring = false;  // the start-up restore is reading the stored session
  std::vector<std::shared_ptr<platform::AsyncSignal>> restore_waiters;
  std::optional<CoreError> restore_failure;  // until the state next changes
  std::optional<CoreError> restore_renewal_failure;  // written by the start-up restore only
  // Counted up whenever the session in memory is replaced or ended by anything but its own
  // renewal (see SessionSeen).
  std::uint64_t era = 0;
};

AuthService::AuthService(CorePorts ports) : AuthService(with_limits(std::move(ports), SessionLimits{})) {}

AuthService AuthService::with_limits(CorePorts ports, SessionLimits limits) {
  return AuthService(std::move(ports), limits, std::make_shared<Shared>());
}

AuthService::AuthService(CorePorts ports, SessionLimits limits, std::shared_ptr<Shared> shared)
    : ports_(std::move(ports)), shared_(std::move(shared)), limits_(limits) {}

// ---------------------------------------------------------------- state

SessionState AuthService::state() const {
  std::lock_guard lock(shared_->state_lock);
  return shared_->current;
}

bool AuthService::assign_locked(const SessionState& state) {
  const bool changed = !(state == shared_->current);
  if (changed) shared_->restore_failure.reset();
  shared_->current = state;
  if (!std::holds_alternative<SigningIn>(state)) shared_->settled = state;
  return changed;
}

void AuthService::announce(const SessionState& state) {
  if (ports_.events) ports_.events->forward_core_event(AuthChanged{state});
}

SessionState AuthService::set_state(SessionState state) {
  bool changed = false;
  {
    std::lock_guard lock(shared_->state_lock);
    changed = assign_locked(state);
  }
  if (changed) announce(state);
  return state;
}

bool AuthService::holds_locked(const SessionSeen& seen) const {
  if (seen.era != shared_->era || seen.session.has_value() != shared_->session.has_value()) return false;
  return !seen.session || shared_->session->refresh_token == seen.session->refresh_token;
}

bool AuthService::holds_session(const SessionSeen& seen) const {
  std::lock_guard lock(shared_->state_lock);
  return holds_locked(seen);
}

SessionState AuthService::settle(const SessionSeen& seen, SessionState next, bool drop_token) {
  {
    std::lock_guard lock(shared_->state_lock);
    if (!holds_locked(seen)) return shared_->current;
    if (drop_token) shared_->token.reset();
    if (!assign_locked(next)) return next;
  }
  announce(next);
  return next;
}

SessionState AuthService::restore_settled_state() {
  SessionState settled;
  {
    std::lock_guard lock(shared_->state_lock);
    settled = shared_->settled;
  }
  return set_state(std::move(settled));
}

CoreResult<void> AuthService::require_online() const {
  const auto current = state();
  if (std::holds_alternative<SignedIn>(current)) return {};
  if (std::holds_alternative<OfflineGrace>(current)) {
    return std::unexpected(CoreError::offline("this needs a connection to the platform"));
  }
  return std::unexpected(CoreError::not_signed_in());
}

std::optional<CoreError> AuthService::restore_failure() const {
  std::lock_guard lock(shared_->state_lock);
  return shared_->restore_failure;
}

std::optional<CoreError> AuthService::restore_renewal_failure() const {
  std::lock_guard lock(shared_->state_lock);
  return shared_->restore_renewal_failure;
}

bool AuthService::restore_running() const {
  std::lock_guard lock(shared_->state_lock);
  return shared_->restoring;
}

void AuthService::mark_restored() {
  std::vector<std::shared_ptr<platform::AsyncSignal>> woken;
  {
    std::lock_guard lock(shared_->state_lock);
    shared_->restored = true;
    shared_->restoring = false;
    woken.swap(shared_->restore_waiters);
  }
  for (auto& signal : woken) signal->fire();
}

asio::awaitable<void> AuthService::wait_restored() {
  auto shared = shared_;
  for (;;) {
    auto signal = platform::AsyncSignal::create();
    {
      std::lock_guard lock(shared->state_lock);
      if (shared->restored) co_return;
      shared->restore_waiters.push_back(signal);
    }
    if (!co_await signal->wait()) co_return;
  }
}

// ---------------------------------------------------------------- the stored session

CoreResult<std::optional<StoredSession>> AuthService::load_session() { return load_stored_session(*ports_.secrets); }

CoreResult<void> AuthService::save_session(const StoredSession& session) {
  return save_stored_session(*ports_.secrets, session);
}

// A delete the keyring refuses is not dropped: the entry would sign the player in again at the
// next start although sign-out said it was done. The failure is returned (not logged: the caller
// answers it), and the session stays, in memory and in the keyring, so that a later sign-out tries
// again.
CoreResult<void> AuthService::forget_session() {
  std::lock_guard write(shared_->write_lock);
  if (auto deleted = ports_.secrets->remove(kSessionSecretKey); !deleted) return deleted;
  std::lock_guard lock(shared_->state_lock);
  shared_->session.reset();
  shared_->token.reset();
  ++shared_->era;
  return {};
}

SessionState AuthService::end_session(const SessionSeen& seen, std::string_view why, std::optional<CoreError> error) {
  {
    std::lock_guard write(shared_->write_lock);
    if (!holds_session(seen)) return state();
    if (error) {
      platform::log_warn(kAuthServiceLog, why, {{"error", error->message()}});
    } else {
      platform::log_warn(kAuthServiceLog, why);
    }
    // The session is over whatever the keyring kept: the next start's renewal is refused again and
    // tries the delete once more.
    (void)ports_.secrets->remove(kSessionSecretKey);
    std::lock_guard lock(shared_->state_lock);
    shared_->session.reset();
    shared_->token.reset();
    ++shared_->era;
    if (!assign_locked(SignedOut{})) return SignedOut{};
  }
  announce(SignedOut{});
  return SignedOut{};
}

std::optional<StoredSession> AuthService::store_renewed_session(const SessionSeen& seen, CachedToken tokens) {
  const auto now = ports_.clock->now();
  const StoredSession& old = *seen.session;
  StoredSession renewed{old.user, tokens.refresh_token, old.signed_in_at, now, now};
  // Under the credential-write lock, so that a sign-out's delete comes wholly before or after.
  std::lock_guard write(shared_->write_lock);
  if (!holds_session(seen)) return std::nullopt;
  if (auto saved = save_session(renewed); !saved) {
    platform::log_warn(kAuthServiceLog, "the renewed session could not be saved; it lasts until the app closes",
                       {{"error", saved.error().message()}});
  }
  std::lock_guard lock(shared_->state_lock);
  shared_->session = renewed;
  shared_->token = std::move(tokens);
  return renewed;
}

void AuthService::update_stored_user(const SessionSeen& seen, const AuthUser& user) {
  std::lock_guard write(shared_->write_lock);
  StoredSession copy;
  {
    std::lock_guard lock(shared_->state_lock);
    if (!holds_locked(seen) || shared_->session->user == user) return;
    shared_->session->user = user;
    copy = *shared_->session;
  }
  if (auto saved = save_session(copy); !saved) {
    platform::log_warn(kAuthServiceLog, "the updated profile could not be saved", {{"error", saved.error().message()}});
  }
}

// ---------------------------------------------------------------- limits and activity

SessionState AuthService::enforce_limits() {
  const auto now = ports_.clock->now();
  SessionState current;
  SessionSeen was;
  {
    std::lock_guard lock(shared_->state_lock);
    current = shared_->current;
    was = SessionSeen{shared_->session, shared_->era};
  }
  if (!was.session) return current;
  const StoredSession& session = *was.session;
  SessionState next = current;
  if (is_signed_in(current)) {
    if (session_out_of_time(session, now, limits_)) next = Expired{session.user};
  } else if (std::holds_alternative<OfflineGrace>(current)) {
    next = session.offline_state(now, limits_);
  }
  if (next == current) return state();
  const bool expired = std::holds_alternative<Expired>(next);
  // A sign-out or a new sign-in since the look above stands: the check was about the old session.
  const auto settled = settle(was, std::move(next), expired);
  if (expired && std::holds_alternative<Expired>(settled)) {
    platform::log_info(kAuthServiceLog, "the session reached a time limit (offline grace, inactivity or maximum length)");
  }
  return settled;
}

SessionState AuthService::continue_offline(const SessionSeen& seen, const CoreError& error) {
  auto next = seen.session->offline_state(ports_.clock->now(), limits_);
  {
    std::lock_guard lock(shared_->state_lock);
    if (!holds_locked(seen)) return shared_->current;
    shared_->token.reset();
    if (!assign_locked(next)) return next;
  }
  platform::log_info(kAuthServiceLog, "the session could not be refreshed; continuing offline", {{"error", error.message()}});
  announce(next);
  return next;
}

CoreResult<void> AuthService::note_activity() {
  const auto now = ports_.clock->now();
  std::lock_guard write(shared_->write_lock);
  StoredSession copy;
  {
    std::lock_guard lock(shared_->state_lock);
    if (!shared_->session) return {};
    if (!limit_reached(now, shared_->session->last_active_at, kActivityStep)) return {};
    shared_->session->last_active_at = now;
    copy = *shared_->session;
  }
  return save_session(copy);
}

// ---------------------------------------------------------------- tokens, renewal, restore

asio::awaitable<CoreResult<SecretText>> AuthService::access_token() {
  auto shared = shared_;
  const auto now = ports_.clock->now();
  {
    std::lock_guard lock(shared->state_lock);
    if (!shared->session) co_return std::unexpected(CoreError::not_signed_in());
    if (shared->token && !shared->token->needs_refresh(now, limits_)) co_return shared->token->access_token;
  }
  const auto outcome = co_await refresh_session(false);
  std::lock_guard lock(shared->state_lock);
  if (is_signed_in(outcome) && shared->token) co_return shared->token->access_token;
  if (std::holds_alternative<OfflineGrace>(outcome)) {
    co_return std::unexpected(CoreError::offline("the platform can't be reached"));
  }
  co_return std::unexpected(CoreError::not_signed_in());
}

asio::awaitable<SessionState> AuthService::refresh_session(bool force) {
  auto renewal = co_await renew_session(force);
  co_return std::move(renewal.state);
}

asio::awaitable<AuthService::Renewal> AuthService::renew_session(bool force) {
  auto shared = shared_;
  for (;;) {
    auto signal = platform::AsyncSignal::create();
    if (shared->gate.begin_or_wait([signal] { signal->fire(); })) break;
    if (!co_await signal->wait()) co_return Renewal{state()};  // the caller stopped waiting
  }
  RefreshGateHold hold(shared->gate);  // released however this renewal ends

  const auto now = ports_.clock->now();
  bool fresh = false;
  SessionSeen was;
  {
    std::lock_guard lock(shared->state_lock);
    fresh = shared->token && !shared->token->needs_refresh(now, limits_);
    was = SessionSeen{shared->session, shared->era};
  }
  // Each outcome is settled against what was seen here, so that a sign-in or sign-out made
  // meanwhile stands.
  if (!was.session) co_return Renewal{settle(was, SignedOut{})};
  if (fresh && !force) co_return Renewal{state()};
  if (session_out_of_time(*was.session, now, limits_)) co_return Renewal{settle(was, Expired{was.session->user}, true)};
  co_return co_await renew_with(std::move(was), true);
}

asio::awaitable<AuthService::Renewal> AuthService::renew_with(SessionSeen seen, bool retry_with_stored) {
  const StoredSession session = *seen.session;
  auto renewed = co_await ports_.identity->refresh(session.refresh_token);
  if (co_await caller_left() || !holds_session(seen)) co_return Renewal{state()};
  if (renewed) {
    // g++ 12 mishandles a co_await inside the braces of the returned value: awaited first.
    SessionState applied = co_await apply_renewed_tokens(std::move(seen), std::move(*renewed));
    co_return Renewal{std::move(applied)};
  }
  const CoreError refusal = renewed.error();
  if (classify_refresh_error(refusal) == RefreshFailure::Transient) {
    co_return Renewal{continue_offline(seen, refusal), refusal};
  }

  if (retry_with_stored) {
    // Another copy of the program may have renewed the session and stored the new refresh token.
    auto stored = load_session();
    if (stored && *stored && (*stored)->refresh_token != session.refresh_token) {
      platform::log_info(kAuthServiceLog, "the session was renewed elsewhere; continuing with the stored one");
      StoredSession latest = std::move(**stored);
      {
        std::lock_guard write(shared_->write_lock);
        std::lock_guard lock(shared_->state_lock);
        if (!holds_locked(seen)) co_return Renewal{shared_->current};
        shared_->session = latest;
      }
      seen.session = latest;  // the same sign-in, carried on by the other copy
      auto again = co_await ports_.identity->refresh(latest.refresh_token);
      if (co_await caller_left() || !holds_session(seen)) co_return Renewal{state()};
      if (again) {
        SessionState applied = co_await apply_renewed_tokens(std::move(seen), std::move(*again));
        co_return Renewal{std::move(applied)};
      }
      if (classify_refresh_error(again.error()) == RefreshFailure::Transient) {
        co_return Renewal{continue_offline(seen, again.error()), again.error()};
      }
    }
  }
  co_return Renewal{end_session(seen, "the identity provider no longer accepts the stored session; signing out", refusal),
                    refusal};
}

asio::awaitable<SessionState> AuthService::apply_renewed_tokens(SessionSeen seen, CachedToken tokens) {
  SecretText access = tokens.access_token;
  const auto stored = store_renewed_session(seen, std::move(tokens));
  if (!stored) co_return state();
  seen.session = *stored;
  auto user = co_await ports_.identity->fetch_me(std::move(access));
  if (!holds_session(seen)) co_return state();
  if (user) {
    update_stored_user(seen, *user);
    co_return settle(seen, state_for_user(std::move(*user)));
  }
  if (user.error().is<error_kind::NotSignedIn>()) {
    co_return end_session(seen,
                          "the platform ended this session (signed out elsewhere or the account was closed); signing out");
  }
  platform::log_warn(kAuthServiceLog, "the profile could not be loaded after a token refresh; keeping the stored one",
                     {{"error", user.error().message()}});
  co_return settle(seen, state_for_user(seen.session->user));
}

asio::awaitable<CoreResult<SessionState>> AuthService::restore() {
  {
    std::lock_guard lock(shared_->state_lock);
    if (!shared_->restored) shared_->restoring = true;
  }
  auto loaded = load_session();
  if (!loaded) {
    {
      std::lock_guard lock(shared_->state_lock);
      shared_->restore_failure = loaded.error();
    }
    mark_restored();
    co_return std::unexpected(std::move(loaded.error()));
  }
  if (!*loaded) {
    mark_restored();
    co_return set_state(SignedOut{});
  }
  const StoredSession& session = **loaded;
  const auto now = ports_.clock->now();
  SessionState provisional =
      session_out_of_time(session, now, limits_) ? SessionState(Expired{session.user}) : state_for_user(session.user);
  {
    std::lock_guard lock(shared_->state_lock);
    shared_->session = session;
    shared_->token.reset();
    ++shared_->era;
  }
  set_state(std::move(provisional));
  mark_restored();
  auto renewal = co_await renew_session(true);
  {
    std::lock_guard lock(shared_->state_lock);
    shared_->restore_renewal_failure = renewal.failure;
  }
  co_return std::move(renewal.state);
}

// ---------------------------------------------------------------- sign-in, profile, sign-out

asio::awaitable<CoreResult<SessionState>> AuthService::sign_in() {
  auto shared = shared_;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(shared->state_lock);
    // A cancelled attempt that is still winding down does not hold the next sign-in back: the new
    // attempt takes the slot. On Linux the start of a sign-in waits for xdg-open, which takes up
    // to seconds to say that no browser opened (README, "On Linux"); refusing a press of
    // "sign in" in that time would fail it without a word: the cancel already showed the player
    // signed out, the command answers with that unchanged state and the refusal reaches only the
    // log.
    if (shared->sign_in_cancel && !shared->sign_in_cancel->load()) {
      co_return std::unexpected(CoreError::conflict("A sign-in is already in progress."));
    }
    shared->sign_in_cancel = cancel;
  }
  // However the sign-in ends (also when its task is dropped), the next one may start; a slot a
  // newer attempt took over is left to it.
  class EndSignIn {
   public:
    EndSignIn(Shared* shared, SignInCancel own) : shared_(shared), own_(std::move(own)) {}
    EndSignIn(const EndSignIn&) = delete;
    EndSignIn& operator=(const EndSignIn&) = delete;
    ~EndSignIn() {
      std::lock_guard lock(shared_->state_lock);
      if (shared_->sign_in_cancel == own_) shared_->sign_in_cancel.reset();
    }

   private:
    Shared* shared_;
    SignInCancel own_;
  };
  std::optional<EndSignIn> end(std::in_place, shared.get(), cancel);

  set_state(SigningIn{SignInMethod::Loopback, std::nullopt, std::nullopt});
  std::optional<CoreError> failure;
  std::optional<SessionState> done;
  std::optional<PendingSignIn> pending;
  auto begun = co_await ports_.identity->begin_sign_in(SignInMethod::Loopback);
  if (!begun) {
    failure = std::move(begun.error());
  } else if (cancel->load()) {
    failure = CoreError::cancelled();
  } else {
    pending = std::move(*begun);
  }
  if (pending) {
    set_state(SigningIn{pending->method, pending->user_code, pending->verification_uri});
    auto result = co_await ports_.identity->await_callback(*pending, cancel);
    if (!result) {
      failure = std::move(result.error());
    } else if (cancel->load()) {
      failure = CoreError::cancelled();  // the result is dropped unsaved
    } else if (auto completed = complete_sign_in(std::move(*result)); completed) {
      done = std::move(*completed);
    } else {
      failure = std::move(completed.error());
    }
  }
  end.reset();
  if (done) co_return std::move(*done);
  {
    std::lock_guard lock(shared->state_lock);
    // The state belongs to the attempt that took over; this one ends quietly.
    if (shared->sign_in_cancel != nullptr) {
      if (failure->is<error_kind::Cancelled>()) co_return shared->current;
      co_return std::unexpected(std::move(*failure));
    }
  }
  if (failure->is<error_kind::Cancelled>()) co_return restore_settled_state();
  restore_settled_state();
  co_return std::unexpected(std::move(*failure));
}

CoreResult<SessionState> AuthService::complete_sign_in(SignInResult result) {
  const auto now = ports_.clock->now();
  StoredSession session{result.user, result.tokens.refresh_token, now, now, now};
  {
    std::lock_guard write(shared_->write_lock);
    if (auto saved = save_session(session); !saved) return std::unexpected(std::move(saved.error()));
    std::lock_guard lock(shared_->state_lock);
    shared_->session = std::move(session);
    shared_->token = std::move(result.tokens);
    ++shared_->era;
  }
  return set_state(state_for_user(std::move(result.user)));
}

SessionState AuthService::cancel_sign_in() {
  SignInCancel flag;
  {
    std::lock_guard lock(shared_->state_lock);
    flag = shared_->sign_in_cancel;
  }
  if (!flag) return state();
  flag->store(true);
  return restore_settled_state();
}

asio::awaitable<CoreResult<SessionState>> AuthService::complete_profile(ProfileSetup profile) {
  // The token first; the terms are the identity client's to refuse and the age the web service's
  // (its "age_confirmation_required" reads as the age text in the profile command). The profile
  // command refuses a profile without both consents before it calls this.
  auto token = co_await access_token();
  if (!token) co_return std::unexpected(std::move(token.error()));
  auto user = co_await ports_.identity->update_profile(std::move(profile), std::move(*token));
  if (!user) co_return std::unexpected(std::move(user.error()));
  {
    std::lock_guard write(shared_->write_lock);
    std::optional<StoredSession> copy;
    {
      std::lock_guard lock(shared_->state_lock);
      if (shared_->session) {
        shared_->session->user = *user;
        copy = *shared_->session;
      }
    }
    if (copy) {
      if (auto saved = save_session(*copy); !saved) co_return std::unexpected(std::move(saved.error()));
    }
  }
  co_return set_state(state_for_user(std::move(*user)));
}

asio::awaitable<CoreResult<SessionState>> AuthService::sign_out() {
  std::optional<StoredSession> session;
  std::optional<CachedToken> token;
  {
    std::lock_guard lock(shared_->state_lock);
    session = shared_->session;
    token = shared_->token;
  }
  if (session && token) co_await ports_.identity->sign_out(token->access_token);
  // A keyring that kept the entry keeps the state too: signed out here, the next start would sign
  // in again with it, so the caller hears of it and a later sign-out tries once more.
  if (auto forgotten = forget_session(); !forgotten) co_return std::unexpected(std::move(forgotten.error()));
  co_return set_state(SignedOut{});
}

}  // namespace qv::core
