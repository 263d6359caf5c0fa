#include "qv/core/install/download_places.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/core/library/library_service.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/common/unsafe_folder.hpp"
#include "qv/core_types/deploy/staging_root_check.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

// The folder as the program names it, without a trailing separator.
fs::path folder_form(const fs::path& folder) {
  fs::path out = folder.lexically_normal();
  if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

// An absolute path whose every part names an entry: nothing in it climbs or stays in place.
bool plain_absolute(const fs::path& file) {
  if (!file.is_absolute() || !file.has_filename()) return false;
  return std::none_of(file.begin(), file.end(), [](const fs::path& part) { return part == "." || part == ".."; });
}

constexpr core_types::FolderRole kDownloads{"The downloads folder", "what the app writes and deletes there",
                                           "the library folder"};

}  // namespace

std::optional<std::string> unsafe_downloads_folder(const core_types::StoredInstall& install) {
  return core_types::unsafe_folder(downloads_dir(install), core_types::game_folder_parent(install.root), kDownloads);
}

std::optional<DownloadPlaceRefusal> check_download_place(core_types::LibraryRepo& repo, const fs::path& file) {
  using Why = DownloadPlaceRefusal::Why;
  auto installs = repo.list_installs();
  if (!installs) {
    return DownloadPlaceRefusal{
        Why::Unread, fmt::format("the library's game installs can't be read: {}", installs.error().message())};
  }
  const fs::path folder = file.parent_path();
  const auto install = plain_absolute(file) ? std::find_if(installs->begin(), installs->end(),
                                                           [&](const core_types::StoredInstall& i) {
                                                             return folder_form(downloads_dir(i)) == folder;
                                                           })
                                            : installs->end();
  if (install == installs->end()) {
    // A saved download outside today's downloads folders (one saved before the library folder
    // moved) is still written, renamed and, when cancelled, deleted in the folder its row names:
    // that folder is held to the same rule, checked up to the root, or whoever could change it (or
    // swap it for a link) would decide where the package lands and which file goes. Only a full
    // path with no "." or ".." in it names that folder as the system reaches it.
    if (!plain_absolute(file)) {
      return DownloadPlaceRefusal{
          Why::Unsafe, fmt::format("{} can't be used safely: it is not a full path of a file; download the mod again.",
                                   core_types::path_to_string_lossy(file))};
    }
    if (auto unsafe = core_types::unsafe_folder(folder, {}, kDownloads)) {
      return DownloadPlaceRefusal{Why::Unsafe, std::move(*unsafe)};
    }
    return std::nullopt;
  }
  if (auto unsafe = unsafe_downloads_folder(*install)) {
    return DownloadPlaceRefusal{Why::Unsafe, std::move(*unsafe)};
  }
  return std::nullopt;
}

}  // namespace qv::core
