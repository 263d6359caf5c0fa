#pragma once
// Checking a proposed library folder of a game install.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "qv/core/core_ports.hpp"
#include "qv/core/games/game_installs.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_records.hpp"

namespace qv::core {

using namespace qv::core_types;

inline constexpr std::string_view kPickLibraryFolder = "Pick a folder for the library.";
inline constexpr std::string_view kOutsideCurrentLibrary = "Pick a folder outside the current library folder.";
inline constexpr std::string_view kOutsideGameFolder =
    "Pick a folder outside the game folder: game updates and file checks could delete the library.";
inline constexpr std::string_view kFolderOfAnotherInstall = "This folder belongs to another game install. Pick another one.";
inline constexpr std::string_view kModsDeployedOnMove =
    "Mods are still deployed to this game. Restore the vanilla game before moving the library folder.";

struct LibraryFolderCheck {
  std::string from;  // the current library folder
  std::string to;    // the proposed one
  SameVolume same_volume = SameVolume::Unknown;  // of the proposed folder and the game folder
  std::optional<std::uint64_t> free_bytes;
  bool redeploy = false;  // mods are deployed now and will be deployed again after the move
  bool operator==(const LibraryFolderCheck&) const = default;
};

// Refuses an empty folder, one nested with the current library folder, the game folder or another
// install's folders (Validation with the text alone), and a running game (GameRunning). The
// staging check's wiring calls it `validate_library_folder_choice`.
CoreResult<void> validate_library_folder(const CorePorts& ports, const StoredInstall& install,
                                         const std::filesystem::path& folder);

// Answers the UI's check of a proposed folder. Changes nothing.
CoreResult<LibraryFolderCheck> check_library_folder(const CorePorts& ports, const std::string& install_id,
                                                    const std::filesystem::path& folder);
// The same check under the name the staging folder check calls it by.
inline CoreResult<LibraryFolderCheck> library_folder_same_volume(const CorePorts& ports, const std::string& install_id,
                                                                 const std::filesystem::path& folder) {
  return check_library_folder(ports, install_id, folder);
}

// Points the install's library at `folder`: the checks of a proposed folder, no deployed mods
// (Conflict), then every version staged inside the old folder moves along in one transaction.
// Moves no file: the caller has copied the library there before. Returns the updated install.
// The library folder move job knows it as `check_library_folder_choice`.
CoreResult<StoredInstall> switch_library_folder(const CorePorts& ports, const std::string& install_id,
                                                const std::filesystem::path& folder);

}  // namespace qv::core
