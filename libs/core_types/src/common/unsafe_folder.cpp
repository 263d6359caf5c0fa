#include "qv/core_types/common/unsafe_folder.hpp"

#include <fmt/format.h>

#include "qv/core_types/common/paths.hpp"
#include "qv/platform/system/folder_owners.hpp"

namespace qv::core_types {

std::optional<std::string> unsafe_folder(const std::filesystem::path& folder, const std::filesystem::path& top,
                                         const FolderRole& role) {
  auto checked = platform::check_folder_chain(folder, top);
  if (checked) return std::nullopt;
  const std::string named = path_to_string_lossy(folder);
  const std::string failing = path_to_string_lossy(checked.error().folder);
  switch (checked.error().why) {
    case platform::UnsafeFolder::Why::OtherOwner:
      return fmt::format(
          "{0} {1} can't be used safely: {2} belongs to another user, who could change {3}. Move {4} to a folder of "
          "your own, or make {2} yours (chown).",
          role.name, named, failing, role.uses, role.moved);
    case platform::UnsafeFolder::Why::WritableByOthers: {
      const std::string& through = checked.error().shared_through;
      return fmt::format(
          "{0} {1} can't be used safely: other users can write to {2}{5}, and so change {3}. Move {4} to a folder of "
          "your own, or take their write access to {2} away (chmod go-w).",
          role.name, named, failing, role.uses, role.moved, through.empty() ? std::string() : " (" + through + ")");
    }
    case platform::UnsafeFolder::Why::Unreadable:
      break;
  }
  return fmt::format("{0} {1} can't be used safely: {2} can't be checked ({3}). Move {4}, or fix the owner or mode of {2}.",
                     role.name, named, failing, checked.error().error.message(), role.moved);
}

}  // namespace qv::core_types
