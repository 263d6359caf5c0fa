#pragma once
// The desktop entry that makes this program the handler of "quorvel://" links:
// "$XDG_DATA_HOME/applications/quorvel.desktop" (~/.local/share/applications by default) with
// MimeType=x-scheme-handler/quorvel; and Exec=<program> %u. The desktop then starts the program
// with the link, which a running program receives as a second start.
#include <expected>
#include <filesystem>
#include <string>

#include "qv/platform/system/known_folders.hpp"

namespace qv::shell_core {

inline constexpr std::string_view kDesktopEntryName = "quorvel.desktop";

// The entry's text for the program at `program` (quoted as the desktop entry format asks).
std::string desktop_entry_text(const std::filesystem::path& program);
// "$XDG_DATA_HOME/applications", else "$HOME/.local/share/applications"; none without either.
std::optional<std::filesystem::path> desktop_entry_folder(const platform::EnvLookup& env);
// Writes the entry (atomically) when it is missing or differs; true when it was written.
std::expected<bool, std::string> install_desktop_entry(const std::filesystem::path& folder,
                                                       const std::filesystem::path& program);

}  // namespace qv::shell_core
