#pragma once
// Path comparison and the read-only services about paths: volume roots, free space, the programs
// that hold a file and the case-insensitive key of a path.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qv/deploy/fs.hpp"

namespace qv::deploy {

// Components of a path: the root ("/") first when absolute, then each name; empty and "."
// components are dropped except a leading ".".
std::vector<std::string> path_parts(const Path& p);
bool same_path(const Path& a, const Path& b);
// True when every component of `folder` equals the component of `p` at the same place.
bool path_starts_with(const Path& p, const Path& folder);
// Whether `p` lies below `folder`: the folder's components begin those of `p`, and more follow.
bool path_is_below(const Path& p, const Path& folder);
int compare_paths(const Path& a, const Path& b);
bool has_parent_component(const Path& p);  // a ".." component anywhere

struct PathLess {
  bool operator()(const Path& a, const Path& b) const { return compare_paths(a, b) < 0; }
};
using PathSet = std::set<Path, PathLess>;

// The parent of a path, or nullopt when it has none (a root or a single relative name).
std::optional<Path> parent_of(const Path& p);

// Creates a folder with its missing parents; an existing folder is fine.
IoResult<void> make_dirs(Fs& fs, const Path& folder);

// Root of the mount (longest matching mount point) that holds the nearest existing ancestor.
Path volume_root_of(Fs& fs, const Path& p);
// The same with a mount table already read.
Path volume_root_in(Fs& fs, const Path& p, const std::vector<Path>& mounts);
// The same for an existing path whose real path (links resolved) is known.
Path volume_root_of_real(const Path& p, const Path& real, const std::vector<Path>& mounts);
// Bytes free for the caller on the volume of the nearest existing ancestor.
std::optional<std::uint64_t> free_space(Fs& fs, const Path& p);
// Texts "name (pid N)" of the processes that hold the file.
std::vector<std::string> lock_holders(Fs& fs, const Path& p);
// The path as text, "\" turned into "/", lower-cased: the case-insensitive comparison text.
std::string path_key(const Path& p);
// The same of a path's text, appended to `out`.
void append_path_key(std::string& out, std::string_view text);

}  // namespace qv::deploy
