#pragma once
// A creator's source folder: its listing for the studio page, and the check of the mappings that
// put its folders and files onto the game's target roots.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/archive/legacy.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/studio/studio_package_records.hpp"

namespace qv::backend {

using archive::RootMapping;

inline constexpr std::size_t kFolderScanMaxEntries = 20'000;

// Every file and folder below `folder`, at every depth, sorted by path bytes. Links are neither
// listed nor entered; sizes come from the listing (no file is opened). NOT_FOUND "Folder not
// found: {}" when `folder` is not a folder; a folder of the tree that cannot be read fails with
// its I/O error; VALIDATION once the tree holds more than 20,000 entries.
std::expected<std::vector<FolderEntry>, AppError> scan_package_folder(const std::filesystem::path& folder);

// [{"path", "isDir", "size"}, ...] as compact text.
std::string folder_listing_to_json(std::span<const FolderEntry> listing);

// The five roots a mapping may target, in the order the messages list them.
inline constexpr std::array<std::string_view, 5> kStudioTargetRoots{"game", "mods", "scripts", "plugins", "documents"};

// The text without its leading and trailing "/".
std::string_view trim_slashes(std::string_view text);

// An error issue without a code.
PackageIssue package_error(std::string path, std::string message);

// Whether a relative text could leave its folder: a ".." segment (split at "/" and "\"), a ":"
// anywhere, or a leading "\". The empty text does not.
bool path_escapes_root(std::string_view text);

// "<root>:/<rest>" with one of the five target roots (exact case): the root and the rest.
std::optional<std::pair<std::string_view, std::string_view>> split_at_colon(std::string_view to);

// The mapping issues (all errors, no code) against the listing: no mapping, a bad target, a
// mapping leaving its root, a "from" not in the folder, and a folder without any file.
std::vector<PackageIssue> validate_folder_mapping(std::span<const FolderEntry> listing, std::span<const RootMapping> mappings);

}  // namespace qv::backend
