#pragma once
// The start of a game session: what play knows just before it starts the game (the loader and its
// version, the loader runtime's build, the game build, the mode, the deployed mods, the folders and
// the crash-report consent), gathered into the context the exit hook later turns into a report.
// Nothing here fails: what cannot be learnt is left empty and the start goes on.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "qv/backend/games/game_session_end.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/core_types/library/library_repo.hpp"

namespace qv::backend {

// The launch's session context keeps the first 128 deployed mods by id; the game crash report,
// which would list every deployed mod, is filled from this context, so it gets those 128 too.
inline constexpr std::size_t kSessionModsLimit = 128;
inline constexpr std::size_t kRuntimeBuildReadLimit = 512;

// The folder of the launcher program, or its parent when that folder is named "bin" in any letter
// case; none for a program without a parent folder.
std::optional<std::filesystem::path> session_runtime_folder(const std::filesystem::path& program);

// The first three lines of "BUILD.txt" in the runtime folder, each trimmed, joined by single
// spaces and cleaned; at most 512 bytes are read. None when the file is missing, not a regular
// file, reached through a link that leaves the folder, unreadable, or empty.
std::optional<std::string> read_runtime_build(const std::filesystem::path& runtime_folder);

// The install's build as "1.0.2"; none without one or with fewer than 2 or more than 6 numbers.
std::optional<std::string> session_game_build(const core_types::StoredInstall& install);

// The context of one start, built by play just before it starts the game, which hands it to the
// launch as the exit hook's context. The mods are listed by id, at most 128; `library` is asked
// about each listed one for its deployed version and then the mod's name, which the library keeps
// on the mod rather than on the version (a clean start asks nothing). Play's own account of its
// steps calls this step `build_game_session_record` and the launch `launch_with_session`.
GameLaunchContext build_game_session(const RealBackendHandle& backend, const core_types::StoredInstall& install, bool clean,
                                     core_types::LibraryRepo& library, const core_types::DeployedState& deployment);

}  // namespace qv::backend
