#include "qv/deploy/cleanup.hpp"

#include <algorithm>
#include <unordered_set>

namespace qv::deploy {

void prune_created_dirs(Fs& fs, Journal& journal, const PathSet& keep) {
  PathSet protected_dirs;
  for (const auto& k : keep) {
    std::optional<Path> p = k;
    while (p && !protected_dirs.contains(*p)) {
      protected_dirs.insert(*p);
      p = parent_of(*p);
    }
  }
  std::vector<Path> order(journal.created_dirs.begin(), journal.created_dirs.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const Path& a, const Path& b) { return path_parts(a).size() > path_parts(b).size(); });
  for (const auto& dir : order) {
    if (protected_dirs.contains(dir)) continue;
    // A folder that can't be opened is forgotten; one that opens but can't be read is taken for
    // not empty and stays recorded.
    auto opened = fs.open_folder_to_list(dir);
    if (!opened) {
      journal.created_dirs.erase(dir);
      continue;
    }
    auto entries = fs.list_dir_in(**opened);
    opened->reset();
    if (!entries || !entries->empty()) continue;
    if (fs.rmdir(dir)) journal.created_dirs.erase(dir);
  }
}

IoResult<bool> remove_empty_tree(Fs& fs, const Path& folder) {
  auto entries = fs.list_dir(folder);
  if (!entries) return std::unexpected(entries.error());
  bool empty = true;
  for (const auto& e : *entries) {
    if (e.type == FileType::Directory) {
      auto sub = remove_empty_tree(fs, folder / e.name);
      if (!sub) return sub;
      if (!*sub) empty = false;
    } else {
      empty = false;
    }
  }
  if (!empty) return false;
  if (auto r = fs.rmdir(folder); !r) return std::unexpected(r.error());
  return true;
}

}  // namespace qv::deploy
