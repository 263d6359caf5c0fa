// The credential store against a real keyring daemon. scripts in this folder start it in a private
// D-Bus session with a throw-away home; without one the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "qv/core/session_records.hpp"
#include "qv/net/credential_secret_store.hpp"

namespace qv::net {
namespace {

TEST(Keyring, SessionEntryIsWrittenReadReplacedAndDeleted) {
  if (!std::getenv("QV_PRIVATE_KEYRING")) {
    GTEST_SKIP() << "no private keyring: run through tests/net/with_private_keyring (needs dbus-run-session and "
                    "gnome-keyring-daemon)";
  }
  CredentialSecretStore store;
  auto probe = store.read_secret(core::kSessionSecretKey);
  if (!probe) GTEST_SKIP() << "the keyring daemon does not answer: " << probe.error().message();
  EXPECT_FALSE(*probe);

  const std::string first = R"({"user":{"id":"u","email":"e"},"refreshToken":"rt-1 é€😀"})";
  ASSERT_TRUE(store.write_secret(core::kSessionSecretKey, core_types::SecretText(first)));
  EXPECT_EQ(store.read_secret(core::kSessionSecretKey)->value().expose(), first);
  ASSERT_TRUE(store.write_secret(core::kSessionSecretKey, core_types::SecretText("second")));
  EXPECT_EQ(store.read_secret(core::kSessionSecretKey)->value().expose(), "second");
  // Another service's entry of the same name is another item.
  CredentialSecretStore other("SomeoneElse");
  EXPECT_FALSE(*other.read_secret(core::kSessionSecretKey));

  ASSERT_TRUE(store.delete_secret(core::kSessionSecretKey));
  EXPECT_FALSE(*store.read_secret(core::kSessionSecretKey));
  EXPECT_TRUE(store.delete_secret(core::kSessionSecretKey));  // nothing to delete is success
}

}  // namespace
}  // namespace qv::net
