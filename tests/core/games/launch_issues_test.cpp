// Failed launch checks become "checkFailed" blockers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/game/launch_types.hpp"

namespace qv::core {
namespace {

game::LaunchBinding binding_with_checks() {
  game::LaunchBinding binding;
  binding.method.name = "VAD-IROR";
  binding.method.checks = {{"The loader is missing", "loader", game::CheckLevel::Error},
                           {"Old settings found", "settings", game::CheckLevel::Warning},
                           {"The \"plugins\" folder is missing", "plugins", game::CheckLevel::Error}};
  return binding;
}

TEST(LaunchChecks, OnlyFailedErrorChecksOverTheCommonLength) {
  const auto binding = binding_with_checks();
  struct Case {
    std::vector<std::uint8_t> flags;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {{1, 1, 1}, {"VAD-IROR: The loader is missing", "VAD-IROR: The \"plugins\" folder is missing"}},
      {{0, 1, 0}, {}},                                   // a failed warning gives nothing
      {{2, 1, 2}, {}},                                   // not evaluated
      {{1}, {"VAD-IROR: The loader is missing"}},        // fewer flags than checks
      {{0, 0, 1, 1, 1}, {"VAD-IROR: The \"plugins\" folder is missing"}},  // more flags than checks
  };
  for (const auto& c : cases) {
    const auto issues = game::format_flagged_items(binding, c.flags);
    std::vector<std::string> messages;
    for (const auto& issue : issues) {
      EXPECT_EQ(issue.code, game::LaunchIssueCode::CheckFailed);
      messages.push_back(issue.message);
    }
    EXPECT_EQ(messages, c.messages);
  }
}

}  // namespace
}  // namespace qv::core
