#pragma once
// The engine's view of one install and the services on it: target keys, relative-path checks,
// target look-up, the inside-the-roots test and the per-run memory of volume roots.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qv/deploy/deploy_error.hpp"
#include "qv/deploy/paths.hpp"
#include "qv/deploy/records.hpp"

namespace qv::deploy {

struct InstallContext {
  std::string install_id;
  Path game_root;
  Path staging_root;
  std::map<std::string, Path> roots;  // by root name; always has "game"
  DeployMethod method = DeployMethod::Hardlink;
  // Games run through Wine or Proton see their folder without regard to letter case: targets are
  // then looked up case-insensitively so that "bin/x.dll" replaces an existing "Bin/X.dll".
  bool case_insensitive = false;
};

// Whether a game folder lies inside a Wine or Proton prefix (a "drive_c" folder on its path).
bool is_inside_wine_prefix(const Path& game_root);

std::string entry_key(const DesiredFile& f);
// Whether `rel` passes the relative-path check of `rel_to_path`, without making the path.
bool rel_is_plain(std::string_view rel);
DeployResult<Path> rel_to_path(std::string_view rel);
// Whether `id` can name a deploy: one relative path component that passes `rel_to_path`.
bool valid_single_component(const std::string& id);
DeployResult<Path> resolve_target(Fs& fs, const InstallContext& ctx, std::string_view root, std::string_view rel);
bool path_is_inside_roots(const InstallContext& ctx, const Path& p);
// The folders below which the engine follows no link for the install: the game folder (which holds
// every root inside it), each root outside it and the staging root. Whoever can write in one of
// them then can't lead a write or a delete out of it.
std::vector<Path> link_free_folders(const InstallContext& ctx);

// Volume roots found during one run: from a path to the volume root found for it (keys compared
// as paths, by the text of their parts), and the mount table read once for the run.
struct VolumeCache {
  std::unordered_map<std::string, Path> paths;
  std::optional<std::vector<Path>> mounts;
};
// True when `target` is, as text, the target of root and rel (never for a case-insensitive install,
// whose targets depend on the names on disk): the cheap answer of a check that `resolve_target`
// gives the same path.
bool target_text_is(const InstallContext& ctx, std::string_view root, std::string_view rel, const Path& target);
Path cached_volume_of(Fs& fs, VolumeCache& cache, const Path& p);

}  // namespace qv::deploy
