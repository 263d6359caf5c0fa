#pragma once
// The core's credential-store port over the desktop's secret store: one item per entry, filed
// under the service name (the "service" attribute) and the entry name (the "account" attribute).
// A keyring that does not answer within the time limit (a locked one whose prompt nobody answers)
// fails the operation like any other store failure.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "qv/core_types/common/secret_store.hpp"
#include "qv/platform/system/secret_service.hpp"

namespace qv::net {

inline constexpr std::string_view kCredentialServiceName = "QuorvelVI";
// The largest secret, in UTF-16 code units, so that what fits does not depend on the desktop's store.
inline constexpr std::size_t kCredentialSecretMaxUnits = 1'280;

// What a sign-in says when the keyring would not keep the session.
inline constexpr std::string_view kKeyringLocked =
    "Your keyring is locked, so Quorvel can't keep your sign-in on this computer. Unlock it, then sign in again: "
    "in Passwords and Keys, right-click the \"Login\" keyring and choose Unlock (or sign out of your desktop and "
    "back in).";

// What reading the stored sign-in says when the keyring is locked and was not unlocked (the keyring
// asks for its password itself where it can).
inline constexpr std::string_view kKeyringLockedOnRead =
    "Your keyring is locked, so Quorvel couldn't read your sign-in and you are signed out. Unlock it, then sign in "
    "again: in Passwords and Keys, right-click the \"Login\" keyring and choose Unlock (or sign out of your desktop "
    "and back in).";

class CredentialSecretStore final : public core_types::SecretStore {
 public:
  explicit CredentialSecretStore(std::string service = std::string(kCredentialServiceName),
                                 std::chrono::milliseconds time_limit = platform::kSecretServiceTimeLimit);

  // A locked item is PermissionDenied with `kKeyringLockedOnRead` once the keyring was asked to
  // unlock it and it stays locked.
  core_types::CoreResult<std::optional<core_types::SecretText>> get(std::string_view key) override;
  core_types::CoreResult<void> set(std::string_view key, const core_types::SecretText& value) override;
  core_types::CoreResult<void> remove(std::string_view key) override;
  // A locked default collection is asked to unlock (the keyring's prompt, within the time limit);
  // still locked, PermissionDenied with `kKeyringLocked`. A keyring that cannot tell within a few
  // seconds whether it is locked counts as ready.
  core_types::CoreResult<void> ready_to_keep() override;

  const std::string& service() const { return service_; }

 private:
  std::string service_;
  std::chrono::milliseconds time_limit_;
};

}  // namespace qv::net
