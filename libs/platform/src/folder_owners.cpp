#include "qv/platform/system/folder_owners.hpp"

#include "qv/platform/system/group_sharing.hpp"

#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

bool kept_by_user_or_root(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// Runs a reentrant user-database look-up with a buffer that grows while the entry does not fit.
template <class Entry, class Lookup>
bool look_up(Entry& entry, std::vector<char>& buffer, Lookup lookup) {
  buffer.resize(4096);
  for (;;) {
    Entry* found = nullptr;
    const int r = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (r == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return r == 0 && found != nullptr;
  }
}

// Who besides this user may write what the group `gid` may write (group_writers), judged by the
// group's number across every entry of the group and user databases.
GroupWriters writers_of_group(gid_t gid) { return group_writers(gid, this_user(), read_user_database(gid)); }

// One entry of a POSIX ACL as the kernel keeps it in the extended attribute: tag, rights, id.
struct AclEntry {
  std::uint16_t tag = 0;
  std::uint16_t perm = 0;
  std::uint32_t id = 0;
};

std::uint32_t little_endian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The entries of the ACL `attribute` ("system.posix_acl_access" or "system.posix_acl_default") of
// `path`, not following a last link. Nothing when the entry has none (its mode bits say it all) or
// its file system keeps none.
std::expected<std::vector<AclEntry>, std::error_code> read_acl(const fs::path& path, const char* attribute) {
  std::vector<unsigned char> bytes(256);
  for (;;) {
    const ssize_t n = ::lgetxattr(path.c_str(), attribute, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno == ENODATA || errno == ENOTSUP) return std::vector<AclEntry>{};
    if (errno != ERANGE || bytes.size() >= (1u << 20)) return std::unexpected(std::error_code(errno, std::generic_category()));
    bytes.resize(bytes.size() * 4);
  }
  const std::size_t header = sizeof(posix_acl_xattr_header);
  const std::size_t size = sizeof(posix_acl_xattr_entry);
  if (bytes.empty()) return std::vector<AclEntry>{};
  if (bytes.size() < header || (bytes.size() - header) % size != 0 ||
      little_endian(bytes.data(), 4) != POSIX_ACL_XATTR_VERSION) {
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  std::vector<AclEntry> entries;
  for (std::size_t at = header; at < bytes.size(); at += size) {
    entries.push_back({static_cast<std::uint16_t>(little_endian(bytes.data() + at, 2)),
                       static_cast<std::uint16_t>(little_endian(bytes.data() + at + 2, 2)),
                       little_endian(bytes.data() + at + 4, 4)});
  }
  return entries;
}

std::string rights_text(std::uint16_t perm) {
  std::string out = "---";
  if ((perm & ACL_READ) != 0) out[0] = 'r';
  if ((perm & ACL_WRITE) != 0) out[1] = 'w';
  if ((perm & ACL_EXECUTE) != 0) out[2] = 'x';
  return out;
}

std::string user_text(uid_t uid) {
  passwd pw{};
  std::vector<char> buffer;
  if (look_up(pw, buffer, [uid](passwd* e, char* b, std::size_t n, passwd** out) { return ::getpwuid_r(uid, e, b, n, out); }) &&
      pw.pw_name != nullptr)
    return pw.pw_name;
  return std::to_string(uid);
}

std::string group_text(gid_t gid) {
  group gr{};
  std::vector<char> buffer;
  if (look_up(gr, buffer, [gid](group* e, char* b, std::size_t n, group** out) { return ::getgrgid_r(gid, e, b, n, out); }) &&
      gr.gr_name != nullptr)
    return gr.gr_name;
  return std::to_string(gid);
}

// The first entry of `acl` that lets a user other than this one or root write, as getfacl writes
// it ("user:nobody:rwx", "default:group:games:rwx"); nothing when none does. The rights of the
// named entries and of the owning group are those the mask leaves. `group_owner`: the group the
// owning-group entry stands for.
// `shared_through`: set when the entry is one of the user's own group that others share.
std::optional<std::string> acl_entry_open_to_others(const std::vector<AclEntry>& acl, gid_t group_owner,
                                                    std::string_view prefix, std::string& shared_through) {
  std::uint16_t mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
  for (const auto& entry : acl)
    if (entry.tag == ACL_MASK) mask = entry.perm;
  const uid_t self = ::geteuid();
  for (const auto& entry : acl) {
    const bool writes = (entry.perm & ACL_WRITE) != 0;
    const bool masked_writes = writes && (mask & ACL_WRITE) != 0;
    std::optional<std::string> named;
    switch (entry.tag) {
      case ACL_USER:
        if (masked_writes && entry.id != self && entry.id != 0) named = "user:" + user_text(entry.id);
        break;
      case ACL_GROUP_OBJ:
        if (masked_writes) {
          auto writers = writers_of_group(group_owner);
          if (writers.others) {
            named = std::string("group:");
            shared_through = std::move(writers.shared_through);
          }
        }
        break;
      case ACL_GROUP:
        if (masked_writes) {
          auto writers = writers_of_group(entry.id);
          if (writers.others) {
            named = "group:" + group_text(entry.id);
            shared_through = std::move(writers.shared_through);
          }
        }
        break;
      case ACL_OTHER:
        if (writes) named = std::string("other:");
        break;
      default: break;
    }
    if (named) return std::string(prefix) + *named + ":" + rights_text(entry.perm);
  }
  return std::nullopt;
}

// Whether a user other than this one or root may write the folder `at`: through its mode bits,
// or, when it has an ACL, through an entry of it (the group bits of the mode are then the mask).
// `acl_entry` names the entry that does; `shared_through` what lets others into the user's own group.
std::expected<bool, std::error_code> writable_by_others(const fs::path& at, const struct stat& st, std::string& acl_entry,
                                                        std::string& shared_through) {
  auto acl = read_acl(at, "system.posix_acl_access");
  if (!acl) return std::unexpected(acl.error());
  if (acl->empty()) {
    if ((st.st_mode & S_IWOTH) != 0) return true;
    if ((st.st_mode & S_IWGRP) == 0) return false;
    auto writers = writers_of_group(st.st_gid);
    shared_through = std::move(writers.shared_through);
    return writers.others;
  }
  if (auto entry = acl_entry_open_to_others(*acl, st.st_gid, "", shared_through)) {
    acl_entry = std::move(*entry);
    return true;
  }
  return false;
}

// Whether what the program makes in the folder `at` would be writable by others: its default ACL
// becomes the ACL of every entry made in it, and the mode an entry is made with then only narrows
// the mask, which a library's own 0666 or 0777 leaves open.
std::expected<std::optional<std::string>, std::error_code> default_acl_open_to_others(const fs::path& at,
                                                                                      const struct stat& st,
                                                                                      std::string& shared_through) {
  auto acl = read_acl(at, "system.posix_acl_default");
  if (!acl) return std::unexpected(acl.error());
  // An entry made here gets the folder's group when the folder is set-group-ID, else this process's.
  const gid_t made_group = (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
  return acl_entry_open_to_others(*acl, made_group, "default:", shared_through);
}

fs::path absolute_normal(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::absolute(p, ec);
  if (ec) out = p;
  out = out.lexically_normal();
  // "/a/b/" normalises to "/a/b/": the folder is "/a/b".
  if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

bool below_or_same(const fs::path& p, const fs::path& top) {
  auto pi = p.begin();
  for (auto ti = top.begin(); ti != top.end(); ++ti, ++pi) {
    if (pi == p.end() || *pi != *ti) return false;
  }
  return true;
}

std::unexpected<UnsafeFolder> refusal(fs::path folder, UnsafeFolder::Why why, uid_t owner = 0,
                                      std::error_code error = {}, std::string acl_entry = {},
                                      std::string shared_through = {}) {
  return std::unexpected(UnsafeFolder{std::move(folder), why, owner, error, std::move(acl_entry), std::move(shared_through)});
}

std::unexpected<UnsafeFolder> unreadable(fs::path folder, std::error_code error) {
  return refusal(std::move(folder), UnsafeFolder::Why::Unreadable, 0, error);
}

// The walk from `start` upwards: to `top` when `start` lies below it, else to the root. `follow`:
// the path has no links left in it, so each entry is looked at through stat. `made_below`: the
// program makes the missing folder below `start`, which is then its user's. The default ACL of
// `start`, where the program makes its entries, counts as well.
std::expected<void, UnsafeFolder> walk_up(const fs::path& start, const fs::path& top, bool follow, bool made_below) {
  const bool bounded = !top.empty() && below_or_same(start, top);
  bool below = made_below;  // the entry below this one is this user's or root's
  for (fs::path at = start;;) {
    struct stat st {};
    if ((follow ? ::stat(at.c_str(), &st) : ::lstat(at.c_str(), &st)) != 0)
      return unreadable(at, std::error_code(errno, std::generic_category()));
    if (!kept_by_user_or_root(st.st_uid)) return refusal(at, UnsafeFolder::Why::OtherOwner, st.st_uid);
    if (S_ISDIR(st.st_mode)) {
      std::string acl_entry;
      std::string shared_through;
      auto writable = writable_by_others(at, st, acl_entry, shared_through);
      if (!writable) return unreadable(at, writable.error());
      // In a sticky folder only an entry's owner (or the folder's, or root) may rename or remove it.
      if (*writable && !((st.st_mode & S_ISVTX) != 0 && below))
        return refusal(at, UnsafeFolder::Why::WritableByOthers, 0, {}, std::move(acl_entry), std::move(shared_through));
      if (at == start) {
        std::string inherited_through;
        auto inherited = default_acl_open_to_others(at, st, inherited_through);
        if (!inherited) return unreadable(at, inherited.error());
        if (*inherited)
          return refusal(at, UnsafeFolder::Why::WritableByOthers, 0, {}, std::move(**inherited), std::move(inherited_through));
      }
    }
    below = true;
    if (bounded && at == top) return {};
    fs::path parent = at.parent_path();
    if (parent.empty() || parent == at) return {};
    at = std::move(parent);
  }
}

}  // namespace

std::expected<void, UnsafeFolder> check_folder_chain(const fs::path& path, const fs::path& top) {
  const fs::path full = absolute_normal(path);
  fs::path start = full;
  const fs::path limit = top.empty() ? fs::path() : absolute_normal(top);
  // The parts that are not there yet are made by the program itself.
  for (;;) {
    struct stat st {};
    if (::lstat(start.c_str(), &st) == 0) break;
    if (errno != ENOENT)
      return unreadable(start, std::error_code(errno, std::generic_category()));
    fs::path parent = start.parent_path();
    if (parent.empty() || parent == start) return {};
    start = std::move(parent);
  }
  const bool made_below = start != full;
  if (auto named = walk_up(start, limit, false, made_below); !named) return named;
  // Through a link, the folders it leads to decide as well. A link that leads nowhere (dangling, or
  // a loop) can't be used as a folder: whatever the program does there fails on its own, and a
  // folder made through it later is looked at when it is there.
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(start, ec);
  if (ec || real == start) return {};
  fs::path real_limit;
  if (!limit.empty()) {
    real_limit = fs::canonical(limit, ec);
    if (ec) real_limit.clear();
  }
  return walk_up(real, real_limit, true, made_below);
}

std::expected<void, UnsafeFolder> check_entry_writers(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return unreadable(path, std::error_code(errno, std::generic_category()));
  std::string acl_entry;
  std::string shared_through;
  auto writable = writable_by_others(path, st, acl_entry, shared_through);
  if (!writable) return unreadable(path, writable.error());
  if (*writable)
    return refusal(path, UnsafeFolder::Why::WritableByOthers, 0, {}, std::move(acl_entry), std::move(shared_through));
  return {};
}

bool is_own_plain_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && kept_by_user_or_root(st.st_uid);
}

std::filesystem::path usable_temp_folder() {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  if (ec || !check_folder_chain(folder, {})) return std::filesystem::path("/tmp");
  return folder;
}

}  // namespace qv::platform
