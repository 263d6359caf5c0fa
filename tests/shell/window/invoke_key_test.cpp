// The window's invoke keys across page loads and the bridge script that carries them: the page being
// replaced keeps its key until the new page commits, and never after.
#include <gtest/gtest.h>

#include "invoke_key.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/shell/main_window.hpp"

namespace qv::shell {
namespace {

TEST(BridgeScript, FreezesThePrototypeFirstOnlyWhenTheConfigurationSaysSo) {
  const std::string frozen = bridge_script("k", true, "brownfield");
  EXPECT_TRUE(frozen.starts_with("Object.freeze(Object.prototype);")) << frozen.substr(0, 80);
  EXPECT_EQ(frozen.find("Object.freeze(Object.prototype)", 1), std::string::npos);
  EXPECT_EQ(bridge_script("k", false, "brownfield").find("Object.freeze(Object.prototype)"), std::string::npos);
}

// The pattern the bridge announces is the configuration's, written as a JavaScript string.
TEST(BridgeScript, AnnouncesTheConfiguredPattern) {
  EXPECT_NE(bridge_script("k", true, "brownfield").find(R"(const pattern = "brownfield";)"), std::string::npos);
  const std::string other = bridge_script("k", true, "iso\"lated");
  EXPECT_NE(other.find(R"(const pattern = "iso\"lated";)"), std::string::npos);
  EXPECT_EQ(other.find("brownfield"), std::string::npos);
}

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
