#pragma once
// The engine's view of one install and the services on it: target keys, relative-path checks,
// target look-up, the inside-the-roots test and the per-run memory of volume roots.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// Volume roots found during one run, and the mount table read once for it. Paths are kept by
// their text.
struct VolumeCache {
  std::unordered_map<std::string, Path> paths;
  // The last path asked for and its answer: the files of one folder are asked for one after another.
  std::string last_path;
  Path last_volume;
  std::optional<std::vector<Path>> mounts;
  // Real paths (links resolved) of the existing paths met, each from its parent's, by path text.
  std::unordered_map<std::string, Path> real_paths;
  // The text of each mount point's parts, in the table's order.
  std::vector<std::string> mount_texts;
  // Folders known to exist and to be no link, with their real paths (see `note_real_folder`).
  std::unordered_map<std::string, Path> real_folders;
  // Set while nothing on disk changes during the run (a check, not an apply): a path below a
  // folder that was not there is then known to be missing too, without asking the disk.
  bool disk_unchanged = false;
  std::unordered_set<std::string> missing;
};
// True when `target` is, as text, the target of root and rel (never for a case-insensitive install,
// whose targets depend on the names on disk): the cheap answer of a check that `resolve_target`
// gives the same path.
bool target_text_is(const InstallContext& ctx, std::string_view root, std::string_view rel, const Path& target);
Path cached_volume_of(Fs& fs, VolumeCache& cache, const Path& p);
// The real path of an existing absolute path (its links resolved), as the volume look-up finds it.
Path cached_real_path(Fs& fs, VolumeCache& cache, const Path& p);
// The volume `cached_volume_of` gives every folder below the existing folder of real path `real`
// (absolute, links resolved) whose real path is `real`'s with plain names added, when no mount
// point lies inside `real`; none otherwise, or when the mount table can't be read.
std::optional<Path> volume_below_real_folder(Fs& fs, VolumeCache& cache, const Path& real);
// Tells the cache that the folder `folder` exists, is no link, and has the real path `real`
// (learnt when it was opened without following any link on the way from a folder of known real path).
void note_real_folder(VolumeCache& cache, const Path& folder, Path real);
// Whether the cache learnt that `p` is not there (only while `disk_unchanged` is set).
bool known_missing(const VolumeCache& cache, std::string_view p);

}  // namespace qv::deploy
