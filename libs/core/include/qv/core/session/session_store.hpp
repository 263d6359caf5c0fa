#pragma once
// The sign-in session kept in the credential store under "quorvel.session", as the JSON text of a
// StoredSession.
#include <optional>

#include "qv/core/session/session_records.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/common/secret_store.hpp"

namespace qv::core {

using namespace qv::core_types;

// The stored session; none when the store has no entry, or when its text does not read (logged as
// the warning "the stored session can't be read; treating it as signed out" with the reading
// error, which never quotes the text). A failure of the store itself is passed up.
CoreResult<std::optional<StoredSession>> load_stored_session(SecretStore& store);

// Writes the session as compact JSON; a failure of the store is passed up.
CoreResult<void> save_stored_session(SecretStore& store, const StoredSession& session);

}  // namespace qv::core
