#include "qv/platform/system/group_sharing.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace qv::platform {

namespace {

// The walks of the group and user databases have one position each for the whole process, so
// walks take turns.
std::mutex& walk_turns() {
  static std::mutex walk;
  return walk;
}

// Calls `next(buffer, size)` until it gives no entry; an entry too long for the buffer is read
// again with a larger one. `next` returns the look-up's result and sets whether an entry came.
// False when it stopped on an error rather than at the end (ENOENT, or no entry with no error).
template <class Next>
bool each_entry(Next next) {
  std::vector<char> buffer(4096);
  for (;;) {
    bool got = false;
    const int r = next(buffer.data(), buffer.size(), got);
    if (r == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (r == 0 && got) continue;
    return r == 0 || r == ENOENT;
  }
}

GroupEntry entry_of(const group& gr) {
  GroupEntry out;
  out.name = gr.gr_name != nullptr ? gr.gr_name : "";
  out.gid = gr.gr_gid;
  for (char** member = gr.gr_mem; member != nullptr && *member != nullptr; ++member) out.members.emplace_back(*member);
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

GroupWriters group_writers(gid_t gid, const AccountEntry& user, const UserDatabase& database) {
  GroupWriters out;
  if (user.name.empty() || user.gid != gid) return out;
  const bool named_after_user = std::ranges::any_of(
      database.groups, [&](const GroupEntry& g) { return g.gid == gid && g.name == user.name; });
  if (!named_after_user || !database.complete) return out;
  for (const auto& entry : database.groups) {
    if (entry.gid != gid) continue;
    std::vector<std::string> others;
    for (const auto& member : entry.members) {
      if (member != user.name && std::ranges::find(others, member) == others.end()) others.push_back(member);
    }
    if (others.empty()) continue;
    out.shared_through = joined(others) + (others.size() == 1 ? " is" : " are") + " in the group " + entry.name +
                         " (gid " + std::to_string(gid) + ")";
    return out;
  }
  for (const auto& account : database.accounts) {
    if (account.gid == gid && account.uid != user.uid) {
      out.shared_through = "gid " + std::to_string(gid) + " is the primary group of " + account.name;
      return out;
    }
  }
  out.others = false;
  return out;
}

UserDatabase read_user_database(gid_t gid) {
  UserDatabase out;
  {
    std::lock_guard lock(walk_turns());
    ::setgrent();
    const bool groups_read = each_entry([&](char* buffer, std::size_t size, bool& got) {
      group gr{};
      group* entry = nullptr;
      const int r = ::getgrent_r(&gr, buffer, size, &entry);
      got = r == 0 && entry != nullptr;
      if (got) out.groups.push_back(entry_of(gr));
      return r;
    });
    ::endgrent();
    ::setpwent();
    const bool accounts_read = each_entry([&](char* buffer, std::size_t size, bool& got) {
      passwd pw{};
      passwd* entry = nullptr;
      const int r = ::getpwent_r(&pw, buffer, size, &entry);
      got = r == 0 && entry != nullptr;
      if (got) out.accounts.push_back({pw.pw_name != nullptr ? pw.pw_name : "", pw.pw_uid, pw.pw_gid});
      return r;
    });
    ::endpwent();
    out.complete = groups_read && accounts_read;
  }
  each_entry([&](char* buffer, std::size_t size, bool& got) {
    group gr{};
    group* entry = nullptr;
    const int r = ::getgrgid_r(gid, &gr, buffer, size, &entry);
    got = false;  // one look-up
    if (r == 0 && entry != nullptr) {
      GroupEntry found = entry_of(gr);
      const bool listed = std::ranges::any_of(out.groups, [&](const GroupEntry& g) {
        return g.gid == found.gid && g.name == found.name && g.members == found.members;
      });
      if (!listed) out.groups.push_back(std::move(found));
    }
    return r;
  });
  return out;
}

AccountEntry this_user() {
  AccountEntry out;
  const uid_t uid = ::geteuid();
  each_entry([&](char* buffer, std::size_t size, bool& got) {
    passwd pw{};
    passwd* entry = nullptr;
    const int r = ::getpwuid_r(uid, &pw, buffer, size, &entry);
    got = false;
    if (r == 0 && entry != nullptr) out = {pw.pw_name != nullptr ? pw.pw_name : "", pw.pw_uid, pw.pw_gid};
    return r;
  });
  return out;
}

}  // namespace qv::platform
