#include "qv/backend/jobs/progress_throttle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qv::backend {
namespace {

using std::chrono::milliseconds;

struct Report {
  milliseconds at;
  std::uint64_t done;
  std::uint64_t total;
  std::string message;
};

// Which reports of a run went out, in order.
std::vector<bool> run(const std::vector<Report>& reports) {
  ProgressThrottle throttle;
  const MonotonicTime start{std::chrono::hours(1)};
  std::vector<bool> sent;
  for (const auto& r : reports) sent.push_back(throttle.admit(start + r.at, r.done, r.total, r.message));
  return sent;
}

TEST(ProgressThrottle, DropsOnlyEarlyRepeatsOfTheLastSentMessage) {
  using ms = milliseconds;
  struct Case {
    const char* what;
    std::vector<Report> reports;
    std::vector<bool> sent;
  };
  const Case cases[] = {
      {"same message 50 ms apart", {{ms(0), 1, 10, "Copying"}, {ms(50), 2, 10, "Copying"}}, {true, false}},
      {"same message 99 ms apart", {{ms(0), 1, 10, "Copying"}, {ms(99), 2, 10, "Copying"}}, {true, false}},
      {"same message 100 ms apart", {{ms(0), 1, 10, "Copying"}, {ms(100), 2, 10, "Copying"}}, {true, true}},
      {"different messages 1 ms apart", {{ms(0), 1, 10, "Copying a"}, {ms(1), 1, 10, "Copying b"}}, {true, true}},
      {"case and trailing space differ", {{ms(0), 1, 9, "Copy"}, {ms(1), 1, 9, "copy"}, {ms(2), 1, 9, "copy "}},
       {true, true, true}},
      {"done equals total", {{ms(0), 1, 2, "Installed"}, {ms(1), 2, 2, "Installed"}}, {true, true}},
      {"done above total", {{ms(0), 1, 2, "Installed"}, {ms(1), 3, 2, "Installed"}}, {true, true}},
      {"zero of zero", {{ms(0), 0, 0, "Applying"}, {ms(0), 0, 0, "Applying"}}, {true, true}},
      {"counts alone never force a send", {{ms(0), 1, 100, "m"}, {ms(10), 50, 100, "m"}}, {true, false}},
      {"dropped reports do not push the next send",
       {{ms(0), 1, 9, "m"}, {ms(60), 2, 9, "m"}, {ms(90), 3, 9, "m"}, {ms(100), 4, 9, "m"}},
       {true, false, false, true}},
      {"a clock reading earlier counts as zero elapsed", {{ms(500), 1, 9, "m"}, {ms(100), 2, 9, "m"}}, {true, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.reports), c.sent) << c.what;
}

TEST(ProgressThrottle, SteadyStreamIsThinnedToAboutTenPerSecond) {
  std::vector<Report> reports;
  for (int i = 0; i < 100; ++i) reports.push_back({milliseconds(10 * i), std::uint64_t(i), 1000, "Verifying"});
  const auto sent = run(reports);
  EXPECT_TRUE(sent.front());
  const auto count = std::count(sent.begin(), sent.end(), true);
  EXPECT_GE(count, 9);
  EXPECT_LE(count, 11);
}

}  // namespace
}  // namespace qv::backend
