#include "qv/game/launch_types.hpp"

#include <fmt/format.h>

namespace qv::game {

std::string_view launch_mode_text(LaunchMode mode) { return mode == LaunchMode::Modded ? "modded" : "clean"; }

std::string_view launch_issue_code_text(LaunchIssueCode code) {
    static constexpr std::string_view names[] = {
        "methodRequired",  "buildUnsupported", "programMissing",     "programNotFound",
        "programInvalid",  "nativePrerequisiteMissing", "programRunning", "gameExeMissing",
        "definitionInvalid", "revoked",        "checkFailed",
    };
    return names[static_cast<std::size_t>(code)];
}

std::vector<LaunchIssue> format_flagged_items(const LaunchBinding& binding, const std::vector<std::uint8_t>& results) {
    std::vector<LaunchIssue> out;
    const auto& checks = binding.method.checks;
    for (std::size_t i = 0; i < std::min(checks.size(), results.size()); ++i) {
        if (checks[i].level == CheckLevel::Error && results[i] == 1) {
            out.push_back(LaunchIssue{fmt::format("{}: {}", binding.method.name, checks[i].message),
                                      LaunchIssueCode::CheckFailed});
        }
    }
    return out;
}

}  // namespace qv::game
