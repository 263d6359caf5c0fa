// The sign-in service over an in-memory credential store, a clock the test moves and a scripted
// identity client.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "qv/core/session/auth_service.hpp"
#include "../../support/memory_secret_store.hpp"
#include "qv/platform/async/async_signal.hpp"
#include "qv/platform/async/runtime.hpp"
#include "qv/platform/log.hpp"
#include "../../support/rfc3339_time.hpp"

namespace qv::core {

using namespace qv::core_types;
namespace {

using namespace session_state;
using namespace std::chrono_literals;
using platform::TimePoint;

using qv::testing::at;

// A clock the test moves. `on_next_read` runs once, at the next read, before it answers: the
// moment a renewal between its steps asks for the time.
class MovableClock final : public Clock {
 public:
  TimePoint now() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = std::exchange(on_next_read_, {});
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    return time_;
  }
  void set(TimePoint t) {
    std::lock_guard lock(mutex_);
    time_ = t;
  }
  void on_next_read(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_next_read_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  TimePoint time_ = at("2026-03-01T10:00:00Z");
  std::function<void()> on_next_read_;
};

class Events final : public CoreEventSink {
 public:
  void forward_core_event(CoreEvent event) override {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  std::mutex mutex;
  std::vector<CoreEvent> events;
};

// Answers as scripted; every call is counted. A refresh can be held until the test lets it go.
class ScriptedIdentity final : public IdentityClient {
 public:
  std::mutex mutex;
  std::deque<CoreResult<CachedToken>> refreshes;
  std::vector<std::string> refreshed_with;
  std::shared_ptr<platform::AsyncSignal> hold_refresh;
  CoreResult<AuthUser> me = std::unexpected(CoreError::offline("no web API"));
  int fetch_me_calls = 0;
  int sign_out_calls = 0;
  std::optional<CoreResult<SignInResult>> callback;  // none: wait for the cancel flag
  // While set, every start waits until release_starts().
  bool hold_starts = false;
  std::vector<std::shared_ptr<platform::AsyncSignal>> held_starts;
  std::atomic<int> starts{0};

  void release_starts() {
    std::lock_guard lock(mutex);
    hold_starts = false;
    for (auto& signal : held_starts) signal->fire();
    held_starts.clear();
  }

  CoreTask<PendingSignIn> begin_sign_in(SignInMethod) override {
    std::shared_ptr<platform::AsyncSignal> hold;
    {
      std::lock_guard lock(mutex);
      if (hold_starts) held_starts.push_back(hold = platform::AsyncSignal::create());
    }
    ++starts;
    if (hold) co_await hold->wait();
    co_return PendingSignIn{"state-1", "https://auth.example.com/authorize", std::nullopt, std::nullopt,
                            SignInMethod::Loopback};
  }
  CoreTask<SignInResult> await_callback(PendingSignIn, SignInCancel cancel) override {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer tick(executor);
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (callback) co_return *callback;
      }
      if (cancel->load()) co_return std::unexpected(CoreError::cancelled());
      tick.expires_after(2ms);
      co_await tick.async_wait(asio::use_awaitable);
    }
  }
  CoreTask<CachedToken> refresh(SecretText refresh_token) override {
    std::shared_ptr<platform::AsyncSignal> hold;
    {
      std::lock_guard lock(mutex);
      refreshed_with.push_back(refresh_token.expose());
      hold = hold_refresh;
    }
    if (hold) co_await hold->wait();
    std::lock_guard lock(mutex);
    if (refreshes.empty()) co_return std::unexpected(CoreError::offline("nothing scripted"));
    auto next = refreshes.front();
    refreshes.pop_front();
    co_return next;
  }
  CoreTask<AuthUser> fetch_me(SecretText) override {
    std::lock_guard lock(mutex);
    ++fetch_me_calls;
    co_return me;
  }
  asio::awaitable<void> sign_out(SecretText) override {
    std::lock_guard lock(mutex);
    ++sign_out_calls;
    co_return;
  }
  CoreTask<AuthUser> update_profile(ProfileSetup profile, SecretText) override {
    {
      std::lock_guard lock(mutex);
      profiles_sent.push_back(profile);
    }
    AuthUser user = kUser;
    user.handle = profile.handle;
    co_return user;
  }
  int refresh_calls() {
    std::lock_guard lock(mutex);
    return static_cast<int>(refreshed_with.size());
  }

  static inline const AuthUser kUser{"u-1", "ada@example.com", std::nullopt, std::nullopt, std::nullopt, {}};
  std::vector<ProfileSetup> profiles_sent;  // under mutex
};

// A keyring whose collection is locked: it would refuse the session a sign-in stores.
class LockedStore final : public SecretStore {
 public:
  CoreResult<std::optional<SecretText>> get(std::string_view) override { return std::optional<SecretText>{}; }
  CoreResult<void> set(std::string_view, const SecretText&) override {
    return std::unexpected(CoreError::internal("credential store: Cannot create an item in a locked collection"));
  }
  CoreResult<void> remove(std::string_view) override { return {}; }
};

AuthUser handled_user() {
  AuthUser user = ScriptedIdentity::kUser;
  user.handle = "ada";
  return user;
}

CachedToken tokens(std::string access, std::string refresh, TimePoint issued, TimePoint expires) {
  return CachedToken{SecretText(std::move(access)), SecretText(std::move(refresh)), issued, expires};
}

class AuthServiceTest : public ::testing::Test {
 protected:
  CorePorts ports() {
    CorePorts ports;
    ports.secrets = store;
    ports.identity = identity;
    ports.events = events;
    ports.clock = clock;
    return ports;
  }
  AuthService service() { return AuthService(ports()); }

  StoredSession stored(TimePoint signed_in, TimePoint refreshed, TimePoint active, std::string token = "rt-1") {
    return StoredSession{handled_user(), SecretText(std::move(token)), signed_in, refreshed, active};
  }
  void put(const StoredSession& session) { store->put(kSessionSecretKey, write_stored_session(session)); }

  template <typename T>
  T run(asio::awaitable<T> task) {
    return platform::run_sync(runtime, std::move(task));
  }

  // Stores `session` and restores it at `when`, its renewal held back so that the state stays the
  // restore's own; release() lets the renewal end (with nothing scripted it fails as offline).
  void install(AuthService& auth, const StoredSession& session, TimePoint when) {
    clock->set(when);
    put(session);
    identity->hold_refresh = platform::AsyncSignal::create();
    const int calls = identity->refresh_calls();
    pending_restore = platform::spawn(runtime.executor(), auth.restore(), asio::use_future);
    while (identity->refresh_calls() == calls && pending_restore.wait_for(0s) != std::future_status::ready) {
      std::this_thread::sleep_for(1ms);
    }
  }
  void release(AuthService& auth) {
    // The held renewal ends as if the test had never started it: its state is put back.
    const auto before = auth.state();
    const auto clock_before = clock->now();
    identity->refreshes.push_front(std::unexpected(CoreError::offline("held")));
    identity->hold_refresh->fire();
    identity->hold_refresh.reset();
    pending_restore.get();
    clock->set(clock_before);
    auth.set_state(before);
  }

  std::future<CoreResult<SessionState>> pending_restore;

  platform::Runtime runtime{2, 2};
  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  std::shared_ptr<ScriptedIdentity> identity = std::make_shared<ScriptedIdentity>();
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::shared_ptr<MovableClock> clock = std::make_shared<MovableClock>();
};

TEST_F(AuthServiceTest, StoredSessionRoundTripsAndUnreadableTextCountsAsSignedOut) {
  auto auth = service();
  StoredSession session = stored(at("2026-03-01T10:00:00.000000001Z"), at("2026-03-01T10:00:00.250Z"),
                                 at("2026-03-01T10:00:00.000001500Z"));
  ASSERT_TRUE(auth.save_session(session));
  auto loaded = auth.load_session();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, session);

  const std::string without_active =
      R"({"user":{"id":"u","email":"e"},"refreshToken":"rt-secret","signedInAt":"2026-03-01T10:00:00Z",)"
      R"("lastRefreshOkAt":"2026-03-01T10:00:00Z"})";
  store->put(kSessionSecretKey, without_active);
  platform::LogCapture capture;
  auto none = auth.load_session();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "the stored session can't be read; treating it as signed out");
  ASSERT_NE(records[0].field("error"), nullptr);
  EXPECT_NE(records[0].field("error")->find("missing field `lastActiveAt`"), std::string::npos);
  EXPECT_FALSE(capture.contains("rt-secret"));
  EXPECT_EQ(store->entry(kSessionSecretKey), without_active);  // left in place

  // At start-up the same text is signed out.
  EXPECT_EQ(run(auth.restore()), CoreResult<SessionState>(SignedOut{}));
  EXPECT_EQ(identity->refresh_calls(), 0);

  // Deleting twice: the second delete finds nothing and still succeeds.
  EXPECT_TRUE(auth.forget_session());
  EXPECT_FALSE(store->entry(kSessionSecretKey));
  EXPECT_TRUE(store->remove(kSessionSecretKey));
  EXPECT_EQ(store->get(kSessionSecretKey), CoreResult<std::optional<SecretText>>(std::nullopt));
}

TEST_F(AuthServiceTest, StateChangesAreAnnouncedOnceAndSigningInIsNeverSettled) {
  auto auth = service();
  auth.set_state(SignedIn{handled_user()});
  auth.set_state(SignedIn{handled_user()});
  EXPECT_EQ(events->count(), 1u);
  auth.set_state(SigningIn{});
  EXPECT_EQ(auth.restore_settled_state(), SessionState(SignedIn{handled_user()}));
  EXPECT_EQ(events->count(), 3u);
  EXPECT_EQ(std::get<AuthChanged>(events->events.back()).state, SessionState(SignedIn{handled_user()}));

  auth.set_state(NeedsProfile{ScriptedIdentity::kUser});
  EXPECT_TRUE(auth.require_online().error().is<error_kind::NotSignedIn>());
  auth.set_state(OfflineGrace{handled_user(), at("2026-03-10T00:00:00Z")});
  EXPECT_EQ(auth.require_online().error(), CoreError::offline("this needs a connection to the platform"));
  EXPECT_EQ(auth.current_user(), handled_user());
  auth.set_state(Expired{std::nullopt});
  EXPECT_EQ(auth.current_user(), std::nullopt);
}

TEST_F(AuthServiceTest, MaximumLengthAndInactivityLimitsExpireAtTheirExactEnd) {
  const TimePoint now = at("2026-09-01T12:00:00Z");
  struct Case {
    const char* name;
    TimePoint signed_in;
    TimePoint active;
    bool expires;
  };
  const Case cases[] = {
      {"180 days to the nanosecond", now - std::chrono::days(180), now - 1h, true},
      {"a nanosecond short of 180 days", now - std::chrono::days(180) + 1ns, now - 1h, false},
      {"30 days idle", now - std::chrono::days(40), now - std::chrono::days(30), true},
      {"a nanosecond short of 30 days idle", now - std::chrono::days(40), now - std::chrono::days(30) + 1ns, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store = std::make_shared<MemorySecretStore>();
    auto auth = service();
    install(auth, stored(c.signed_in, now - std::chrono::days(20), c.active), c.signed_in + 1h);
    clock->set(now);
    platform::LogCapture capture;
    const auto state = auth.enforce_limits();
    EXPECT_EQ(std::holds_alternative<Expired>(state), c.expires);
    if (c.expires) {
      EXPECT_EQ(state, SessionState(Expired{handled_user()}));
      EXPECT_TRUE(capture.has_message("the session reached a time limit (offline grace, inactivity or maximum length)"));
      EXPECT_TRUE(store->entry(kSessionSecretKey));  // the stored session stays
      capture.clear();
      auth.enforce_limits();
      EXPECT_TRUE(capture.records().empty());  // logged once, on the change
    } else {
      // 20 days since the last renewal do not matter while the renewals work.
      EXPECT_EQ(state, SessionState(SignedIn{handled_user()}));
    }
    release(auth);
  }
  // Times far apart never overflow the comparison.
  EXPECT_TRUE(limit_reached(now, TimePoint::min() + 1s, std::chrono::days(180)));
  EXPECT_FALSE(limit_reached(TimePoint::min() + 1s, now, std::chrono::days(30)));
  EXPECT_FALSE(limit_reached(TimePoint::min() + 1s, TimePoint::min() + 2s, std::chrono::days(30)));
}

TEST_F(AuthServiceTest, ActivityIsWrittenAtMostHourly) {
  auto auth = service();
  const TimePoint start = at("2026-03-01T10:00:00Z");
  install(auth, stored(start, start, start), start);
  const int writes = store->writes();
  clock->set(start + 59min + 59s);
  ASSERT_TRUE(auth.note_activity());
  EXPECT_EQ(store->writes(), writes);
  clock->set(start + 60min);
  ASSERT_TRUE(auth.note_activity());
  EXPECT_EQ(store->writes(), writes + 1);
  EXPECT_EQ((*auth.load_session())->last_active_at, start + 60min);

  // A failing store is reported; the time moved in memory all the same, so nothing is retried
  // within the hour.
  store->set_failure("the keyring is locked");
  clock->set(start + 121min);
  EXPECT_EQ(auth.note_activity().error(), CoreError::internal("credential store: the keyring is locked"));
  store->set_failure(std::nullopt);
  clock->set(start + 150min);
  ASSERT_TRUE(auth.note_activity());
  EXPECT_EQ(store->writes(), writes + 1);
  release(auth);
}

TEST_F(AuthServiceTest, OfflineGraceEndsFourteenDaysAfterTheLastRenewal) {
  const TimePoint refreshed = at("2026-03-01T10:00:00Z");
  StoredSession session = stored(refreshed - std::chrono::days(1), refreshed, refreshed + std::chrono::days(13));
  EXPECT_EQ(session.offline_state(refreshed + std::chrono::days(14) - 1ns, SessionLimits{}),
            SessionState(OfflineGrace{handled_user(), refreshed + std::chrono::days(14)}));
  EXPECT_EQ(session.offline_state(refreshed + std::chrono::days(14), SessionLimits{}),
            SessionState(Expired{handled_user()}));
}

TEST_F(AuthServiceTest, TokenIsReusedUntilEightyPercentOfItsLifetime) {
  const TimePoint issued = at("2026-03-01T10:00:00Z");
  const CachedToken token = tokens("at-1", "rt-1", issued, at("2026-03-01T11:00:00Z"));
  EXPECT_EQ(refresh_point(token, SessionLimits{}), at("2026-03-01T10:48:00Z"));
  SessionLimits over;
  over.token_refresh_percent = 150;
  EXPECT_EQ(refresh_point(token, over), at("2026-03-01T11:00:00Z"));

  auto auth = service();
  clock->set(issued);
  ASSERT_TRUE(auth.complete_sign_in(SignInResult{handled_user(), token}));
  clock->set(at("2026-03-01T10:47:59.999999999Z"));
  EXPECT_EQ(run(auth.access_token()), CoreResult<SecretText>(SecretText("at-1")));
  EXPECT_EQ(identity->refresh_calls(), 0);

  clock->set(at("2026-03-01T10:48:00Z"));
  identity->refreshes.push_back(tokens("at-2", "rt-2", clock->now(), clock->now() + 1h));
  identity->me = handled_user();
  EXPECT_EQ(run(auth.access_token()), CoreResult<SecretText>(SecretText("at-2")));
  EXPECT_EQ(identity->refreshed_with, std::vector<std::string>{"rt-1"});
  auto saved = *auth.load_session();
  EXPECT_EQ(saved->refresh_token.expose(), "rt-2");
  EXPECT_EQ(saved->last_refresh_ok_at, at("2026-03-01T10:48:00Z"));
}

TEST_F(AuthServiceTest, AServiceWithLimitsOfItsOwnRenewsAndExpiresByThem) {
  SessionLimits limits;
  limits.inactivity = std::chrono::days(1);
  limits.token_refresh_percent = 50;
  auto auth = AuthService::with_limits(ports(), limits);
  EXPECT_EQ(auth.limits().inactivity, std::chrono::days(1));
  EXPECT_EQ(AuthService(ports()).limits().inactivity, std::chrono::days(30));

  const TimePoint issued = at("2026-03-01T10:00:00Z");
  clock->set(issued);
  ASSERT_TRUE(auth.complete_sign_in(SignInResult{handled_user(), tokens("at-1", "rt-1", issued, issued + 1h)}));
  // Half the token's life: renewed, where the default limits would reuse it until 48 minutes.
  clock->set(issued + 30min);
  identity->refreshes.push_back(tokens("at-2", "rt-2", clock->now(), clock->now() + 1h));
  identity->me = handled_user();
  EXPECT_EQ(run(auth.access_token()), CoreResult<SecretText>(SecretText("at-2")));
  EXPECT_EQ(identity->refresh_calls(), 1);

  // A day without activity ends the session, where the defaults allow thirty.
  clock->set(issued + 30min + std::chrono::days(1));
  EXPECT_EQ(auth.enforce_limits(), SessionState(Expired{handled_user()}));
}

TEST_F(AuthServiceTest, CallersNeedingATokenAtOnceShareOneRenewal) {
  auto auth = service();
  const TimePoint issued = at("2026-03-01T10:00:00Z");
  clock->set(issued);
  ASSERT_TRUE(auth.complete_sign_in(SignInResult{handled_user(), tokens("at-1", "rt-1", issued, issued + 1h)}));
  clock->set(issued + 55min);
  identity->refreshes.push_back(tokens("at-2", "rt-2", clock->now(), clock->now() + 1h));
  identity->me = handled_user();
  identity->hold_refresh = platform::AsyncSignal::create();

  auto first = platform::spawn(runtime.executor(), auth.access_token(), asio::use_future);
  auto second = platform::spawn(runtime.executor(), auth.access_token(), asio::use_future);
  while (identity->refresh_calls() == 0) std::this_thread::sleep_for(1ms);
  identity->hold_refresh->fire();
  EXPECT_EQ(first.get(), CoreResult<SecretText>(SecretText("at-2")));
  EXPECT_EQ(second.get(), CoreResult<SecretText>(SecretText("at-2")));
  EXPECT_EQ(identity->refresh_calls(), 1);
}

TEST_F(AuthServiceTest, ACallerThatStopsWaitingLeavesTheRenewalGateOpen) {
  using namespace asio::experimental::awaitable_operators;
  auto auth = service();
  const TimePoint issued = at("2026-03-01T10:00:00Z");
  clock->set(issued);
  ASSERT_TRUE(auth.complete_sign_in(SignInResult{handled_user(), tokens("at-1", "rt-1", issued, issued + 1h)}));
  clock->set(issued + 55min);
  identity->hold_refresh = platform::AsyncSignal::create();
  auto impatient = [&]() -> asio::awaitable<bool> {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, 20ms);
    auto outcome = co_await (auth.access_token() || timer.async_wait(asio::use_awaitable));
    co_return outcome.index() == 1;
  };
  EXPECT_TRUE(run(impatient()));  // gave up while the identity provider was busy

  identity->hold_refresh.reset();
  identity->refreshes.push_back(tokens("at-2", "rt-2", clock->now(), clock->now() + 1h));
  identity->me = handled_user();
  EXPECT_EQ(run(auth.access_token()), CoreResult<SecretText>(SecretText("at-2")));
}

TEST_F(AuthServiceTest, RefusedRefreshTokenRetriesWithOneStoredByAnotherCopy) {
  auto auth = service();
  const TimePoint start = at("2026-03-01T10:00:00Z");
  install(auth, stored(start, start, start, "rt-old"), start);
  release(auth);
  // Another copy of the program renewed meanwhile and stored its new refresh token.
  put(stored(start, start, start, "rt-newer"));
  identity->refreshes = {std::unexpected(CoreError::not_signed_in()),
                         tokens("at-3", "rt-3", start, start + 1h)};
  identity->me = handled_user();
  platform::LogCapture capture;
  EXPECT_EQ(run(auth.refresh()), SessionState(SignedIn{handled_user()}));
  EXPECT_EQ(identity->refreshed_with, (std::vector<std::string>{"rt-old", "rt-old", "rt-newer"}));
  auto infos = 0;
  for (const auto& r : capture.records()) infos += r.message == "the session was renewed elsewhere; continuing with the stored one";
  EXPECT_EQ(infos, 1);
  EXPECT_EQ((*auth.load_session())->refresh_token.expose(), "rt-3");

  // Refused again, with nothing newer stored: signed out and the entry deleted.
  identity->refreshes = {std::unexpected(CoreError::platform(400, "sign-in failed: invalid_grant", "invalid_grant"))};
  EXPECT_EQ(run(auth.refresh_session(true)), SessionState(SignedOut{}));
  EXPECT_TRUE(capture.has_message("the identity provider no longer accepts the stored session; signing out"));
  EXPECT_FALSE(store->entry(kSessionSecretKey));
  for (const char* token : {"rt-old", "rt-newer", "rt-3", "at-3"}) EXPECT_FALSE(capture.contains(token)) << token;
}

TEST_F(AuthServiceTest, TransientRenewalFailuresKeepTheSessionOffline) {
  auto auth = service();
  const TimePoint start = at("2026-03-01T10:00:00Z");
  install(auth, stored(start, start, start), start);
  release(auth);
  identity->refreshes = {std::unexpected(CoreError::platform(401, "HTTP 401"))};  // no problem code
  EXPECT_EQ(run(auth.refresh_session(true)), SessionState(OfflineGrace{handled_user(), start + std::chrono::days(14)}));
  EXPECT_TRUE(store->entry(kSessionSecretKey));
  // The access token is refused while offline.
  identity->refreshes = {std::unexpected(CoreError::offline("connection refused"))};
  EXPECT_EQ(run(auth.access_token()).error(), CoreError::offline("the platform can't be reached"));

  // No connection 15 days after the last renewal: the grace is over, the session kept.
  clock->set(start + std::chrono::days(15));
  identity->refreshes = {std::unexpected(CoreError::offline("connection refused"))};
  EXPECT_EQ(run(auth.refresh_session(true)), SessionState(Expired{handled_user()}));
  EXPECT_TRUE(store->entry(kSessionSecretKey));
}

TEST_F(AuthServiceTest, ProfileReadAfterRenewalDecidesTheState) {
  auto auth = service();
  const TimePoint start = at("2026-03-01T10:00:00Z");
  install(auth, stored(start, start, start), start);
  release(auth);
  // The web service says the session is over: signed out, entry deleted.
  identity->refreshes = {tokens("at-2", "rt-2", start, start + 1h)};
  identity->me = std::unexpected(CoreError::not_signed_in());
  EXPECT_EQ(run(auth.refresh_session(true)), SessionState(SignedOut{}));
  EXPECT_FALSE(store->entry(kSessionSecretKey));

  // Offline profile read: the stored user, the new tokens in use.
  install(auth, stored(start, start, start), start);
  release(auth);
  identity->refreshes = {tokens("at-3", "rt-3", start, start + 1h)};
  identity->me = std::unexpected(CoreError::offline("no route"));
  EXPECT_EQ(run(auth.refresh_session(true)), SessionState(SignedIn{handled_user()}));
  EXPECT_EQ(run(auth.access_token()), CoreResult<SecretText>(SecretText("at-3")));

  // A renewed session that cannot be saved lasts in memory.
  store->set_failure("no secret service");
  identity->refreshes = {tokens("at-4", "rt-4", start, start + 1h)};
  identity->me = handled_user();
  platform::LogCapture capture;
  EXPECT_EQ(run(auth.refresh_session(true)), SessionState(SignedIn{handled_user()}));
  EXPECT_TRUE(capture.has_message("the renewed session could not be saved; it lasts until the app closes"));
  EXPECT_EQ(run(auth.access_token()), CoreResult<SecretText>(SecretText("at-4")));
}

TEST_F(AuthServiceTest, StartUpWithAnOldSessionExpiresWithoutAskingTheProvider) {
  auto auth = service();
  const TimePoint now = at("2026-09-01T12:00:00Z");
  clock->set(now);
  put(stored(now - std::chrono::days(200), now - std::chrono::days(1), now - std::chrono::days(1)));
  EXPECT_EQ(run(auth.restore()), CoreResult<SessionState>(Expired{handled_user()}));
  EXPECT_EQ(identity->refresh_calls(), 0);
  run(auth.wait_restored());  // done, at once
  ASSERT_EQ(events->count(), 1u);  // expired once, not again after the renewal

  // Nothing stored: signed out without an event; a failing store fails the restore.
  auto fresh_events = std::make_shared<Events>();
  events = fresh_events;
  store = std::make_shared<MemorySecretStore>();
  auto empty = service();
  EXPECT_EQ(run(empty.restore()), CoreResult<SessionState>(SignedOut{}));
  EXPECT_EQ(fresh_events->count(), 0u);
  store->set_failure("no secret service");
  auto failing = service();
  EXPECT_EQ(run(failing.restore()).error(), CoreError::internal("credential store: no secret service"));
  run(failing.wait_restored());
}

TEST_F(AuthServiceTest, StartUpRestoreKeepsWhyItsRenewalFailed) {
  const TimePoint now = at("2026-09-01T12:00:00Z");
  const CoreError refused = CoreError::platform(400, "sign-in failed: invalid_grant", "invalid_grant");
  const CoreError unreachable = CoreError::offline("connection refused");
  struct Case {
    const char* name;
    StoredSession session;
    std::optional<CoreResult<CachedToken>> answer;  // none: the provider is not asked
    SessionState state;
    std::optional<CoreError> failure;
  };
  const Case cases[] = {
      {"refused", stored(now - 24h, now - 1h, now - 1h), std::unexpected(refused), SignedOut{}, refused},
      {"unreachable", stored(now - 24h, now - 1h, now - 1h), std::unexpected(unreachable),
       OfflineGrace{handled_user(), now - 1h + std::chrono::days(14)}, unreachable},
      {"unreachable past the offline grace", stored(now - std::chrono::days(20), now - std::chrono::days(15), now - 1h),
       std::unexpected(unreachable), Expired{handled_user()}, unreachable},
      {"renewed", stored(now - 24h, now - 1h, now - 1h), tokens("at-2", "rt-2", now, now + 1h), SignedIn{handled_user()},
       std::nullopt},
      {"out of time", stored(now - std::chrono::days(200), now - 1h, now - 1h), std::nullopt, Expired{handled_user()},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store = std::make_shared<MemorySecretStore>();
    identity = std::make_shared<ScriptedIdentity>();
    identity->me = handled_user();
    if (c.answer) identity->refreshes = {*c.answer};
    clock->set(now);
    put(c.session);
    auto auth = service();
    EXPECT_EQ(auth.restore_renewal_failure(), std::nullopt);
    EXPECT_EQ(run(auth.restore()), CoreResult<SessionState>(c.state));
    EXPECT_EQ(identity->refresh_calls(), c.answer ? 1 : 0);
    EXPECT_EQ(auth.restore_renewal_failure(), c.failure);
  }
}

TEST_F(AuthServiceTest, SignInStoresTheSessionAndCancelReturnsToTheSettledState) {
  auto auth = service();
  // A cancel while waiting for the browser: back to signed-out at once, nothing stored.
  auto running = platform::spawn(runtime.executor(), auth.sign_in(), asio::use_future);
  while (!std::holds_alternative<SigningIn>(auth.state())) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(run(auth.sign_in()).error(), CoreError::conflict("A sign-in is already in progress."));
  EXPECT_EQ(auth.cancel_sign_in(), SessionState(SignedOut{}));
  EXPECT_EQ(running.get(), CoreResult<SessionState>(SignedOut{}));
  EXPECT_FALSE(store->entry(kSessionSecretKey));
  EXPECT_EQ(auth.cancel_sign_in(), SessionState(SignedOut{}));  // nothing runs: unchanged

  // A session that cannot be stored fails the sign-in and leaves the previous state.
  const TimePoint now = at("2026-03-01T10:00:00Z");
  clock->set(now);
  identity->callback = SignInResult{ScriptedIdentity::kUser, tokens("at-1", "rt-1", now, now + 1h)};
  store->set_failure("no secret service");
  EXPECT_EQ(run(auth.sign_in()).error(), CoreError::internal("credential store: no secret service"));
  EXPECT_EQ(auth.state(), SessionState(SignedOut{}));

  // Signed in without a handle: needs-profile; the profile brings the handle, stored.
  store->set_failure(std::nullopt);
  EXPECT_EQ(run(auth.sign_in()), CoreResult<SessionState>(NeedsProfile{ScriptedIdentity::kUser}));
  EXPECT_EQ(**auth.load_session(), (StoredSession{ScriptedIdentity::kUser, SecretText("rt-1"), now, now, now}));
  ProfileSetup setup{"ada", "Ada", false, true, true};
  EXPECT_EQ(run(auth.complete_profile(setup)), CoreResult<SessionState>(SignedIn{handled_user()}));
  EXPECT_EQ((*auth.load_session())->user.handle, "ada");

  // Sign-out with a token reaches the servers.
  EXPECT_EQ(run(auth.sign_out()), CoreResult<SessionState>(SignedOut{}));
  EXPECT_EQ(identity->sign_out_calls, 1);
  EXPECT_FALSE(store->entry(kSessionSecretKey));
}

TEST_F(AuthServiceTest, TheProfileAsksForTheTokenFirstAndLeavesTheConsentsToTheIdentityClient) {
  auto auth = service();
  // Nobody signed in: the token is asked for first, whatever the consents say.
  EXPECT_EQ(run(auth.complete_profile(ProfileSetup{"ada", "Ada", false, false, false})).error(), CoreError::not_signed_in());
  EXPECT_TRUE(identity->profiles_sent.empty());

  // Signed in: the setup reaches the identity client as it came, the age unconfirmed included.
  const TimePoint now = at("2026-03-01T10:00:00Z");
  clock->set(now);
  identity->callback = SignInResult{ScriptedIdentity::kUser, tokens("at-1", "rt-1", now, now + 1h)};
  EXPECT_EQ(run(auth.sign_in()), CoreResult<SessionState>(NeedsProfile{ScriptedIdentity::kUser}));
  const ProfileSetup unconfirmed{"ada", "Ada", true, true, false};
  EXPECT_EQ(run(auth.complete_profile(unconfirmed)), CoreResult<SessionState>(SignedIn{handled_user()}));
  ASSERT_EQ(identity->profiles_sent.size(), 1u);
  EXPECT_EQ(identity->profiles_sent[0], unconfirmed);
}

TEST_F(AuthServiceTest, ASignInRightAfterACancelledOneStartsWhileTheOldOneWindsDown) {
  // The old attempt's start is still on its way (a desktop opener that has not answered yet).
  identity->hold_starts = true;
  auto auth = service();
  auto first = platform::spawn(runtime.executor(), auth.sign_in(), asio::use_future);
  while (identity->starts.load() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(auth.cancel_sign_in(), SessionState(SignedOut{}));
  // Pressed again at once: the new attempt starts, it is not refused as "already in progress".
  auto second = platform::spawn(runtime.executor(), auth.sign_in(), asio::use_future);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (identity->starts.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(identity->starts.load(), 2);
  EXPECT_TRUE(std::holds_alternative<SigningIn>(auth.state()));
  // Both starts come back: the old attempt ends quietly, as cancelled, and leaves the new one's
  // state alone; the new one waits for its browser.
  identity->release_starts();
  EXPECT_EQ(first.get(), CoreResult<SessionState>(auth.state()));
  EXPECT_TRUE(std::holds_alternative<SigningIn>(auth.state()));
  EXPECT_FALSE(store->entry(kSessionSecretKey));
  EXPECT_EQ(auth.cancel_sign_in(), SessionState(SignedOut{}));
  EXPECT_EQ(second.get(), CoreResult<SessionState>(SignedOut{}));
}

TEST_F(AuthServiceTest, ASignInTheKeyringDoesNotKeepFailsWithItsError) {
  // A locked keyring refuses the session at the end: the sign-in went through the provider and
  // fails with the store's error, and the state goes back.
  {
    CorePorts ports;
    ports.secrets = std::make_shared<LockedStore>();
    ports.identity = identity;
    ports.events = events;
    ports.clock = clock;
    AuthService auth(ports);
    const TimePoint now = at("2026-03-01T10:00:00Z");
    clock->set(now);
    identity->callback = SignInResult{handled_user(), tokens("at-1", "rt-1", now, now + 1h)};
    EXPECT_EQ(run(auth.sign_in()).error(),
              CoreError::internal("credential store: Cannot create an item in a locked collection"));
    EXPECT_EQ(identity->starts.load(), 1);
    EXPECT_EQ(auth.state(), SessionState(SignedOut{}));
    identity->callback.reset();
    identity->starts = 0;
  }
}

TEST_F(AuthServiceTest, ASignOutTheKeyringRefusesKeepsTheSessionSoThatSigningOutAgainRetries) {
  auto auth = service();
  const TimePoint now = at("2026-03-01T10:00:00Z");
  clock->set(now);
  identity->callback = SignInResult{handled_user(), tokens("at-1", "rt-1", now, now + 1h)};
  ASSERT_EQ(run(auth.sign_in()), CoreResult<SessionState>(SignedIn{handled_user()}));
  const auto stored_text = store->entry(kSessionSecretKey);
  ASSERT_TRUE(stored_text);
  const std::size_t announced = events->count();

  // The unlock prompt was dismissed (or the keyring gave up): the entry stays, and so do the
  // state, the session and its token; nothing claims a sign-out that did not happen.
  store->set_failure("the unlock prompt was dismissed");
  platform::LogCapture capture;
  EXPECT_EQ(run(auth.sign_out()).error(), CoreError::internal("credential store: the unlock prompt was dismissed"));
  EXPECT_TRUE(capture.records().empty());  // the failed delete is answered, not logged
  EXPECT_EQ(auth.state(), SessionState(SignedIn{handled_user()}));
  EXPECT_EQ(events->count(), announced);
  EXPECT_EQ(run(auth.access_token()), CoreResult<SecretText>(SecretText("at-1")));
  store->set_failure(std::nullopt);
  EXPECT_EQ(store->entry(kSessionSecretKey), stored_text);

  // Signing out again, with the keyring answering, finishes it.
  EXPECT_EQ(run(auth.sign_out()), CoreResult<SessionState>(SignedOut{}));
  EXPECT_EQ(identity->sign_out_calls, 2);
  EXPECT_FALSE(store->entry(kSessionSecretKey));
  EXPECT_EQ(events->count(), announced + 1);
  EXPECT_FALSE(run(auth.access_token()));

  // A session the servers ended is gone from memory even when the keyring keeps the entry.
  ASSERT_TRUE(run(auth.sign_in()));
  store->set_failure("the keyring is locked");
  identity->refreshes = {std::unexpected(CoreError::not_signed_in())};
  capture.clear();
  EXPECT_EQ(run(auth.refresh_session(true)), SessionState(SignedOut{}));
  EXPECT_FALSE(capture.contains("the keyring is locked"));  // that delete's failure is dropped
  EXPECT_FALSE(run(auth.access_token()));
  store->set_failure(std::nullopt);
  EXPECT_TRUE(store->entry(kSessionSecretKey));
}

// A sign-out (and a sign-in after it) that comes while a renewal is on its way, at the last moment
// before the renewal settles its outcome: whatever the provider answered, the state and the stored
// session are the sign-out's, or the new sign-in's. The provider here hands the same refresh token
// to the new sign-in, so only the sign-in itself tells the two sessions apart.
TEST_F(AuthServiceTest, ARenewalOnItsWayNeverUndoesASignOutOrTheSignInAfterIt) {
  AuthUser bea = handled_user();
  bea.id = "u-2";
  bea.email = "bea@example.com";
  bea.handle = "bea";
  struct Case {
    const char* name;
    CoreResult<CachedToken> answer;
    bool sign_in_again;
    // Where the sign-out lands: when the renewal next asks the time (as it keeps a renewed session
    // or reckons the offline grace), else before the provider's answer arrives (a refusal asks none).
    bool at_next_time_read;
    SessionState expected;
  };
  const TimePoint start = at("2026-03-01T10:00:00Z");
  const std::vector<Case> cases{
      {"the provider could not be reached", std::unexpected(CoreError::offline("connection refused")), false, true,
       SignedOut{}},
      {"the provider renewed", tokens("at-2", "rt-2", start, start + 1h), false, true, SignedOut{}},
      {"the provider renewed, then another account signed in", tokens("at-2", "rt-2", start, start + 1h), true, true,
       SignedIn{bea}},
      {"the provider refused, then another account signed in", std::unexpected(CoreError::not_signed_in()), true, false,
       SignedIn{bea}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store = std::make_shared<MemorySecretStore>();
    identity = std::make_shared<ScriptedIdentity>();
    auto auth = service();
    clock->set(start);
    ASSERT_TRUE(auth.complete_sign_in(SignInResult{handled_user(), tokens("at-1", "rt-1", start, start + 1h)}));
    identity->refreshes = {c.answer};
    identity->me = handled_user();
    identity->hold_refresh = platform::AsyncSignal::create();
    auto renewal = platform::spawn(runtime.executor(), auth.refresh(), asio::use_future);
    while (identity->refresh_calls() == 0) std::this_thread::sleep_for(1ms);

    const auto sign_out_meanwhile = [&] {
      ASSERT_EQ(run(auth.sign_out()), CoreResult<SessionState>(SignedOut{}));
      if (c.sign_in_again) {
        ASSERT_TRUE(auth.complete_sign_in(SignInResult{bea, tokens("at-b", "rt-1", start, start + 1h)}));
      }
    };
    if (c.at_next_time_read) {
      clock->on_next_read(sign_out_meanwhile);
    } else {
      sign_out_meanwhile();
    }
    identity->hold_refresh->fire();
    EXPECT_EQ(renewal.get(), c.expected);
    EXPECT_EQ(auth.state(), c.expected);
    if (c.sign_in_again) {
      ASSERT_TRUE(store->entry(kSessionSecretKey));
      EXPECT_EQ((*auth.load_session())->user, bea);
      EXPECT_EQ(run(auth.access_token()), CoreResult<SecretText>(SecretText("at-b")));
    } else {
      EXPECT_FALSE(store->entry(kSessionSecretKey));
      EXPECT_FALSE(run(auth.access_token()));
    }
  }
}

TEST_F(AuthServiceTest, SignOutInOfflineGraceIsLocal) {
  auto auth = service();
  const TimePoint start = at("2026-03-01T10:00:00Z");
  install(auth, stored(start, start, start), start);
  release(auth);
  identity->refreshes = {std::unexpected(CoreError::offline("connection refused"))};
  ASSERT_TRUE(std::holds_alternative<OfflineGrace>(run(auth.refresh_session(true))));
  EXPECT_EQ(run(auth.sign_out()), CoreResult<SessionState>(SignedOut{}));
  EXPECT_EQ(identity->sign_out_calls, 0);
  EXPECT_FALSE(store->entry(kSessionSecretKey));
}

}  // namespace
}  // namespace qv::core
