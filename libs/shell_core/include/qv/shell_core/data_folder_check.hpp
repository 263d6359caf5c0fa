#pragma once
// The data folder decides where the program writes, what it deletes and which web service it
// calls (its library.db, its config.json): it is used only when it and every folder above it are
// the user's or root's and no other user can write them (check_folder_chain).
#include <filesystem>
#include <optional>
#include <string>

namespace qv::shell_core {

// What the data folder is checked for: the one found at start, or the target of a move.
enum class DataFolderUse { start, move_target };

// Nothing when `folder` passes the rule (from the deepest part of it that exists: the program
// makes the rest); else the text that says which folder fails, why, and what to do about it.
std::optional<std::string> unsafe_data_folder(const std::filesystem::path& folder, DataFolderUse use);

// The text refusing the data folder `folder` that is still open to other users after it was made
// private: its file system keeps the modes it was mounted with (ntfs-3g, vfat), so nothing in it
// can be kept from them.
std::string data_folder_kept_open(const std::filesystem::path& folder, DataFolderUse use);

}  // namespace qv::shell_core
