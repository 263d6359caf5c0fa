#pragma once
// The check of an install's staging root before the program reads its journals back or writes
// into it: the staging root and each folder above it, up to the game folder's parent, may be
// changed by this user (and root) alone. Otherwise another user could put a staging root of their
// own in its place and so decide where a deploy, a recovery or Restore vanilla writes and deletes.
#include <filesystem>
#include <optional>
#include <string>

namespace qv::core_types {

// The sentence that refuses the staging root, naming the folder that fails and what to do; none
// when the folders pass (folder_owners.hpp has the rule). Missing folders pass: the program makes
// them. A staging root outside the game folder's parent is checked up to the root of the file
// system. Changes nothing.
std::optional<std::string> unsafe_staging_root(const std::filesystem::path& staging_root,
                                               const std::filesystem::path& game_root);

// The folder up to which the folders of an install's library are checked: the game folder's
// parent (none for a game folder at the root of the file system).
std::filesystem::path game_folder_parent(const std::filesystem::path& game_root);

}  // namespace qv::core_types
