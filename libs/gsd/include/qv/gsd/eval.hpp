#pragma once
// Turning a definition's roots into the folders of one game install.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "qv/core_types/common/folded_text.hpp"
#include "qv/gsd/error.hpp"
#include "qv/gsd/model.hpp"
#include "qv/platform/system/known_folders.hpp"

namespace qv::gsd {

struct EvaluatedRoot {
  std::filesystem::path path;
  std::optional<std::string> requires_loader;
  RootStrategy strategy = RootStrategy::FileOverlay;
  bool operator==(const EvaluatedRoot&) const = default;
};

using EvaluatedRoots = std::map<core_types::TargetRoot, EvaluatedRoot>;

// What the evaluation reads of a game install.
struct InstallLocation {
  std::filesystem::path root;                         // the game folder
  std::optional<std::filesystem::path> documents_dir;  // replaces the definition's documents root
  // Set when the install has a launch binding: the binding's launcher folder (the core's
  // launcher_root_of_binding), or none when its launch definition gives none.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& game_root,
                                                     const platform::KnownFolderSet& folders)>
      launcher_root;
};

// The folders of the install-target roots the view defines, ascending by root number. Roots named
// "launcher" or unknown to this version are passed over (debug log); a root whose known folder is
// missing on this machine is passed over (info log); any other bad path fails with BadRoot.
GsdResult<EvaluatedRoots> evaluate_roots(const model::Gsd& view, const InstallLocation& install,
                                         const platform::KnownFolderSet& folders);

// Expands a path template of the store records: "{name}" at the very start looked up in `folders`,
// then components split at "/" and "\"; empty pieces skipped; ".." gives none.
std::optional<std::filesystem::path> expand_path_template(
    std::string_view tmpl, const std::map<std::string, std::filesystem::path, std::less<>>& folders);

}  // namespace qv::gsd
