#pragma once
// The refusal of a folder whose contents decide where the program writes, deletes or connects,
// when the folder or one above it could be changed by another user (folder_owners.hpp has the
// rule): one sentence that names the folder, the entry that fails and what the user can do.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::core_types {

// How the sentence speaks of the folder.
struct FolderRole {
  std::string_view name;   // "The downloads folder"
  std::string_view uses;   // what another user could change: "what the app writes and deletes through it"
  std::string_view moved;  // the folder the user can move instead: "the library folder"
};

// The sentence refusing `folder` for `role`, or none when it and each folder above it (up to and
// including `top` when `folder` lies below it, else up to the root of the file system) pass.
// Missing folders pass: the program makes them. Changes nothing.
std::optional<std::string> unsafe_folder(const std::filesystem::path& folder, const std::filesystem::path& top,
                                         const FolderRole& role);

}  // namespace qv::core_types
