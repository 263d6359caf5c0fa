#pragma once
// The launch methods a game install can use: the launcher packages of its library, each described
// for the install (bound or not, whether it supports the game build, where its program was found,
// how its launch checks fare on this computer).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/core/core_ports.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/launch_method_view.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/manifest/versions/game_build.hpp"
#include "qv/manifest/writers/stored_records.hpp"

namespace qv::core {

using namespace qv::core_types;

// Whether two pairs of texts (here a launch method's owner and slug) are equal, byte by byte.
bool string_pair_eq(const std::pair<std::string_view, std::string_view>& a,
                    const std::pair<std::string_view, std::string_view>& b);

// Whether two launch method definitions are the same in every part.
bool loader_definition_eq(const manifest::ManifestLaunchMethod& a, const manifest::ManifestLaunchMethod& b);

// Whether an active revocation of the stored list matches the version; a missing or unreadable
// list revokes nothing.
bool version_revoked(LibraryRepo& repo, const StoredVersion& version);

// The install's game build when it is known: a version whose status is not "unknown". A build that
// the definition doesn't identify keeps the version its executable gives, and is no build to check a
// launch method against.
std::optional<manifest::BuildVersion> known_game_build(const StoredInstall& install);

// The definition of a launch method that an installed version's manifest declares, or none when it
// is no launcher package or has no launch section.
std::optional<manifest::ManifestLaunchMethod> launcher_package_from_manifest(const StoredVersion& version);

// The definitions the install's library offers: the highest unrevoked version of each launcher
// package, sorted by name (ignoring letter case), then by reference. Fails with the library's error.
CoreResult<std::vector<manifest::ManifestLaunchMethod>> launch_method_candidates(const CorePorts& ports,
                                                                                 const StoredInstall& install);

// The compatibility list: the game build first, then one entry per launch check of the definition
// with the status byte at its position. One function for the real and the demo launch views, named
// with the launch methods it belongs to; the demo's loader view calls it by the game build check
// that comes first, check_game_build_requirement.
std::vector<LaunchCheckResult> launch_method_checks(const manifest::ManifestLaunchMethod& method,
                                                    const std::optional<manifest::BuildVersion>& build,
                                                    std::span<const std::uint8_t> statuses);
inline std::vector<LaunchCheckResult> check_game_build_requirement(const manifest::ManifestLaunchMethod& method,
                                                                   const std::optional<manifest::BuildVersion>& build,
                                                                   std::span<const std::uint8_t> statuses) {
  return launch_method_checks(method, build, statuses);
}

// One method as the install sees it; failures of the services asked leave fields empty.
LaunchMethod launch_method_view(const CorePorts& ports, const StoredInstall& install,
                                const manifest::ManifestLaunchMethod& method);

// Every candidate's view, or the error of the install lookup or of the candidate list.
CoreResult<std::vector<LaunchMethod>> list_launch_methods(const CorePorts& ports, const std::string& install_id);

}  // namespace qv::core
