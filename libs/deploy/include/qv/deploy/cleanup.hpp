#pragma once
// Tidying folders: the recorded created folders that became empty, and trees of empty folders.
#include "qv/deploy/journal.hpp"

namespace qv::deploy {

// Forgets recorded folders that are gone and removes (and forgets) empty ones that lie on no kept
// folder's path, deepest first.
void prune_created_dirs(Fs& fs, Journal& journal, const PathSet& keep);
// Removes every empty folder of the tree; true when the folder itself was removed.
IoResult<bool> remove_empty_tree(Fs& fs, const Path& folder);

}  // namespace qv::deploy
