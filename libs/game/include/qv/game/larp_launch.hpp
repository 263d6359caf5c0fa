#pragma once
// Launches through the VAD-IROR launcher: the preparation of a run from the launcher's saved
// options, its log files, pointing the launcher at the game folder, and the folders the user opens.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/game/game_error.hpp"
#include "qv/game/larp_config.hpp"
#include "qv/game/process_launcher.hpp"
#include "qv/game/unique_fd.hpp"

namespace qv::game {

// "root", "data", "cache" or "logs" of the distribution; the last three are created when missing.
std::expected<std::filesystem::path, IoError> resolve_larp_folder(const std::filesystem::path& program,
                                                                  std::string_view folder,
                                                                  const std::optional<std::filesystem::path>& local_app_data);

// The game's program that the launcher starts from the folder in "game-dir.txt".
inline constexpr std::string_view kLarpGameProgram = "game_scarlett_master.exe";

// Writes the game folder into "game-dir.txt" when it still has the expected revision, and a line
// feed: as a launcher under Wine names it (wine_folder_text from the distribution's root), or as
// its path for a launcher that is no Windows program.
// The folder must hold the launcher's game program (kLarpGameProgram) as a regular file.
std::expected<LarpConfigView, IoError> sync_larp_game_directory(const std::filesystem::path& program,
                                                               const std::filesystem::path& game_folder,
                                                               std::string_view expected_revision,
                                                               const std::optional<std::filesystem::path>& local_app_data);

// Refuses a launch command marked as a VAD-IROR run whose distribution root is not the one of
// `chosen`, the launcher program the user picked for the launch method (which a modded start may
// leave to a launch bootstrap). Nothing to refuse when the command is no such run, or names no
// root that resolves (the preparation below refuses those).
std::expected<void, IoError> check_larp_run_root(const std::filesystem::path& chosen, const Environment& env);

// Completes a launch command marked as a VAD-IROR run ("QUORVEL_LARP_PROFILE" = "1") from the
// launcher's saved options. None when the command is no such run; else the canonical distribution
// root. `program` is the started program; the launch plan has checked the root against the
// launcher the user chose (check_larp_run_root).
std::expected<std::optional<std::filesystem::path>, IoError> prepare_larp_run(
    const std::filesystem::path& program, std::vector<std::string>& args, Environment& env,
    const std::optional<std::filesystem::path>& local_app_data);

// A new, empty "logs/<name>" in the distribution, replacing an older file of that name.
std::expected<UniqueFd, IoError> create_larp_log_file(const std::filesystem::path& root, std::string_view name);

}  // namespace qv::game
