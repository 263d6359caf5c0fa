// The credential store against a real keyring daemon. scripts in this folder start it in a private
// D-Bus session with a throw-away home; without one the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "keyring_lock.hpp"
#include "qv/core/session/session_records.hpp"
#include "qv/net/sign_in/credential_secret_store.hpp"

namespace qv::net {
namespace {

TEST(Keyring, SessionEntryIsWrittenReadReplacedAndDeleted) {
  if (!std::getenv("QV_PRIVATE_KEYRING")) {
    GTEST_SKIP() << "no private keyring: run through tests/net/with_private_keyring (needs dbus-run-session and "
                    "gnome-keyring-daemon)";
  }
  CredentialSecretStore store;
  auto probe = store.get(core::kSessionSecretKey);
  if (!probe) GTEST_SKIP() << "the keyring daemon does not answer: " << probe.error().message();
  EXPECT_FALSE(*probe);

  const std::string first = R"({"user":{"id":"u","email":"e"},"refreshToken":"rt-1 é€😀"})";
  ASSERT_TRUE(store.set(core::kSessionSecretKey, core_types::SecretText(first)));
  EXPECT_EQ(store.get(core::kSessionSecretKey)->value().expose(), first);
  ASSERT_TRUE(store.set(core::kSessionSecretKey, core_types::SecretText("second")));
  EXPECT_EQ(store.get(core::kSessionSecretKey)->value().expose(), "second");
  // Another service's entry of the same name is another item.
  CredentialSecretStore other("SomeoneElse");
  EXPECT_FALSE(*other.get(core::kSessionSecretKey));

  ASSERT_TRUE(store.remove(core::kSessionSecretKey));
  EXPECT_FALSE(*store.get(core::kSessionSecretKey));
  EXPECT_TRUE(store.remove(core::kSessionSecretKey));  // nothing to delete is success
}

// Runs after the test above (the keyring stays locked: nobody is there to type its password).
TEST(Keyring, ALockedKeyringIsToldBeforeASessionIsKeptInIt) {
  if (!std::getenv("QV_PRIVATE_KEYRING")) GTEST_SKIP() << "no private keyring: run through tests/net/with_private_keyring";
  CredentialSecretStore store;
  if (!store.get(core::kSessionSecretKey)) GTEST_SKIP() << "the keyring daemon does not answer";
  ASSERT_TRUE(store.set(core::kSessionSecretKey, core_types::SecretText("first")));  // makes the collection
  EXPECT_TRUE(store.ready_to_keep());

  ASSERT_TRUE(test::lock_default_collection());
  auto ready = store.ready_to_keep();
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error(), core_types::CoreError::permission_denied(std::string(kKeyringLocked)));
  // Which is why: the store itself is refused now.
  EXPECT_FALSE(store.set(core::kSessionSecretKey, core_types::SecretText("second")));
}

// Runs after the test above, with the keyring still locked: the keyring is asked to unlock it (it
// can show no prompt here), and the read says that it is locked rather than that nothing is stored.
TEST(Keyring, ASessionInALockedKeyringIsNotTakenForNoSession) {
  if (!std::getenv("QV_PRIVATE_KEYRING")) GTEST_SKIP() << "no private keyring: run through tests/net/with_private_keyring";
  CredentialSecretStore store;
  auto read = store.get(core::kSessionSecretKey);
  ASSERT_FALSE(read) << "read " << (read && *read ? "the session" : "no session");
  EXPECT_EQ(read.error(), core_types::CoreError::permission_denied(std::string(kKeyringLockedOnRead)));
  // An entry of which nothing is stored is still none, locked or not.
  CredentialSecretStore other("SomeoneElse");
  auto none = other.get(core::kSessionSecretKey);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace qv::net
