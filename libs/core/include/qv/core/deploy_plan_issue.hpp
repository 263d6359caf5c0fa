#pragma once
// One finding of the deploy planner or of the checks before a start: what it says, which mods it
// concerns, the target it is about and whether it blocks. An issue of severity error blocks the
// deploy (or the start); warnings are only shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core/error.hpp"
#include "qv/core/folded_text.hpp"
#include "qv/manifest/mod_ref.hpp"

namespace qv::core {

// The kinds of deploy plan issues, numbered as the UI's issue codes.
namespace deploy_issue_kind {
inline constexpr std::uint8_t kNativeMigrationRequired = 0;
inline constexpr std::uint8_t kNativeRegistryInvalid = 1;
inline constexpr std::uint8_t kRevoked = 21;
inline constexpr std::uint8_t kLauncherConflict = 23;
inline constexpr std::uint8_t kLauncherRootShared = 24;
}  // namespace deploy_issue_kind

struct DeployPlanIssue {
  std::string message;
  std::vector<manifest::RefParts> mods;         // the mods the issue is about
  std::vector<manifest::RefParts> other_mods;   // mods it names besides them (the other side of a conflict)
  std::optional<FoldedText> target;
  IssueSeverity severity = IssueSeverity::Error;
  std::uint8_t kind = 0;
  bool operator==(const DeployPlanIssue&) const = default;
};

}  // namespace qv::core
