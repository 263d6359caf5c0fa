#pragma once
// Whether a package download may be written where it goes: a file directly in the downloads folder
// of one of the library's game installs is written only while that folder and the folders above it
// are the user's alone (another user could otherwise swap a folder for a link and decide what the
// program writes, renames and deletes); a saved download lying elsewhere only while its own folder
// and every folder above it are. The download manager asks before a job writes and before a
// cancel deletes a partial file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "qv/core_types/library/library_repo.hpp"

namespace qv::core {

// Why a download can't be written at a path.
struct DownloadPlaceRefusal {
  enum class Why {
    Unsafe,  // the download's folder could be changed by another user (or its path names none)
    Unread,  // the library's game installs could not be read
  };
  Why why = Why::Unsafe;
  std::string message;
};

// The question the download manager asks of a download's file.
using DownloadPlaceCheck = std::function<std::optional<DownloadPlaceRefusal>(const std::filesystem::path& file)>;

// The sentence refusing the install's downloads folder when it or a folder above it, up to the
// game folder's parent, could be changed by another user; none when they pass. Changes nothing.
std::optional<std::string> unsafe_downloads_folder(const core_types::StoredInstall& install);

// Answers from the library's game installs: when `file` is an absolute path without "." or ".."
// parts whose folder is `downloads_dir` of an install, that folder must pass
// unsafe_downloads_folder; any other file must be such a path whose folder, and each folder above
// it up to the root, no other user can change. Changes nothing.
std::optional<DownloadPlaceRefusal> check_download_place(core_types::LibraryRepo& repo,
                                                         const std::filesystem::path& file);

}  // namespace qv::core
