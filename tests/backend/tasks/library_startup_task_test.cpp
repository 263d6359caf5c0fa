// The library start-up over a real backend with an in-memory credential store and the identity
// provider, the web service and its file host on 127.0.0.1: the first sign-in state and the log of
// the restore, the release of the callers waiting for it, the definition loop started (its first
// look at the game support definition), the account check, and which downloads continue.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "qv/backend/tasks/library_startup_task.hpp"
#include "qv/net/downloads/download_queue.hpp"
#include "qv/platform/crypto/base64.hpp"
#include "session_task_fixture.hpp"

namespace qv::backend {
namespace {

class LibraryStartup : public session_test::SessionTaskFixture {
 protected:
  void SetUp() override {
    server.server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(seen_mutex);
      seen.push_back(session_test::SeenRequest{"POST", req.path, "", ""});
      res.status = token_status;
      if (!token_body.empty()) res.set_content(token_body, "application/json");
    });
    on("GET", "/v1/me", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(files_mutex);
      if (me_replies.empty()) {
        res.status = 503;
        return;
      }
      res.set_content(me_replies.front(), "application/json");
      if (me_replies.size() > 1) me_replies.erase(me_replies.begin());
    });
    on("GET", "/v1/games/gta6/support", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    // A file transfer stays under way until the test lets it go; then the file is gone.
    server.server.Get("/files/.*", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(files_mutex);
      files_released.wait(lock, [this] { return release_files; });
      res.status = 404;
    });
    start();
  }
  void TearDown() override {
    {
      std::lock_guard lock(files_mutex);
      release_files = true;
    }
    files_released.notify_all();
    SessionTaskFixture::TearDown();
  }
  // Runs the start-up to its end; then waits until the definition refresh loop it started has
  // ended its first run with the revocation check, so that the loop is idle at its long pause when
  // the test ends.
  void run_startup(const RealBackendHandle& on) {
    const std::size_t before = revocation_checks();
    platform::run_sync(runtime, run_library_startup(on));
    if (on->in_recovery_mode()) return;
    EXPECT_TRUE(wait_until([&] { return revocation_checks() > before; }))
        << "the definition refresh loop did not end its first run";
  }
  std::size_t revocation_checks() {
    std::size_t n = 0;
    for (const auto& record : background_log.records()) {
      if (record.target != "qv_app::backend::real::security") continue;
      n += record.message == "revocation list checked" || record.message.starts_with("revocation check failed") ? 1 : 0;
    }
    return n;
  }
  // Waits (at most 10 s) until `done` holds.
  static bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  // The definition refresh loop's first look at the game support definition came.
  bool definition_loop_started() { return wait_for_requests("/v1/games/gta6/support", 1); }
  std::size_t renewals() {
    std::lock_guard lock(seen_mutex);
    return static_cast<std::size_t>(std::ranges::count(seen, std::string("POST"), &session_test::SeenRequest::method));
  }
  // The identity provider's answer to a renewal that it accepts: an access token valid for an hour.
  void accept_renewals() {
    const auto now = platform::to_unix_seconds(platform::now());
    const std::string payload = fmt::format(R"({{"sub":"user_a","exp":{},"iat":{},"sid":"sess_01"}})", now + 3600, now);
    const std::string access = "eyJhbGciOiJub25lIn0." + platform::base64url_encode(payload) + ".c2ln";
    token_status = 200;
    token_body = fmt::format(
        R"({{"user":{{"id":"user_a","email":"a@example.com","email_verified":true}},"access_token":"{}",)"
        R"("refresh_token":"refresh-next","organization_id":null}})",
        access);
  }
  // A download of mod "ab/<slug>" into the library's downloads folder from the file host.
  core::DownloadRequest download(const std::string& slug) {
    const std::string file = slug + ".qorv";
    core::DownloadRequest request;
    request.url = core_types::SecretText(fmt::format("http://127.0.0.1:{}/files/{}", server.port(), file));
    request.file_name = file;
    request.size = 10;
    request.expires_at = platform::now() + std::chrono::hours(1);
    request.folder = dir.path() / "data" / "downloads";
    auto mod_ref = manifest::RefParts::from_text("ab/" + slug);
    EXPECT_TRUE(mod_ref) << slug;
    if (mod_ref) request.mod_ref = *mod_ref;
    request.name = slug;
    request.version_id = "v-" + slug;
    request.version = *platform::Version::parse("1.0.0");
    return request;
  }
  bool restored() {
    auto gate = services().auth->wait_restored();
    platform::run_sync(runtime, std::move(gate));
    return true;
  }
  void store_session(std::chrono::hours since_sign_in, std::chrono::hours since_active, bool with_handle) {
    core::StoredSession session;
    session.user.id = "user_a";
    session.user.email = "a@example.com";
    if (with_handle) session.user.handle = "ada";
    session.refresh_token = core_types::SecretText("refresh-a");
    const auto now = platform::now();
    session.signed_in_at = now - since_sign_in;
    session.last_refresh_ok_at = now - since_active;
    session.last_active_at = now - since_active;
    ASSERT_TRUE(services().auth->save_session(session));
  }

  platform::LogCapture background_log;  // every record of the test, the background tasks' too
  std::mutex files_mutex;
  std::condition_variable files_released;
  bool release_files = false;
  // The web service's answers to "/v1/me", one a request, the last one kept; 503 when none.
  std::vector<std::string> me_replies;
  // The identity provider's answer to a renewal (set before the start-up runs).
  int token_status = 503;
  std::string token_body;
};

TEST_F(LibraryStartup, WithoutAStoredSessionItIsSignedOutWithoutAskingAnyone) {
  platform::LogCapture log;
  run_startup(backend);
  EXPECT_TRUE(log.has_message("session: signedOut"));
  EXPECT_TRUE(restored());
  EXPECT_TRUE(std::holds_alternative<core::session_state::SignedOut>(services().auth->state()));
  EXPECT_TRUE(definition_loop_started());
  EXPECT_EQ(renewals(), 0u);
  EXPECT_TRUE(requests("/v1/me").empty());
}

TEST_F(LibraryStartup, ASessionInactiveForThirtyDaysStartsExpired) {
  store_session(std::chrono::hours(24 * 40), std::chrono::hours(24 * 30), true);
  run_startup(backend);
  ASSERT_FALSE(sink->auth_states.empty());
  EXPECT_TRUE(std::holds_alternative<AuthExpired>(sink->auth_states.front().state));
  EXPECT_TRUE(restored());
  EXPECT_TRUE(definition_loop_started());
}

TEST_F(LibraryStartup, AFreshSessionWithoutHandleStartsInNeedOfAProfileAndIsRenewed) {
  platform::LogCapture log;
  store_session(std::chrono::hours(24 * 179), std::chrono::hours(24), false);
  run_startup(backend);
  ASSERT_FALSE(sink->auth_states.empty());
  EXPECT_TRUE(std::holds_alternative<AuthNeedsProfile>(sink->auth_states.front().state));
  EXPECT_GT(renewals(), 0u);  // the renewal went to the identity provider, which refused
  bool logged = false;
  for (const auto& record : log.records()) {
    logged = logged || record.message.starts_with("session restore failed: ") || record.message.starts_with("session: ");
  }
  EXPECT_TRUE(logged);
}

// A session that still waits for a profile after its renewal: the start-up asks the web service for
// the account, and a profile made on the web meanwhile signs the player in with one more renewal.
TEST_F(LibraryStartup, ASessionStillWaitingForAProfileIsCompletedFromTheWebService) {
  const std::string without = R"({"user":{"id":"user_a","email":"a@example.com"}})";
  const std::string with =
      R"({"user":{"id":"user_a","email":"a@example.com"},"profile":{"handle":"ada","displayName":"Ada"}})";
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // the renewal's, then the start-up's own, then the next renewal's
    std::size_t reads;
    bool signed_in;
  };
  const Case cases[] = {
      {"no profile on the web yet", {without}, 2, false},
      {"a profile made on the web", {without, with}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accept_renewals();
    {
      std::lock_guard lock(files_mutex);
      me_replies = c.replies;
    }
    const std::size_t before = requests("/v1/me").size();
    store_session(std::chrono::hours(24 * 179), std::chrono::hours(24), false);
    run_startup(backend);
    EXPECT_EQ(requests("/v1/me").size() - before, c.reads);
    EXPECT_EQ(std::holds_alternative<core::session_state::SignedIn>(services().auth->state()), c.signed_in);
    EXPECT_EQ(std::holds_alternative<core::session_state::NeedsProfile>(services().auth->state()), !c.signed_in);
  }
}

// Downloads that were under way when the program stopped continue as download-and-install jobs, in
// the download list's order, each with its own record; a failed one is left alone.
TEST_F(LibraryStartup, DownloadsLeftUnderWayContinueAsInstallJobsInListOrder) {
  const auto queue = services().downloads;
  ASSERT_TRUE(queue);
  auto failed = queue->enqueue(download("gone"));
  ASSERT_TRUE(failed);
  {
    std::lock_guard lock(files_mutex);
    release_files = true;
  }
  files_released.notify_all();
  ASSERT_FALSE(queue->wait(*failed, nullptr));  // the file host has no such file
  {
    std::lock_guard lock(files_mutex);
    release_files = false;
  }
  auto first = queue->enqueue(download("first"));
  auto second = queue->enqueue(download("second"));
  ASSERT_TRUE(first && second);
  std::vector<std::string> under_way;
  for (const auto& entry : queue->list()) {
    if (entry.id != *failed) under_way.push_back(entry.id);
  }

  platform::LogCapture log;
  run_startup(backend);
  std::vector<std::string> continued;
  for (const auto& record : log.records()) {
    if (record.target != "qv_app::backend::real" || record.message != "continuing an interrupted install") continue;
    EXPECT_EQ(record.level, platform::LogLevel::info);
    ASSERT_NE(record.field("download"), nullptr);
    continued.push_back(*record.field("download"));
  }
  EXPECT_EQ(continued, under_way);

  // Let the transfers go: the file host has lost the files, so both jobs end (failed).
  {
    std::lock_guard lock(files_mutex);
    release_files = true;
  }
  files_released.notify_all();
  EXPECT_TRUE(wait_until([&] { return sink->finished_count() >= 2; }));
  EXPECT_EQ(sink->finished_count(), 2u);
  // The downloads themselves may still be between two tries: cancelled and waited for, so that no
  // transfer is left running when the runtime stops.
  for (const auto& id : {*first, *second}) {
    (void)queue->cancel(id);
    (void)queue->wait(id, nullptr);
  }
}

TEST_F(LibraryStartup, AFailedRenewalWarnsWithTheProvidersErrorAndASettledOneLogsItsState) {
  // The core errors the identity provider's answers below give: a refused session is not signed
  // in, an unavailable provider is the platform's error.
  const std::string refused = "session restore failed: You need to sign in to do this.";
  const std::string unreachable = "session restore failed: The platform returned an error (503): HTTP 503";
  struct Case {
    const char* name;
    std::chrono::hours since_sign_in;
    std::chrono::hours since_active;
    int status;
    const char* body;
    std::string logged;
    platform::LogLevel level;
    bool signed_out;
  };
  const Case cases[] = {
      // Out of time: the renewal settles on expired without asking the provider.
      {"past the inactivity limit", std::chrono::hours(24 * 40), std::chrono::hours(24 * 30), 503, "", "session: expired",
       platform::LogLevel::info, false},
      {"refused by the provider", std::chrono::hours(24), std::chrono::hours(1), 400,
       R"({"error":"invalid_grant","error_description":"Refresh token already used"})", refused, platform::LogLevel::warn,
       true},
      {"provider unreachable", std::chrono::hours(24), std::chrono::hours(1), 503, "", unreachable,
       platform::LogLevel::warn, false},
      // Last renewed 15 days ago: the offline grace is over, the session is expired, and still the
      // renewal is what failed.
      {"provider unreachable past the offline grace", std::chrono::hours(24 * 20), std::chrono::hours(24 * 15), 503, "",
       unreachable, platform::LogLevel::warn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    token_status = c.status;
    token_body = c.body;
    store_session(c.since_sign_in, c.since_active, true);
    platform::LogCapture log;
    run_startup(backend);
    std::vector<std::string> restore_records;
    for (const auto& record : log.records()) {
      if (record.target != "qv_app::backend::real") continue;
      if (!record.message.starts_with("session restore failed: ") && !record.message.starts_with("session: ")) continue;
      restore_records.push_back(record.message);
      EXPECT_EQ(record.level, c.level) << record.message;
    }
    EXPECT_EQ(restore_records, std::vector<std::string>{c.logged});
    EXPECT_EQ(std::holds_alternative<core::session_state::SignedOut>(services().auth->state()), c.signed_out);
  }
}

TEST_F(LibraryStartup, TheStoredSessionIsReadFromTheCredentialStoreOnce) {
  // An unreachable provider: the renewal ends in offline grace without a second look at the store.
  store_session(std::chrono::hours(24), std::chrono::hours(1), true);
  const int before = secrets->reads();
  platform::LogCapture log;
  run_startup(backend);
  EXPECT_EQ(secrets->reads() - before, 1);
  EXPECT_TRUE(log.has_message("session restore failed: The platform returned an error (503): HTTP 503"));
  EXPECT_TRUE(std::holds_alternative<core::session_state::OfflineGrace>(services().auth->state()));
}

TEST_F(LibraryStartup, AFailingCredentialStoreLeavesTheSessionSignedOutButReleasesTheCallers) {
  platform::LogCapture log;
  secrets->set_failure("locked");
  run_startup(backend);
  EXPECT_TRUE(log.has_message("session restore failed: Internal error: credential store: locked"));
  EXPECT_TRUE(restored());
  EXPECT_TRUE(std::holds_alternative<core::session_state::SignedOut>(services().auth->state()));
  EXPECT_TRUE(definition_loop_started());
  // What needs an account says why the player is signed out.
  auto refused = backend->require_signed_in();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (AppError{ErrorCode::NotSignedIn,
                                       "Quorvel couldn't read your sign-in from the keyring (locked), so you are signed "
                                       "out. Sign in again to do this.",
                                       std::nullopt}));
}

// A keyring whose prompt for its password is open while the start-up reads the stored sign-in:
// `get` waits until the test answers the prompt, then the keyring stays locked.
class PromptingKeyring final : public core_types::SecretStore {
 public:
  core_types::CoreResult<std::optional<core_types::SecretText>> get(std::string_view) override {
    std::unique_lock lock(mutex);
    asked = true;
    changed.notify_all();
    changed.wait(lock, [this] { return answered; });
    return std::unexpected(core_types::CoreError::permission_denied("Your keyring is locked."));
  }
  core_types::CoreResult<void> set(std::string_view, const core_types::SecretText&) override { return {}; }
  core_types::CoreResult<void> remove(std::string_view) override { return {}; }
  void wait_until_asked() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return asked; });
  }
  void refuse() {
    std::lock_guard lock(mutex);
    answered = true;
    changed.notify_all();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  bool answered = false;
};

class LibraryStartupWithPrompt : public LibraryStartup {
 protected:
  void SetUp() override {
    secret_store = keyring;
    LibraryStartup::SetUp();
  }
  std::shared_ptr<PromptingKeyring> keyring = std::make_shared<PromptingKeyring>();
};

TEST_F(LibraryStartupWithPrompt, WhileTheKeyringAsksTheLibrarySaysTheSignInIsBeingReadAndOnceRefusedThePageIsToldAgain) {
  std::thread startup([this] { run_startup(backend); });
  keyring->wait_until_asked();
  // The prompt is open: not a request to sign in, but that the sign-in is on its way.
  auto waiting = backend->require_signed_in();
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error().code, ErrorCode::NotSignedIn);
  EXPECT_EQ(waiting.error().message, kSignInStillRead);
  const std::size_t before = sink->auth_count();
  keyring->refuse();
  startup.join();
  // Refused: the state stays signed out, and the page hears it once more, so that what it asked
  // meanwhile is asked again and says why.
  EXPECT_TRUE(std::holds_alternative<core::session_state::SignedOut>(services().auth->state()));
  ASSERT_EQ(sink->auth_count(), before + 1);
  EXPECT_TRUE(std::holds_alternative<AuthSignedOut>(sink->auth_states.back().state));
  auto refused = backend->require_signed_in();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Your keyring is locked.");
}

TEST_F(LibraryStartup, RecoveryModeDoesNothing) {
  run_startup(recovery_backend());
  EXPECT_EQ(renewals(), 0u);
  EXPECT_TRUE(requests("/v1/me").empty());
  EXPECT_TRUE(requests("/v1/games/gta6/support").empty());
}

TEST(InterruptedInstalls, OnlyUnfinishedDownloadsTheQueueCannotContinueInListOrder) {
  using S = core_types::DownloadState;
  std::vector<core::DownloadEntry> entries;
  const std::pair<const char*, S> rows[] = {
      {"queued", S::Queued},       {"paused", S::Paused}, {"downloading-1", S::Downloading},
      {"verifying", S::Verifying}, {"failed", S::Failed}, {"installing", S::Installing},
      {"done", S::Done},           {"cancelled", S::Cancelled}, {"downloading-2", S::Downloading},
      {"waited-for", S::Downloading},
  };
  for (const auto& [id, state] : rows) {
    core::DownloadEntry entry;
    entry.id = id;
    entry.state = state;
    entries.push_back(entry);
  }
  std::vector<std::string> ids;
  for (const auto& entry : interrupted_installs(entries, [](const std::string& id) { return id == "waited-for"; })) {
    ids.push_back(entry.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"queued", "downloading-1", "verifying", "downloading-2"}));
}

}  // namespace
}  // namespace qv::backend
