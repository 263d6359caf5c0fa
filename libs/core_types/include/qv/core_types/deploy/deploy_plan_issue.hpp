#pragma once
// One finding of the deploy planner or of the checks before a start: what it says, which mods it
// concerns, the target it is about and whether it blocks. An issue of severity error blocks the
// deploy (or the start); warnings are only shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/manifest/versions/mod_ref.hpp"

namespace qv::core_types {

// The kinds of deploy plan issues, numbered as the UI's issue codes.
namespace deploy_issue_kind {
inline constexpr std::uint8_t kNativeMigrationRequired = 0;
inline constexpr std::uint8_t kNativeRegistryInvalid = 1;
inline constexpr std::uint8_t kGameRunning = 2;
inline constexpr std::uint8_t kGameRootMissing = 3;
inline constexpr std::uint8_t kRootNotWritable = 4;
inline constexpr std::uint8_t kInsufficientSpace = 5;
inline constexpr std::uint8_t kPathTooLong = 6;
inline constexpr std::uint8_t kCaseCollision = 7;
inline constexpr std::uint8_t kPathEscape = 8;
inline constexpr std::uint8_t kSourceMissing = 9;
inline constexpr std::uint8_t kRecoveryPending = 10;
inline constexpr std::uint8_t kAnotherInstance = 11;
inline constexpr std::uint8_t kJournalMismatch = 12;
inline constexpr std::uint8_t kRootUndefined = 13;
inline constexpr std::uint8_t kLoaderUnsupported = 14;
inline constexpr std::uint8_t kLoaderMissing = 15;
inline constexpr std::uint8_t kMissingDependency = 16;
inline constexpr std::uint8_t kDeclaredConflict = 17;
inline constexpr std::uint8_t kVersionMissing = 18;
inline constexpr std::uint8_t kDependencyCycle = 19;
inline constexpr std::uint8_t kMethodFallback = 20;
inline constexpr std::uint8_t kRevoked = 21;
inline constexpr std::uint8_t kLaunchMethodRequired = 22;
inline constexpr std::uint8_t kLauncherConflict = 23;
inline constexpr std::uint8_t kLauncherRootShared = 24;
}  // namespace deploy_issue_kind

struct DeployPlanIssue {
  std::string message;
  std::vector<manifest::RefParts> mods;  // the mods the issue is about, both sides of a conflict
  std::optional<FoldedText> target;
  IssueSeverity severity = IssueSeverity::Error;
  std::uint8_t kind = 0;
  bool operator==(const DeployPlanIssue&) const = default;
};

}  // namespace qv::core_types
