#pragma once
// The game's folder under the user's Documents, the default mod data folder of an install, and the
// newest part of a log file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qv/game/system_env.hpp"
#include "qv/gsd/document.hpp"
#include "qv/game/unique_fd.hpp"

namespace qv::game {

inline constexpr std::uint64_t kLogTailLimit = 512 * 1024;     // a diagnostics log's part of a run
inline constexpr std::uint64_t kOutputTailLimit = 64 * 1024;   // a captured output stream

// The folder the definition's root "documents" ("{documents}/...") names below the Documents
// folder, when it exists as a real folder (not a link). Nothing is created.
std::optional<std::filesystem::path> resolve_documents_dir(const SystemEnv& env, const gsd::doc::RootDefs& roots);

// "QuorvelData" next to the install folder (in its parent; the folder itself when it has none): a
// Linux path has no drive or share whose root would hold it, and "/" is no folder a user may write.
std::filesystem::path default_mod_data_dir(const std::filesystem::path& install_folder);

// The text from max(size − limit, min(from, size)) to the end of the file, invalid UTF-8 replaced;
// none when nothing was read or the file could not be read. The handle is closed.
std::optional<std::string> read_log_tail(UniqueFd file, std::uint64_t from, std::uint64_t limit);

}  // namespace qv::game
