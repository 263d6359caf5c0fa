#pragma once
// The desktop's secret store (the Secret Service on the session D-Bus, through libsecret): one
// password per set of attributes, looked up, stored and cleared. Each call talks to the bus;
// without a session bus or a keyring daemon it fails with the library's description.
//
// A keyring may hold a call for as long as it wants: a locked one asks for its password in a prompt
// that may never be answered. So each call waits at most `time_limit`; then it gives up (the call is
// cancelled, which dismisses the keyring's prompt), logs that and fails with
// "the keyring did not answer within {}". The caller is never held longer than the limit.
//
// Passwords are handed over as they are and never appear in an error text or a log record.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform {

// Long enough for a person to type the keyring's password into its prompt.
inline constexpr std::chrono::milliseconds kSecretServiceTimeLimit{60'000};

// Items are filed under `schema` (a reverse-DNS name) with these text attributes; a lookup or a
// clear matches the schema and every attribute given.
struct SecretItemKey {
  std::string schema;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// What a lookup fails with when the matching item is in a locked collection that nobody unlocked.
inline constexpr std::string_view kSecretServiceLocked = "the keyring is locked";

// The password of the matching item; none when there is no such item. A match in a locked
// collection is unlocked first, which shows the keyring's prompt where it can show one; when it
// stays locked (the prompt refused, or none could be shown) the lookup fails with
// `kSecretServiceLocked`.
std::expected<std::optional<std::string>, std::string> secret_service_lookup(
    const SecretItemKey& key, std::chrono::milliseconds time_limit = kSecretServiceTimeLimit);
// Creates the item in the default collection or replaces its password. `label` is what the
// desktop's keyring manager shows.
std::expected<void, std::string> secret_service_store(const SecretItemKey& key, std::string_view label,
                                                      std::string_view password,
                                                      std::chrono::milliseconds time_limit = kSecretServiceTimeLimit);
// Whether the collection that items are created in (the default one) is locked, so that a store
// would be refused until someone unlocks it. Asking prompts for nothing; a keyring without a
// default collection yet (the first store makes one) is not locked.
std::expected<bool, std::string> secret_service_default_locked(
    std::chrono::milliseconds time_limit = kSecretServiceTimeLimit);
// Asks the keyring to unlock the default collection, in its prompt where it can show one, and
// answers whether it is unlocked afterwards (refused or not shown: false). One that is not locked,
// or that does not exist yet, answers true without a prompt.
std::expected<bool, std::string> secret_service_unlock_default(
    std::chrono::milliseconds time_limit = kSecretServiceTimeLimit);
// Removes every matching item; no item is success.
std::expected<void, std::string> secret_service_clear(const SecretItemKey& key,
                                                      std::chrono::milliseconds time_limit = kSecretServiceTimeLimit);

}  // namespace qv::platform
