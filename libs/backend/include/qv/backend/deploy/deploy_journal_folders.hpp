#pragma once
// Which staging folders hold deploy journals, remembered outside library.db so that the vanilla
// game can be restored even when the library cannot be opened.
//
// The file "deploy-journals.json" in the data folder is a JSON array of absolute staging-folder
// paths in the two-space form. It is only a hint: every read checks each entry again, and only
// folders the program itself recorded (the file, the staging-root override and the override's
// immediate subfolders) are ever looked at: journals found anywhere else are never restored.
#include <filesystem>
#include <optional>
#include <vector>

#include "qv/core_types/library/library_records.hpp"

namespace qv::backend {

inline constexpr const char* kDeployJournalsFile = "deploy-journals.json";

// Writes the staging folders of the installs, in list order, through a temporary file
// ("deploy-journals.json.tmp") renamed over the file. No installs: the file stays as it is.
// Failures are logged as the warning "could not remember the deploy journal folders".
void remember_deploy_journal_folders(const std::filesystem::path& data_dir,
                                     const std::vector<core_types::StoredInstall>& installs);

// The recorded folders that are still journal folders, then the override itself and its
// immediate subfolders when they are. Duplicates are dropped (first one kept). Never fails and
// never logs: an unreadable or malformed file counts as empty.
std::vector<std::filesystem::path> load_deploy_journal_folders(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& staging_root_override);

// A folder whose "journal" subfolder holds "deployed.json" or, failing that, "pending.json" as a
// regular file. Each file is looked at without following a link: a folder or a link under that
// name does not count. The way to the file is taken as it is; whether it may be trusted is for the
// deploy engine to judge when it opens the journal.
bool is_deploy_journal_folder(const std::filesystem::path& folder);

// Appends every immediate subfolder of `root` (not a link) that is a journal folder, in listing
// order. A root that cannot be listed appends nothing.
void scan_for_journal_folders(const std::filesystem::path& root, std::vector<std::filesystem::path>& out);

}  // namespace qv::backend
