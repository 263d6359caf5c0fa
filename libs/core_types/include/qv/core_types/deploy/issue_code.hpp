#pragma once
// What kind of problem a core issue is: the codes of the deploy planner's and the preflight's
// findings, which the install plan's and the deploy preview's issues carry to the page.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::core_types {

// Numbered in this order; the page sees only the texts below.
enum class IssueCode : std::uint8_t {
  NativeMigrationRequired,
  NativeRegistryInvalid,
  GameRunning,
  GameRootMissing,
  RootNotWritable,
  InsufficientSpace,
  PathTooLong,
  CaseCollision,
  PathEscape,
  SourceMissing,
  RecoveryPending,
  AnotherInstance,
  JournalMismatch,
  RootUndefined,
  LoaderUnsupported,
  LoaderMissing,
  MissingDependency,
  DeclaredConflict,
  VersionMissing,
  DependencyCycle,
  MethodFallback,
  Revoked,
  LaunchMethodRequired,
  LauncherConflict,
  LauncherRootShared,
};

// The codes' texts, indexed by the code.
inline constexpr std::array<std::string_view, 25> kIssueCodeTexts = {
    "nativeMigrationRequired", "nativeRegistryInvalid", "gameRunning",          "gameRootMissing",
    "rootNotWritable",         "insufficientSpace",     "pathTooLong",          "caseCollision",
    "pathEscape",              "sourceMissing",         "recoveryPending",      "anotherInstance",
    "journalMismatch",         "rootUndefined",         "loaderUnsupported",    "loaderMissing",
    "missingDependency",       "declaredConflict",      "versionMissing",       "dependencyCycle",
    "methodFallback",          "revoked",               "launchMethodRequired", "launcherConflict",
    "launcherRootShared"};

// "nativeMigrationRequired" ... "launcherRootShared".
constexpr std::string_view issue_code_text(IssueCode code) { return kIssueCodeTexts[static_cast<std::size_t>(code)]; }

}  // namespace qv::core_types
