#pragma once
// The mods list's query over a snapshot of the demo library: section, source, category and search
// filters, the counts, the status filter and the sort; and the status of one mod. Pure: they need
// no lock.
#include <vector>

#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/library_records/library_status.hpp"
#include "qv/backend/library_records/mods_query.hpp"

namespace qv::demo {

// The mods that pass every filter in sorted order, "total" (the mods of the section) and the
// counts (over the mods that passed the source, category and search filters). Ties of the sort
// keep library order.
backend::ModsListResponse apply_mods_query(std::vector<backend::LibraryMod> mods, const backend::ModsQuery& query);

// The library status of a mod, or notInstalled for none: pinned (also with an update offered),
// else updateAvailable with the offered version, else installed.
backend::LibraryStatus demo_library_status(const backend::LibraryMod* mod);

}  // namespace qv::demo
