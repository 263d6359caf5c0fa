#pragma once
// Reading and writing the stored revocation list and the notices of withdrawn revocations in the
// library settings "revocations.list" and "revocations.reinstated".

#include <optional>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/core_types/web/revocation_records.hpp"

namespace qv::core {

using namespace qv::core_types;

// The log target of the core's revocation handling.
inline constexpr std::string_view kRevocationsLogTarget = "qv_core::app::revocations";

// The stored list; none when nothing is stored or the stored value does not read (logged as the
// warning "ignoring a damaged stored revocation list"). Fails only when the repository fails.
CoreResult<std::optional<StoredRevocations>> load_stored_revocations(LibraryRepo& repo);
// Replaces the stored list.
CoreResult<void> save_stored_revocations(LibraryRepo& repo, const StoredRevocations& stored);

// Writes the notices as one JSON array, replacing the whole value. Also called
// store_reinstated_notices (and the reader below read_reinstated_notices).
CoreResult<void> save_reinstated_notices(LibraryRepo& repo, const std::vector<ReinstatedNotice>& notices);
// The stored notices. An absent value, a value that is no array and an array with any element
// that does not read all give the empty list; only a repository failure fails.
CoreResult<std::vector<ReinstatedNotice>> load_reinstated_notices(LibraryRepo& repo);

}  // namespace qv::core
