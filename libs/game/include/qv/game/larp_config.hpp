#pragma once
// Loading and saving the VAD-IROR launcher's settings under one process-wide lock, with revisions
// that refuse to overwrite a file changed on disk, and atomic replacement with a one-time backup.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/game/game_error.hpp"
#include "qv/game/larp_files.hpp"
#include "qv/game/larp_layout.hpp"
#include "qv/game/larp_schema.hpp"

namespace qv::game {

// One settings document of the view.
struct LarpConfigDocument {
    LarpConfigFile file = LarpConfigFile::Options;
    std::string path;
    std::string revision;
    bool exists = false;
    std::vector<Field> fields;  // values read from the file, else the defaults
};
// The name the launcher settings commands and the view's JSON form use for the same record.
using LarpDocument = LarpConfigDocument;

struct LarpConfigView {
    std::string root;
    std::optional<std::string> game_directory;
    std::string game_directory_revision;
    std::vector<LarpConfigDocument> documents;
};

struct Change {
    LarpConfigFile file = LarpConfigFile::Options;
    std::string revision;
    LarpValues values;
};

// Runs `body` under the process-wide lock of the launcher's configuration. A body that ended with
// an unexpected failure breaks the lock: every later call fails with "LARP configuration lock failed".
std::expected<void, IoError> larp_config_lock(const std::function<std::expected<void, IoError>()>& body);

// The view of the launcher's settings documents.
std::expected<LarpConfigView, IoError> load_larp_options(const std::filesystem::path& program,
                                                         const std::optional<std::filesystem::path>& local_app_data);
// The same read under the name the VAD-IROR settings commands call it by.
inline std::expected<LarpConfigView, IoError> load_larp_config(const std::filesystem::path& program,
                                                              const std::optional<std::filesystem::path>& local_app_data) {
    return load_larp_options(program, local_app_data);
}
// The view read again after the file was replaced; if that read fails, its error (the file stays
// saved).
std::expected<LarpConfigView, IoError> save_larp_config(const std::filesystem::path& program,
                                                        const std::optional<std::filesystem::path>& local_app_data,
                                                        const Change& change);
std::expected<LarpConfigView, IoError> read_larp_config_view(const LarpRuntimeLayout& layout);

std::string larp_file_revision(const std::filesystem::path& path, const std::optional<std::string>& bytes);
std::expected<void, IoError> replace_larp_file(const std::filesystem::path& base, std::string_view relative,
                                               const std::filesystem::path& target,
                                               const std::optional<std::string>& expected, std::string_view text);

}  // namespace qv::game
