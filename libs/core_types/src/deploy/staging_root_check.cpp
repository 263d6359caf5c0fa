#include "qv/core_types/deploy/staging_root_check.hpp"

#include <fmt/format.h>

#include "qv/core_types/common/paths.hpp"
#include "qv/platform/system/folder_owners.hpp"

namespace qv::core_types {

namespace fs = std::filesystem;

std::optional<std::string> unsafe_staging_root(const fs::path& staging_root, const fs::path& game_root) {
  fs::path game = game_root;
  if (game.has_relative_path() && game.filename().empty()) game = game.parent_path();  // a trailing "/"
  const fs::path top = game.has_relative_path() ? game.parent_path() : fs::path();
  auto checked = platform::check_folder_chain(staging_root, top);
  if (checked) return std::nullopt;
  const std::string library = path_to_string_lossy(staging_root);
  const std::string folder = path_to_string_lossy(checked.error().folder);
  switch (checked.error().why) {
    case platform::UnsafeFolder::Why::OtherOwner:
      return fmt::format(
          "The library folder {0} can't be used safely: {1} belongs to another user, who could change what the app "
          "writes and deletes through it. Move the library folder to a folder of your own, or make {1} yours (chown).",
          library, folder);
    case platform::UnsafeFolder::Why::WritableByOthers:
      return fmt::format(
          "The library folder {0} can't be used safely: other users can write to {1}, and so change what the app "
          "writes and deletes through it. Move the library folder to a folder of your own, or take their write "
          "access to {1} away (chmod go-w).",
          library, folder);
    case platform::UnsafeFolder::Why::Unreadable:
      break;
  }
  return fmt::format(
      "The library folder {0} can't be used safely: {1} can't be checked ({2}). Move the library folder, or fix the "
      "owner or mode of {1}.",
      library, folder, checked.error().error.message());
}

}  // namespace qv::core_types
