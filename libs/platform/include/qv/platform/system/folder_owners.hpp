#pragma once
// Whether only this user (and root) can change a folder and the folders above it: the rule by
// which OpenSSH trusts the folders of an authorized_keys file. A folder another user may rename,
// replace or fill decides nothing about where the program writes or deletes.
#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace qv::platform {

struct UnsafeFolder {
  enum class Why {
    OtherOwner,        // owned by neither this user nor root
    WritableByOthers,  // writable by another user, a group with other users in it or everyone
    Unreadable,        // can't be looked at (`error` says why)
  };
  std::filesystem::path folder;  // the entry that fails
  Why why = Why::Unreadable;
  uid_t owner = 0;               // OtherOwner
  std::error_code error;         // Unreadable
  // WritableByOthers through an ACL: the entry that grants it, as getfacl writes it
  // ("user:nobody:rwx", "default:group:games:rwx"); empty when the mode bits do.
  std::string acl_entry;
  // WritableByOthers through the user's own group that other users share (group_writers): the
  // entry that lets them in ("bob is in the group alice-share (gid 1000)"); empty otherwise.
  std::string shared_through;
};

// Checks `path` (from the deepest part of it that exists) and each folder above it, up to and
// including `top` when `path` lies below it, else up to the root of the file system: each entry
// must belong to this user or to root, and no folder may be writable by another user, unless it
// is sticky (like /tmp) and the entry below it belongs to this user or to root (or is one of the
// missing ones, which the program makes). Write counts through the mode bits and through the
// entries of a POSIX ACL: a named user other than this one or root, a named group or the owning
// group (with the rights the mask leaves them), or the others. A group counts as other users
// unless it is this user's own private group, judged by its number across every entry of the
// group and user databases (group_writers). The deepest folder that exists,
// where the program makes its entries, must also have no default ACL that would let others write
// them. A link on the way is held to the same owners, and the folders it leads to are checked as
// well. Changes nothing.
std::expected<void, UnsafeFolder> check_folder_chain(const std::filesystem::path& path,
                                                     const std::filesystem::path& top);

// Whether no user but this one or root may write the entry at `path` itself (a last link not
// followed), judged as check_folder_chain judges a folder: its mode bits, the owning group when
// other users are in it, and the entries of its ACL. Unreadable when it can't be looked at.
std::expected<void, UnsafeFolder> check_entry_writers(const std::filesystem::path& path);

// Where the program's own temporary files go: the system's temporary folder ($TMPDIR) when it
// passes the folder rule above, else /tmp. In a temporary folder another user can write without
// the sticky bit they could put a file or folder of their own in place of ours before it is read.
std::filesystem::path usable_temp_folder();

// Whether `st`, of a file in a folder other users may write, is a plain file of this user's (or
// root's): a file another user made there is not.
bool is_own_plain_file(const struct stat& st);

}  // namespace qv::platform
