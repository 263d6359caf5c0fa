#pragma once
// Older native hosts and bootstrap DLLs that were put into the game by other means: the findings
// that stop a modded deployment with a native-capable loader, or a clean (unmodded) start, while
// such a file would still be loaded.

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "qv/core_types/common/folded_text.hpp"
#include "qv/core_types/deploy/deploy_plan_issue.hpp"

namespace qv::core_types {

// The known legacy host and bootstrap files, in the order they are checked: three in the game
// folder, then the two in the launcher folder.
std::vector<FoldedText> legacy_native_candidates();
// Appends the two launcher-folder files ("gta6-mod-sdk.dll", "Quorvel6Bootstrap.dll").
void legacy_launcher_files(std::vector<FoldedText>& targets);

// Where a legacy candidate may stand; each set compares targets ignoring letter case.
struct LegacyHostSets {
  std::set<FoldedText> installed_by_enabled;  // targets the enabled packages install
  std::set<FoldedText> journal_owned;         // targets the current deployment journal owns
  std::set<FoldedText> present;               // legacy targets that exist in the game folder
};

// A walk over candidates that yields one issue for each candidate found in one of the sets.
struct LegacyHostCursor {
  std::span<const FoldedText>::iterator at;
  std::span<const FoldedText>::iterator end;
  const LegacyHostSets* sets = nullptr;
};

// The issue of the next candidate that is in one of the sets, checking them in priority order
// (installed by an enabled package, owned by the journal, present in the game folder); candidates
// in none of them are passed over. The issue is an error of the native-migration kind with the
// candidate as target and no mods.
std::optional<DeployPlanIssue> find_legacy_native_host(LegacyHostCursor& cursor);
// Every issue the cursor yields, in candidate order.
std::vector<DeployPlanIssue> legacy_native_host_findings(std::span<const FoldedText> candidates,
                                                         const LegacyHostSets& sets);

// The issue that blocks a clean start while `target` (in `folder`, the folder the check looked
// in) would still be loaded. `provides_native` tells whether the selected loader provides
// "qv6-native-v1".
DeployPlanIssue legacy_host_blocks_clean_play(bool provides_native, const std::filesystem::path& folder,
                                              const FoldedText& target);

}  // namespace qv::core_types
