#include "qv/core/session/session_store.hpp"

#include "qv/platform/log.hpp"

namespace qv::core {

namespace {
// The sign-in service's own log target: the stored session is read on its behalf.
constexpr std::string_view kSessionStoreLog = "qv_core::app::auth";
}  // namespace

CoreResult<std::optional<StoredSession>> load_stored_session(SecretStore& store) {
  auto text = store.get(kSessionSecretKey);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<StoredSession>{};
  auto session = read_stored_session((*text)->expose());
  if (!session) {
    platform::log_warn(kSessionStoreLog, "the stored session can't be read; treating it as signed out",
                       {{"error", session.error().to_string()}});
    return std::optional<StoredSession>{};
  }
  return std::optional<StoredSession>(std::move(*session));
}

CoreResult<void> save_stored_session(SecretStore& store, const StoredSession& session) {
  return store.set(kSessionSecretKey, SecretText(write_stored_session(session)));
}

}  // namespace qv::core
