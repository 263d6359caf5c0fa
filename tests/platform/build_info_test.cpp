#include "qv/platform/build_info.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <string_view>
#include <system_error>

// The program's version is the project's version, written major.minor.patch.
TEST(BuildInfo, VersionIsTheProjectVersion) {
  const std::string_view v = qv::platform::program_version();
  EXPECT_EQ(v, QV_PROJECT_VERSION);
  int parts = 0;
  for (std::string_view rest = v; !rest.empty(); ++parts) {
    const auto dot = rest.find('.');
    const std::string_view number = rest.substr(0, dot);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    EXPECT_TRUE(error == std::errc() && end == number.data() + number.size() && !number.empty()) << v;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  EXPECT_EQ(parts, 3) << v;
}
