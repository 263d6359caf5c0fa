#pragma once
// Look-ups that most core operations start with. They only read, through any repository handle
// (the connection-level one or the one bound to a transaction).

#include <optional>
#include <string>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"

namespace qv::core {

using namespace qv::core_types;

// The active install, else the oldest one; GameNotFound when no install was added.
CoreResult<StoredInstall> current_game_install(LibraryRepo& repo);
// The install's active profile, else its oldest; NotFound "Active profile of install" when it has none.
CoreResult<StoredProfile> active_profile_of_install(LibraryRepo& repo, const std::string& install_id);
// The named profile, which must belong to the install; the active profile when no id is given.
CoreResult<StoredProfile> resolve_profile_for_install(LibraryRepo& repo, const std::string& install_id,
                                                      const std::optional<std::string>& profile_id);
CoreResult<StoredInstall> get_game_install(LibraryRepo& repo, const std::string& install_id);
CoreResult<StoredProfile> get_profile(LibraryRepo& repo, const std::string& profile_id);

}  // namespace qv::core
