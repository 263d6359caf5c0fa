#pragma once
// How a Windows program run through Wine or Proton names a folder of this computer.

#include <filesystem>
#include <optional>
#include <string>

namespace qv::game {

// "C:\..." for a folder inside the drive_c of the Wine prefix that `runs_from` lies in, otherwise
// "Z:\..." (the drive Wine maps onto the whole file system), "\" between the names. None for a
// relative folder or one with a "\" in a name (no Windows path names it). The folder is taken as
// given: pass it canonical when links may lie on its way into drive_c.
std::optional<std::string> wine_folder_text(const std::filesystem::path& folder, const std::filesystem::path& runs_from);

}  // namespace qv::game
