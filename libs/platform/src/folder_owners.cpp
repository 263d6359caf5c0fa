#include "qv/platform/system/folder_owners.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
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

// The primary group of this user when it is named after the user and has no other member: the
// user private group of Debian and its derivatives, under whose umask 002 the user's own folders
// are group-writable without anyone else being able to write them.
bool private_group_of_user(gid_t gid) {
  passwd pw{};
  std::vector<char> pw_buffer;
  if (!look_up(pw, pw_buffer, [](passwd* e, char* b, std::size_t n, passwd** out) {
        return ::getpwuid_r(::geteuid(), e, b, n, out);
      }))
    return false;
  if (pw.pw_gid != gid || pw.pw_name == nullptr) return false;
  const std::string name = pw.pw_name;
  group gr{};
  std::vector<char> gr_buffer;
  if (!look_up(gr, gr_buffer, [gid](group* e, char* b, std::size_t n, group** out) {
        return ::getgrgid_r(gid, e, b, n, out);
      }))
    return false;
  if (gr.gr_name == nullptr || name != gr.gr_name) return false;
  for (char** member = gr.gr_mem; member != nullptr && *member != nullptr; ++member)
    if (name != *member) return false;
  return true;
}

bool writable_by_others(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && !private_group_of_user(st.st_gid);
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
                                      std::error_code error = {}) {
  return std::unexpected(UnsafeFolder{std::move(folder), why, owner, error});
}

// The walk from `start` upwards: to `top` when `start` lies below it, else to the root. `follow`:
// the path has no links left in it, so each entry is looked at through stat. `made_below`: the
// program makes the missing folder below `start`, which is then its user's.
std::expected<void, UnsafeFolder> walk_up(const fs::path& start, const fs::path& top, bool follow, bool made_below) {
  const bool bounded = !top.empty() && below_or_same(start, top);
  bool below = made_below;  // the entry below this one is this user's or root's
  for (fs::path at = start;;) {
    struct stat st {};
    if ((follow ? ::stat(at.c_str(), &st) : ::lstat(at.c_str(), &st)) != 0)
      return refusal(at, UnsafeFolder::Why::Unreadable, 0, std::error_code(errno, std::generic_category()));
    if (!kept_by_user_or_root(st.st_uid)) return refusal(at, UnsafeFolder::Why::OtherOwner, st.st_uid);
    // In a sticky folder only an entry's owner (or the folder's, or root) may rename or remove it.
    if (S_ISDIR(st.st_mode) && writable_by_others(st) && !((st.st_mode & S_ISVTX) != 0 && below))
      return refusal(at, UnsafeFolder::Why::WritableByOthers);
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
      return refusal(start, UnsafeFolder::Why::Unreadable, 0, std::error_code(errno, std::generic_category()));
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

}  // namespace qv::platform
