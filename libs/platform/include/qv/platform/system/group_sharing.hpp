#pragma once
// Whether a group is the user's alone. The kernel gives a process every group whose number it is
// in, whatever name the entry has: /etc/group may list one number under several names (groupadd
// -o), each with members of its own, so a group is judged by its number across every entry.
#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::platform {

struct GroupEntry {
  std::string name;
  gid_t gid = 0;
  std::vector<std::string> members;
};

struct AccountEntry {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // the primary group
};

// The entries of the group and user databases, in their order.
struct UserDatabase {
  std::vector<GroupEntry> groups;
  std::vector<AccountEntry> accounts;
  // False when a walk stopped on an error before the database's end (a name service that failed,
  // an entry too long to read): an entry that shares the group may be among those not read.
  bool complete = true;
};

// Who may write what the group `gid` may write, besides `user`.
struct GroupWriters {
  bool others = true;
  // When `gid` is the user's own group (the user's primary group, with an entry named after the
  // user) that other users share after all: the entry that lets them in, as
  // "bob is in the group alice-share (gid 1000)" or "gid 1000 is the primary group of carol".
  std::string shared_through;
};

// The user private group of Debian and its derivatives (under whose umask 002 the user's own
// folders are group-writable without anyone else being able to write them) is the user's alone:
// `gid` is the user's primary group, one of its entries is named after the user, no entry of that
// number has a member other than the user, no other account has it as its primary group, and the
// databases were read to their end.
// Every other group counts as one of other users.
GroupWriters group_writers(gid_t gid, const AccountEntry& user, const UserDatabase& database);

// The whole group and user databases as the system's name services list them (getgrent and
// getpwent), with the entry the look-up by number gives for `gid` added when the list lacks it
// (a name service that lists no entries still answers that look-up).
UserDatabase read_user_database(gid_t gid);

// This process's user: its name, number and primary group; nothing in `name` when the user
// database has no entry for it.
AccountEntry this_user();

}  // namespace qv::platform
