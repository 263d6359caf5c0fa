#include "qv/core_types/deploy/legacy_native_host.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "qv/core_types/common/paths.hpp"

namespace qv::core_types {

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

DeployPlanIssue migration_issue(std::string message, const FoldedText& target) {
  return DeployPlanIssue{std::move(message), {}, target, IssueSeverity::Error,
                         IssueCode::NativeMigrationRequired};
}

}  // namespace

std::vector<FoldedText> legacy_native_candidates() {
  std::vector<FoldedText> out{FoldedText(TargetRoot::Game, "gta6-mod-sdk.dll"),
                              FoldedText(TargetRoot::Game, "quorvel/runtime/gta6-mod-sdk.dll"),
                              FoldedText(TargetRoot::Game, "quorvel/runtime/gta6-mod-sdk/QuorvelMenu.dll")};
  legacy_launcher_files(out);
  return out;
}

void legacy_launcher_files(std::vector<FoldedText>& targets) {
  targets.emplace_back(TargetRoot::Launcher, "gta6-mod-sdk.dll");
  targets.emplace_back(TargetRoot::Launcher, "Quorvel6Bootstrap.dll");
}

std::optional<DeployPlanIssue> find_legacy_native_host(LegacyHostCursor& cursor) {
  while (cursor.at != cursor.end) {
    const FoldedText& candidate = *cursor.at++;
    const std::string target = candidate.to_string();
    if (cursor.sets->installed_by_enabled.contains(candidate)) {
      return migration_issue(fmt::format("An enabled package still installs the legacy native host/bootstrap at {}. "
                                         "Migrate or disable that package before starting this QV6 loader.",
                                         target),
                             candidate);
    }
    if (cursor.sets->journal_owned.contains(candidate)) {
      return migration_issue(
          fmt::format("Restore vanilla to remove the journal-owned legacy host/bootstrap at {} before switching to "
                      "the QV6 native stack. Previous packages stay available for rollback.",
                      target),
          candidate);
    }
    if (cursor.sets->present.contains(candidate)) {
      return migration_issue(fmt::format("A legacy native host/bootstrap at {} exists outside this deployment "
                                         "journal. Uninstall it through its original installer before using this "
                                         "QV6 loader; Quorvel will preserve the file.",
                                         target),
                             candidate);
    }
  }
  return std::nullopt;
}

std::vector<DeployPlanIssue> legacy_native_host_findings(std::span<const FoldedText> candidates,
                                                         const LegacyHostSets& sets) {
  std::vector<DeployPlanIssue> issues;
  LegacyHostCursor cursor{candidates.begin(), candidates.end(), &sets};
  while (auto issue = find_legacy_native_host(cursor)) issues.push_back(std::move(*issue));
  return issues;
}

// The message goes with the file as the clean-start check pairs them: the two legacy launcher files
// under a loader that provides "qv6-native-v1" get the migration message (native-migration kind,
// the full path and the target), any other file the message that it is loaded on every start
// (launcher-conflict kind, its relative path and the folder). The registry's list of messages pairs
// the two texts the other way round, keeping the kinds: that would call every file a package names
// among its launcher conflicts a "legacy native host/bootstrap", and tell the player to remove a
// legacy bootstrap without saying that it is the QV6 loader's migration that needs it gone.
DeployPlanIssue legacy_host_blocks_clean_play(bool provides_native, const std::filesystem::path& folder,
                                              const FoldedText& target) {
  const std::string& path = target.text();
  if (provides_native && (ascii_iequals(path, "Quorvel6Bootstrap.dll") || ascii_iequals(path, "gta6-mod-sdk.dll"))) {
    return migration_issue(
        fmt::format("Play clean cannot start while the legacy native host/bootstrap at {} ({}) remains outside this "
                    "deployment, or would be restored from an original backup. Uninstall it through its original "
                    "installer first; Quorvel preserves foreign files. Restore vanilla remains available.",
                    path_to_string_lossy(folder / path), target.to_string()),
        target);
  }
  return DeployPlanIssue{fmt::format("Play clean can't start an unmodded game: `{}` in {} is loaded on every start and "
                                     "was not installed by Quorvel. Remove or move it first.",
                                     path, path_to_string_lossy(folder)),
                         {},
                         target,
                         IssueSeverity::Error,
                         IssueCode::LauncherConflict};
}

}  // namespace qv::core_types
