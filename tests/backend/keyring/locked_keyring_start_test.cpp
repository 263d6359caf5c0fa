// The program's start with the stored sign-in in a locked keyring: a real backend over the real
// credential store and a keyring daemon of the test's own (tests/net/with_private_keyring), whose
// default collection is locked before the start. Without the private keyring the test is skipped.
#include "keyring_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/mods_query.hpp"
#include "qv/backend/tasks/library_startup_task.hpp"
#include "qv/net/sign_in/credential_secret_store.hpp"
#include "session_task_fixture.hpp"

namespace qv::backend {
namespace {

class LockedKeyringStart : public session_test::SessionTaskFixture {
 protected:
  void SetUp() override {
    if (!std::getenv("QV_PRIVATE_KEYRING")) {
      GTEST_SKIP() << "no private keyring: run through tests/net/with_private_keyring (needs dbus-run-session and "
                      "gnome-keyring-daemon)";
    }
    secret_store = std::make_shared<net::CredentialSecretStore>();
    start();
  }
  // Runs the start-up, then waits (at most 10 s) until the definition refresh loop it started has
  // ended its first run with the revocation check, so that it is idle at its long pause at the end.
  void run_startup() {
    platform::run_sync(runtime, run_library_startup(backend));
    for (int i = 0; i < 5000 && !revocation_checked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(revocation_checked()) << "the definition refresh loop did not end its first run";
  }
  bool revocation_checked() const {
    for (const auto& record : background_log.records()) {
      if (record.target == "qv_app::backend::real::security" &&
          (record.message == "revocation list checked" || record.message.starts_with("revocation check failed"))) {
        return true;
      }
    }
    return false;
  }
  platform::LogCapture background_log;  // every record of the test, the background tasks' too
  std::optional<AppError> mods_list_error() {
    auto listed = platform::run_sync(runtime, backend->mods_list(ModsQuery{}));
    if (listed) return std::nullopt;
    return listed.error();
  }
};

TEST_F(LockedKeyringStart, TheReasonIsLoggedAndTheLibrarySaysItUntilTheSignInStateChanges) {
  core::StoredSession session;
  session.user.id = "user_a";
  session.user.email = "a@example.com";
  session.user.handle = "ada";
  session.refresh_token = core_types::SecretText("refresh-a");
  session.signed_in_at = session.last_refresh_ok_at = session.last_active_at = platform::now();
  ASSERT_TRUE(services().auth->save_session(session));
  ASSERT_TRUE(net::test::lock_default_collection());

  platform::LogCapture log;
  run_startup();
  EXPECT_TRUE(std::holds_alternative<core::session_state::SignedOut>(services().auth->state()));
  EXPECT_TRUE(log.has_message("session restore failed: Permission denied: " + std::string(net::kKeyringLockedOnRead)));
  EXPECT_FALSE(log.has_message("session: signedOut"));

  // What the library's pages show in place of the mods.
  auto refused = mods_list_error();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, ErrorCode::NotSignedIn);
  EXPECT_EQ(refused->message, net::kKeyringLockedOnRead);

  // Once the player tried to sign in, the library asks for the sign-in in its usual words.
  services().auth->set_state(core::session_state::SigningIn{core::SignInMethod::Loopback, std::nullopt, std::nullopt});
  services().auth->restore_settled_state();
  refused = mods_list_error();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "Sign in to Quorvel to do this.");
}

}  // namespace
}  // namespace qv::backend
