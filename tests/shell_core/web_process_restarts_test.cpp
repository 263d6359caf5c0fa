// The page is loaded again after each death of its web process, up to three times a minute.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "qv/shell_core/web_process_restarts.hpp"

namespace qv::shell_core {
namespace {

using namespace std::chrono_literals;

TEST(WebProcessRestarts, AllowsThreeRestartsWithinAMinute) {
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> deaths;  // since the first
    std::vector<bool> allowed;
  };
  const Case cases[] = {
      {"one death", {0ms}, {true}},
      {"three quick deaths", {0ms, 10ms, 20ms}, {true, true, true}},
      {"a fourth within the minute is refused", {0ms, 1s, 2s, 59s}, {true, true, true, false}},
      {"the first leaves the minute", {0ms, 1s, 2s, 60s}, {true, true, true, true}},
      {"a refused death does not count", {0ms, 0ms, 0ms, 30s, 61s, 62s, 63s, 64s},
       {true, true, true, false, true, true, true, false}},
      {"spread out, always", {0ms, 40s, 80s, 120s, 160s, 200s}, {true, true, true, true, true, true}},
      {"after a quiet minute, three again", {0ms, 0ms, 0ms, 0ms, 90s, 90s, 90s, 90s},
       {true, true, true, false, true, true, true, false}},
  };
  const auto start = WebProcessRestarts::Clock::time_point{} + 1h;
  for (const auto& c : cases) {
    WebProcessRestarts restarts;
    std::vector<bool> got;
    for (auto at : c.deaths) got.push_back(restarts.allow(start + at));
    EXPECT_EQ(got, c.allowed) << c.what;
  }
}

}  // namespace
}  // namespace qv::shell_core
