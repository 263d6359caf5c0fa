#pragma once
// The folders of a game install's roots: the install as the definition's evaluation reads it, the
// launcher folder of its launch binding, and the evaluation of the definition for its build.

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/common/folded_text.hpp"
#include "qv/core_types/deploy/deploy_port.hpp"
#include "qv/core_types/library/library_records.hpp"
#include "qv/gsd/eval.hpp"
#include "qv/gsd/port.hpp"
#include "qv/platform/system/known_folders.hpp"

namespace qv::core {

using namespace qv::core_types;

// The game the core manages.
inline constexpr std::string_view kManagedGameId = "gta6";

// The launcher folder that a binding's launch section names ("roots.launcher"), resolved as the
// launch section resolves it, for the evaluation of the install's roots. The placeholders are
// filled from the game folder, the binding's program (its folder for {launcherDir}) and the known
// folders. None when the section names no launcher folder or its template cannot be filled.
std::optional<std::filesystem::path> launcher_root_of_binding(const LaunchBinding& binding,
                                                              const std::filesystem::path& game_root,
                                                              const platform::KnownFolderSet& folders);

// The install as the evaluation reads it; the launcher folder comes from its launch binding.
gsd::InstallLocation install_location(const StoredInstall& install);

// Asks the definition port for the managed game's definition, lays the install's build over it and
// evaluates its roots for the install.
CoreResult<gsd::EvaluatedRoots> evaluate_install_roots(const gsd::GsdPort& gsd, const StoredInstall& install);

// The folder of each evaluated root, as the deploy engine takes them.
std::map<TargetRoot, std::filesystem::path> root_folders(const gsd::EvaluatedRoots& roots);

// The install as the deploy engine reads it.
GameInstallRecord deploy_record_of(const StoredInstall& install);

// A target as the deploy engine names it.
DeployTarget deploy_target_of(const FoldedText& target);

}  // namespace qv::core
