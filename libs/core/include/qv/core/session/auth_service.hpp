#pragma once
// The core's one owner of the user's sign-in: the sign-in state everyone sees, the in-memory copy
// of the stored session, the access token, and the sign-in in progress. It keeps the session in
// the credential store, reaches the identity provider and the web service only through the
// IdentityClient port, and reports every change of state as AuthChanged.
//
// Copies are cheap and share everything: a command, a background task and a sign-in task act on
// the same session. Two mutexes: the credential-write lock (around every write or delete of the
// credential entry with the matching change in memory) is always taken before the state lock, and
// neither is held across a wait or, for the state lock, a credential-store call.
//
// A renewal or a limit check that looked at the session and then waits or works changes the state
// only if, at the moment of the change and under the state lock, the session is still the one it
// saw: a sign-out, a sign-in or an ended session that came meanwhile is never undone.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "qv/core/core_ports.hpp"
#include "qv/core/session/identity_client.hpp"
#include "qv/core/session/session_records.hpp"
#include "qv/core/session/session_state.hpp"
#include "qv/core_types/common/error.hpp"

namespace qv::core {

using namespace qv::core_types;

class AuthService {
 public:
  // Uses the ports' secrets, identity, events and clock; the session limits are the defaults
  // (14 days of offline grace, 30 of inactivity, 180 at most, renewal at 80 % of a token's life).
  explicit AuthService(CorePorts ports);
  // The same with limits of its own: a signed-out state of its own and a new credential-write lock.
  static AuthService with_limits(CorePorts ports, SessionLimits limits);

  // --- state ---
  SessionState state() const;
  // The user of the current state: signed in, needing a profile, in offline grace, or expired with one.
  std::optional<AuthUser> current_user() const { return user_of_state(state()); }
  // Makes `state` current (and settled unless it is signing-in); AuthChanged when it differs.
  SessionState set_state(SessionState state);
  // Brings back the last state that was not signing-in.
  SessionState restore_settled_state();
  // Success when signed in; offline grace is Offline, anything else NotSignedIn.
  CoreResult<void> require_online() const;
  // Why the start-up restore could not read the stored session (the credential store's error, a
  // locked keyring say), which left it signed out; kept until the state next changes.
  std::optional<CoreError> restore_failure() const;
  // True while the start-up restore reads the stored session (a locked keyring's prompt may be
  // open meanwhile): from the start of `restore` until `mark_restored`.
  bool restore_running() const;
  void mark_restored();
  // Completes once the start-up restore has set its first state (the caller bounds the wait).
  asio::awaitable<void> wait_restored();

  // --- the stored session ---
  // None when nothing is stored or the text does not read (logged, the entry stays).
  CoreResult<std::optional<StoredSession>> load_session();
  // Callers hold the credential-write lock.
  CoreResult<void> save_session(const StoredSession& session);
  // Deletes the entry and then clears the session and token in memory. A failed delete is returned
  // (not logged: the caller answers it) and leaves both in memory: dropped, the entry would sign
  // the player in again at the next start although sign-out said it was done.
  CoreResult<void> forget_session();

  // --- limits and activity ---
  // Expires a signed-in session past its maximum length or inactivity limit and recomputes
  // offline grace.
  SessionState enforce_limits();
  // Moves lastActiveAt to now when it is an hour old or more, and saves it.
  CoreResult<void> note_activity();

  // --- tokens, renewal and restore ---
  // The access token, renewed once for all callers when it reached its refresh point.
  asio::awaitable<CoreResult<SecretText>> access_token();
  // Renews the session (always when forced, else only when the token is due); every outcome is a
  // state. One renewal runs at a time; a caller that waited for another one gets its result.
  asio::awaitable<SessionState> refresh_session(bool force);
  // The forced renewal a web client asks for after an HTTP 401.
  asio::awaitable<SessionState> refresh() { return refresh_session(true); }
  // A renewal's state and, when the identity provider refused the session or could not be reached,
  // its error (the first refusal when the stored session was refused too).
  struct Renewal {
    SessionState state;
    std::optional<CoreError> failure = std::nullopt;
  };
  // The forced renewal of refresh(), also giving the identity provider's error when it did not
  // renew. A renewal answers only with a state, but the start-up task and the account reads log a
  // failed one with its error ("session restore failed: {}", "session refresh after /v1/me failed:
  // {}"); this gives them that error beside the state. A renewal that needed no call (nothing
  // stored, the session out of time) has none.
  asio::awaitable<Renewal> renew() { return renew_session(true); }
  // The start-up restore: the stored session's provisional state at once, then a forced renewal.
  asio::awaitable<CoreResult<SessionState>> restore();
  // Why the start-up restore's renewal did not renew the session: the identity provider's error
  // when it refused the session or could not be reached. None when it renewed, when it needed no
  // call (nothing stored, the session out of time) and before the restore.
  std::optional<CoreError> restore_renewal_failure() const;

  // --- sign-in, profile, sign-out ---
  asio::awaitable<CoreResult<SessionState>> sign_in();
  CoreResult<SessionState> complete_sign_in(SignInResult result);
  SessionState cancel_sign_in();
  asio::awaitable<CoreResult<SessionState>> complete_profile(ProfileSetup profile);
  // Ends the session at the servers (with a cached token) and here: signed-out once the keyring
  // removed the entry. When it did not, the store's error, and the state and the session stay as
  // they were, so that signing out again tries once more.
  asio::awaitable<CoreResult<SessionState>> sign_out();

  const SessionLimits& limits() const { return limits_; }

 private:
  struct Shared;
  // What a renewal or a limit check saw when it began: the session in memory (or none) and the
  // sign-in it belongs to (counted up by every sign-in, restore and end of the session, not by
  // renewals).
  struct SessionSeen {
    std::optional<StoredSession> session;
    std::uint64_t era = 0;
  };
  AuthService(CorePorts ports, SessionLimits limits, std::shared_ptr<Shared> shared);
  // Whether the session in memory is still the one `seen` holds (same sign-in, same refresh token).
  // Callers hold the state lock.
  bool holds_locked(const SessionSeen& seen) const;
  bool holds_session(const SessionSeen& seen) const;
  // Under the state lock: makes `state` current (and settled unless it is signing-in); whether it
  // changed. The caller announces a change once the lock is released.
  bool assign_locked(const SessionState& state);
  void announce(const SessionState& state);
  // Makes `next` current only while the session is still the one `seen` holds, dropping the token
  // too when asked; else leaves everything as it is. Either way the state current afterwards.
  SessionState settle(const SessionSeen& seen, SessionState next, bool drop_token = false);
  // refresh_session's work, also saying why the identity provider did not renew.
  asio::awaitable<Renewal> renew_session(bool force);
  asio::awaitable<Renewal> renew_with(SessionSeen seen, bool retry_with_stored);
  asio::awaitable<SessionState> apply_renewed_tokens(SessionSeen seen, CachedToken tokens);
  // After a transient renewal failure of `seen`'s session: offline grace or expired (the token
  // dropped). Nothing changes when that session is no longer the one in memory.
  SessionState continue_offline(const SessionSeen& seen, const CoreError& error);
  // After a renewal of `seen`: new refresh token, lastRefreshOkAt = lastActiveAt = now; saved (a
  // failed save is logged and the session lasts in memory only) and made current with the tokens.
  // None, and nothing stored, when the session is no longer the one `seen` holds.
  std::optional<StoredSession> store_renewed_session(const SessionSeen& seen, CachedToken tokens);
  // The profile read after a renewal, kept in the session (memory and entry) while it is still the
  // one `seen` holds.
  void update_stored_user(const SessionSeen& seen, const AuthUser& user);
  // forget_session for a session the servers ended, logged with `why`: the copies in memory go
  // even when the keyring kept the entry, and the state is signed-out. Nothing changes when the
  // session is no longer the one `seen` holds.
  SessionState end_session(const SessionSeen& seen, std::string_view why, std::optional<CoreError> error = {});

  CorePorts ports_;
  std::shared_ptr<Shared> shared_;
  SessionLimits limits_;
};

}  // namespace qv::core
