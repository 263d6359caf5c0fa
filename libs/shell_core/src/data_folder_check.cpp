#include "qv/shell_core/data_folder_check.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "qv/platform/system/folder_owners.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::shell_core {

namespace fs = std::filesystem;

namespace {

// The refusal of the data folder `data` for `cause`, with what the user can do: `fix`, begun with
// a capital letter, or another folder.
std::string refusal_text(const std::string& data, const std::string& cause, std::string fix, DataFolderUse use) {
  if (use == DataFolderUse::move_target) {
    fix.front() = static_cast<char>(fix.front() - 'A' + 'a');
    return fmt::format("The data folder {} can't be used safely: {}. Pick a folder of your own, or {}.", data, cause,
                       fix);
  }
  return fmt::format(
      "The data folder {} can't be used safely: {}. Quorvel has read nothing in it. {}, or start Quorvel with "
      "QUORVEL_DATA_DIR set to a folder of your own.",
      data, cause, fix);
}

}  // namespace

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
      cause = fmt::format("other users can write to {}", at);
      if (!unsafe.acl_entry.empty()) cause += fmt::format(" through its ACL entry {}", unsafe.acl_entry);
      if (!unsafe.shared_through.empty()) cause += fmt::format(" ({})", unsafe.shared_through);
      cause += ", and so change what Quorvel reads and writes there";
      // chmod narrows the mask of an ACL as well; only a default ACL needs setfacl.
      fix = unsafe.acl_entry.starts_with("default:") ? fmt::format("Remove the default ACL of {} (setfacl -k)", at)
                                                      : fmt::format("Take their write access to {} away (chmod go-w)", at);
      break;
    case platform::UnsafeFolder::Why::Unreadable:
      cause = fmt::format("{} can't be checked ({})", at, unsafe.error.message());
      fix = fmt::format("Fix the owner or mode of {}", at);
      break;
  }
  return refusal_text(data, cause, std::move(fix), use);
}

std::string data_folder_kept_open(const fs::path& folder, DataFolderUse use) {
  const std::string data = platform::utf8_lossy(folder.native());
  struct stat st {};
  const std::string mode = ::stat(folder.c_str(), &st) == 0
                               ? fmt::format(": its mode stays {:04o} after a chmod to 0700", st.st_mode & 07777)
                               : std::string();
  return refusal_text(data, fmt::format("other users can read {}, and its file system keeps it so{}", data, mode),
                      "Mount that file system with modes that keep other users out (umask=077 for ntfs-3g or vfat)",
                      use);
}

}  // namespace qv::shell_core
