#include "qv/core/updates/revocation_store.hpp"

#include "qv/platform/log.hpp"

namespace qv::core {

CoreResult<std::optional<StoredRevocations>> load_stored_revocations(LibraryRepo& repo) {
  auto value = repo.get_setting(std::string(kRevocationsListKey));
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::nullopt;
  auto stored = stored_revocations_from_json_value(**value);
  if (!stored) {
    platform::log_warn(kRevocationsLogTarget, "ignoring a damaged stored revocation list",
                       {{"error", stored.error().to_string()}});
    return std::nullopt;
  }
  return std::move(*stored);
}

CoreResult<void> save_stored_revocations(LibraryRepo& repo, const StoredRevocations& stored) {
  return repo.put_setting(std::string(kRevocationsListKey), stored_revocations_to_json_value(stored));
}

CoreResult<void> save_reinstated_notices(LibraryRepo& repo, const std::vector<ReinstatedNotice>& notices) {
  return repo.put_setting(std::string(kRevocationsReinstatedKey), reinstated_notices_to_json_value(notices));
}

CoreResult<std::vector<ReinstatedNotice>> load_reinstated_notices(LibraryRepo& repo) {
  auto value = repo.get_setting(std::string(kRevocationsReinstatedKey));
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::vector<ReinstatedNotice>{};
  auto notices = reinstated_notices_from_json_value(**value);
  if (!notices) return std::vector<ReinstatedNotice>{};
  return std::move(*notices);
}

}  // namespace qv::core
