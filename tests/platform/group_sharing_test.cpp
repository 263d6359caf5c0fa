// A group is the user's alone only when no entry of its number, under any name, lets another user
// in, and no other account has it as its primary group.
#include "qv/platform/system/group_sharing.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

TEST(GroupSharing, EveryEntryOfTheGroupsNumberCounts) {
  const AccountEntry alice{"alice", 1000, 1000};
  const std::vector<AccountEntry> accounts = {{"root", 0, 0}, alice, {"bob", 1001, 1001}};
  struct Case {
    std::string name;
    gid_t gid;
    std::vector<GroupEntry> groups;
    std::vector<AccountEntry> more_accounts;
    bool others;
    std::string shared_through;
  };
  const GroupEntry own{"alice", 1000, {}};
  const std::vector<Case> cases = {
      {"the user's private group", 1000, {own, {"bob", 1001, {}}}, {}, false, ""},
      {"a second entry of the number with a member", 1000, {own, {"alice-share", 1000, {"bob"}}}, {}, true,
       "bob is in the group alice-share (gid 1000)"},
      {"the second entry first", 1000, {{"alice-share", 1000, {"bob"}}, own}, {}, true,
       "bob is in the group alice-share (gid 1000)"},
      {"a second entry without a member", 1000, {own, {"alice-share", 1000, {}}}, {}, false, ""},
      {"the user a member of a second entry", 1000, {own, {"alice-share", 1000, {"alice"}}}, {}, false, ""},
      {"the user listed twice", 1000, {{"alice", 1000, {"alice", "alice"}}}, {}, false, ""},
      {"another member listed twice", 1000, {own, {"alice-share", 1000, {"bob", "alice", "bob", "carol"}}}, {}, true,
       "bob, carol are in the group alice-share (gid 1000)"},
      {"another member of the entry named after the user", 1000, {{"alice", 1000, {"bob"}}}, {}, true,
       "bob is in the group alice (gid 1000)"},
      {"an entry of another number with the user's name", 1000, {{"users", 1000, {}}, {"alice", 2000, {}}}, {}, true, ""},
      {"no entry named after the user", 1000, {{"users", 1000, {}}}, {}, true, ""},
      {"the primary group of another account", 1000, {own}, {{"carol", 1002, 1000}}, true,
       "gid 1000 is the primary group of carol"},
      {"a second account of the user's number", 1000, {own}, {{"alice2", 1000, 1000}}, false, ""},
      {"a group that is not the user's primary group", 1001, {own, {"bob", 1001, {}}}, {}, true, ""},
      {"no entry at all", 1000, {}, {}, true, ""},
  };
  for (const auto& c : cases) {
    UserDatabase database{c.groups, accounts};
    database.accounts.insert(database.accounts.end(), c.more_accounts.begin(), c.more_accounts.end());
    const GroupWriters writers = group_writers(c.gid, alice, database);
    EXPECT_EQ(writers.others, c.others) << c.name;
    EXPECT_EQ(writers.shared_through, c.shared_through) << c.name;
  }
  // A user the user database does not know has no group of its own.
  EXPECT_TRUE(group_writers(1000, AccountEntry{"", 1000, 1000}, UserDatabase{{own}, accounts}).others);
  // A walk that stopped on an error may have missed the entry that shares the group.
  UserDatabase partly_read{{own}, accounts};
  partly_read.complete = false;
  EXPECT_TRUE(group_writers(1000, alice, partly_read).others);
}

}  // namespace
}  // namespace qv::platform
