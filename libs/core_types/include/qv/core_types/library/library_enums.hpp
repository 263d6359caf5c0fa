#pragma once
// Enumerations of the library records that the core keeps through its library repository.

#include <cstdint>

namespace qv::core_types {

// Where a game install was found.
enum class InstallStore : std::uint8_t { Steam, Epic, Rockstar, Manual };
// How a package's files are placed into the game folder.
enum class DeployMethod : std::uint8_t { Hardlink, Symlink, Copy };
// The install's choice of deploy method; `Auto` lets the deploy engine choose.
enum class DeployPreference : std::uint8_t { Auto, Hardlink, Copy, Symlink };
// Where a mod came from: the web service or a local package.
enum class ModSource : std::uint8_t { Platform, Local };
// What automatic updates do with a mod; also called the mod's update policy (`ModUpdatePolicy`)
// where the update check reads it.
enum class UpdatePolicy : std::uint8_t { Auto, Notify, Pinned, Never };

}  // namespace qv::core_types
