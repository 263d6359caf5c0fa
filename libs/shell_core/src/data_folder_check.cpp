#include "qv/shell_core/data_folder_check.hpp"

#include <fmt/format.h>

#include "qv/platform/system/folder_owners.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::shell_core {

namespace fs = std::filesystem;

std::optional<std::string> unsafe_data_folder(const fs::path& folder, DataFolderUse use) {
  auto checked = platform::check_folder_chain(folder, {});
  if (checked) return std::nullopt;
  const platform::UnsafeFolder& unsafe = checked.error();
  const std::string data = platform::utf8_lossy(folder.native());
  const std::string at = platform::utf8_lossy(unsafe.folder.native());
  std::string cause;
  std::string fix;
  switch (unsafe.why) {
    case platform::UnsafeFolder::Why::OtherOwner:
      cause = fmt::format("{} belongs to another user, who could change what Quorvel reads and writes there", at);
      fix = fmt::format("Make {} yours (chown)", at);
      break;
    case platform::UnsafeFolder::Why::WritableByOthers:
      if (unsafe.acl_entry.empty()) {
        cause = fmt::format("other users can write to {}, and so change what Quorvel reads and writes there", at);
      } else {
        cause = fmt::format("other users can write to {} through its ACL entry {}, and so change what Quorvel reads "
                            "and writes there",
                            at, unsafe.acl_entry);
      }
      // chmod narrows the mask of an ACL as well; only a default ACL needs setfacl.
      fix = unsafe.acl_entry.starts_with("default:") ? fmt::format("Remove the default ACL of {} (setfacl -k)", at)
                                                      : fmt::format("Take their write access to {} away (chmod go-w)", at);
      break;
    case platform::UnsafeFolder::Why::Unreadable:
      cause = fmt::format("{} can't be checked ({})", at, unsafe.error.message());
      fix = fmt::format("Fix the owner or mode of {}", at);
      break;
  }
  if (use == DataFolderUse::move_target) {
    fix.front() = static_cast<char>(fix.front() - 'A' + 'a');  // each begins with a capital letter
    return fmt::format("The data folder {} can't be used safely: {}. Pick a folder of your own, or {}.", data, cause,
                       fix);
  }
  return fmt::format(
      "The data folder {} can't be used safely: {}. Quorvel has read nothing in it. {}, or start Quorvel with "
      "QUORVEL_DATA_DIR set to a folder of your own.",
      data, cause, fix);
}

}  // namespace qv::shell_core
