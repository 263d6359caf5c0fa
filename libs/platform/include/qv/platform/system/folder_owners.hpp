#pragma once
// Whether only this user (and root) can change a folder and the folders above it: the rule by
// which OpenSSH trusts the folders of an authorized_keys file. A folder another user may rename,
// replace or fill decides nothing about where the program writes or deletes.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <system_error>

namespace qv::platform {

struct UnsafeFolder {
  enum class Why {
    OtherOwner,        // owned by neither this user nor root
    WritableByOthers,  // writable by a group with other users in it, or by everyone
    Unreadable,        // can't be looked at (`error` says why)
  };
  std::filesystem::path folder;  // the entry that fails
  Why why = Why::Unreadable;
  uid_t owner = 0;               // OtherOwner
  std::error_code error;         // Unreadable
};

// Checks `path` (from the deepest part of it that exists) and each folder above it, up to and
// including `top` when `path` lies below it, else up to the root of the file system: each entry
// must belong to this user or to root, and no folder may be writable by another user, unless it
// is sticky (like /tmp) and the entry below it belongs to this user or to root (or is one of the
// missing ones, which the program makes). A folder writable
// by its group counts as writable by another user unless the group is this user's own private
// group (the user's primary group, named after the user, with no other member). A link on the way
// is held to the same owners, and the folders it leads to are checked as well. Changes nothing.
std::expected<void, UnsafeFolder> check_folder_chain(const std::filesystem::path& path,
                                                     const std::filesystem::path& top);

}  // namespace qv::platform
