// The window's invoke keys across page loads: the page being replaced keeps its key until the new
// page commits, and never after.
#include <gtest/gtest.h>

#include "invoke_key.hpp"
#include "qv/platform/hex.hpp"

namespace qv::shell {
namespace {

TEST(InvokeKeys, EachPageLoadHasAFreshKeyAndTheOldPageLosesItsKeyWhenTheNewOneCommits) {
  InvokeKeys keys;
  EXPECT_FALSE(keys.accepts(""));  // no page yet: nothing is taken, not even an empty key

  const std::string first = keys.begin_page();
  EXPECT_TRUE(platform::is_lower_hex(first, 64)) << first;
  EXPECT_TRUE(keys.accepts(first));  // the page loading with it may call before it commits
  keys.commit_page();
  EXPECT_TRUE(keys.accepts(first));

  const std::string second = keys.begin_page();  // a reload starts
  EXPECT_NE(second, first);
  EXPECT_TRUE(keys.accepts(first));
  EXPECT_TRUE(keys.accepts(second));
  keys.commit_page();
  EXPECT_FALSE(keys.accepts(first));
  EXPECT_TRUE(keys.accepts(second));

  for (const std::string& other : {std::string(""), std::string(64, '0'), second.substr(0, 63), second + "0",
                                   std::string(second).replace(63, 1, second[63] == 'a' ? "b" : "a")}) {
    EXPECT_FALSE(keys.accepts(other)) << other;
  }
}

}  // namespace
}  // namespace qv::shell
