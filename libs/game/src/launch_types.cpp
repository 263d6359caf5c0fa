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

std::filesystem::path normalize_relative_path(std::string_view text) {
    std::filesystem::path out;
    bool first = true;
    std::size_t pos = 0;
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) out = "/";
    while (pos <= text.size()) {
        const auto sep = text.find_first_of("/\\", pos);
        const auto piece = text.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
        if (!piece.empty() && (piece != "." || (first && out.empty()))) out /= std::string(piece);
        if (!piece.empty()) first = false;
        if (sep == std::string_view::npos) break;
        pos = sep + 1;
    }
    return out;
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
