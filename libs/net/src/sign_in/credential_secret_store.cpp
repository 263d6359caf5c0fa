#include "qv/net/sign_in/credential_secret_store.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "qv/net/client/net_error.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/secret_service.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::net {

namespace {

constexpr std::string_view kSchema = "org.quorvel.QuorvelVI.Credential";
constexpr std::string_view kCredentialStoreLog = "qv_net::credential_store";
// The longest wait for the keyring to say whether it is locked.
constexpr std::chrono::milliseconds kReadyLimit{5'000};

platform::SecretItemKey item_key(const std::string& service, std::string_view entry) {
  return platform::SecretItemKey{std::string(kSchema), {{"service", service}, {"account", std::string(entry)}}};
}

}  // namespace

CredentialSecretStore::CredentialSecretStore(std::string service, std::chrono::milliseconds time_limit)
    : service_(std::move(service)), time_limit_(time_limit) {}

core_types::CoreResult<std::optional<core_types::SecretText>> CredentialSecretStore::get(std::string_view key) {
  auto found = platform::secret_service_lookup(item_key(service_, key), time_limit_);
  if (!found && found.error() == platform::kSecretServiceLocked) {
    return std::unexpected(core_types::CoreError::permission_denied(std::string(kKeyringLockedOnRead)));
  }
  if (!found) return std::unexpected(core_error_from_credential_store(found.error()));
  if (!*found) return std::optional<core_types::SecretText>{};
  if (!platform::is_valid_utf8(**found)) {
    return std::unexpected(core_error_from_credential_store("the stored secret is not valid text"));
  }
  return std::optional<core_types::SecretText>(core_types::SecretText(std::move(**found)));
}

core_types::CoreResult<void> CredentialSecretStore::set(std::string_view key, const core_types::SecretText& value) {
  const std::size_t units = platform::utf16_length(value.expose());
  if (units > kCredentialSecretMaxUnits) {
    return std::unexpected(core_error_from_credential_store(fmt::format(
        "the secret is too long: {} UTF-16 code units, at most {}", units, kCredentialSecretMaxUnits)));
  }
  auto stored = platform::secret_service_store(item_key(service_, key), fmt::format("{}.{}", key, service_),
                                               value.expose(), time_limit_);
  if (!stored) return std::unexpected(core_error_from_credential_store(stored.error()));
  return {};
}

core_types::CoreResult<void> CredentialSecretStore::remove(std::string_view key) {
  auto cleared = platform::secret_service_clear(item_key(service_, key), time_limit_);
  if (!cleared) return std::unexpected(core_error_from_credential_store(cleared.error()));
  return {};
}

core_types::CoreResult<void> CredentialSecretStore::ready_to_keep() {
  // Asking prompts for nothing, so a keyring that works answers at once; one that cannot tell (or
  // not in time) is taken as ready, and the write itself then says what is wrong.
  auto locked = platform::secret_service_default_locked(std::min(time_limit_, kReadyLimit));
  if (!locked) {
    platform::log_info(kCredentialStoreLog, "could not tell whether the keyring is locked", {{"error", locked.error()}});
    return {};
  }
  if (!*locked) return {};
  // A locked one is asked to unlock, in the keyring's own prompt, with the time to type its
  // password; refused, or where no prompt can be shown, the sign-in stops before the browser opens.
  auto unlocked = platform::secret_service_unlock_default(time_limit_);
  if (unlocked && *unlocked) {
    platform::log_info(kCredentialStoreLog, "the keyring was unlocked to keep the sign-in");
    return {};
  }
  platform::log_info(kCredentialStoreLog, "the keyring stays locked",
                     {{"error", unlocked ? std::string("not unlocked") : unlocked.error()}});
  return std::unexpected(core_types::CoreError::permission_denied(std::string(kKeyringLocked)));
}

}  // namespace qv::net
