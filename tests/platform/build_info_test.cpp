#include "qv/platform/build_info.hpp"

#include <gtest/gtest.h>

TEST(BuildInfo, VersionIsSemantic) {
  auto v = qv::platform::program_version();
  EXPECT_FALSE(v.empty());
  EXPECT_NE(v.find('.'), std::string_view::npos);
}
