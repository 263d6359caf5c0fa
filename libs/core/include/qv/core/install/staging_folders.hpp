#pragma once
// Staging folders of removed versions: deleted after the commit, and only when they lie inside
// the install's staging root.

#include <filesystem>
#include <string_view>
#include <vector>

#include "qv/core_types/library/archive_port.hpp"

namespace qv::core {

// The log target of the library operations (uninstalling, changing the kept count).
inline constexpr std::string_view kLibraryLogTarget = "qv_core::app::library";

// True when `path` lies strictly inside `root`, compared by whole components after resolving "."
// and ".." and the symbolic links of the parts that exist. The root itself is not inside.
bool is_inside_root(const std::filesystem::path& path, const std::filesystem::path& root);
// The same by the path as written: "." and ".." resolved, links left alone.
bool is_inside_root_as_written(const std::filesystem::path& path, const std::filesystem::path& root);

// True when `folder` is a version's staging folder below `staging_root` as staging_dir makes them
// (staging root / "staging" / owner / slug / version): exactly three parts below "staging",
// compared by whole components after resolving "." and ".." and the links of the parts that exist.
bool is_version_staging_folder(const std::filesystem::path& folder, const std::filesystem::path& staging_root);

// Deletes each folder with `ArchivePort::remove_tree`; the mod's and owner's folders above it stay.
// A folder that is no version's staging folder in `staging_root` (is_version_staging_folder: a
// library row naming the journal, the backups or a place outside) is refused, as a row of the
// library is input: deleting where it points could take any folder of the user's. A refusal and a
// failed deletion are logged as the warning `warning` in `log_target` (fields `path` and `error`);
// neither fails the caller.
// Returns the folders actually deleted (or already gone).
std::vector<std::filesystem::path> delete_staging_folders(const core_types::ArchivePort& archive,
                                                          const std::vector<std::filesystem::path>& folders,
                                                          const std::filesystem::path& staging_root,
                                                          std::string_view log_target, std::string_view warning);

}  // namespace qv::core
