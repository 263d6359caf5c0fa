#pragma once
// Where a VAD-IROR distribution lies, found from the program the user picked, and which data and
// cache folders its launcher uses.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "qv/game/game_error.hpp"

namespace qv::game {

struct LarpRuntimeLayout {
    std::filesystem::path root;  // canonical
    std::filesystem::path data_dir;
    std::filesystem::path cache_dir;
    bool larp_nerr = false;
};

std::expected<std::filesystem::path, IoError> locate_larp_runtime(const std::filesystem::path& program);
// `local_app_data` is the local application data folder of the game's user (of its Wine prefix).
std::expected<LarpRuntimeLayout, IoError> larp_runtime_layout(const std::filesystem::path& program,
                                                              const std::optional<std::filesystem::path>& local_app_data);
std::expected<LarpRuntimeLayout, IoError> larp_layout_from_root(const std::filesystem::path& root,
                                                               const std::optional<std::filesystem::path>& local_app_data);
// A folder named in "larp-nerr/launcher.ini" under `key`, else the root's `default_name`. A named
// folder is used as written when it is an absolute path of an existing folder.
std::expected<std::filesystem::path, IoError> resolve_nerr_folder(const std::filesystem::path& root,
                                                                 const std::optional<std::filesystem::path>& local_app_data,
                                                                 std::string_view key, std::string_view default_name);

}  // namespace qv::game
