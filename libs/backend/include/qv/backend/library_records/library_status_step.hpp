#pragma once
// One step of the library status operation's walk over the core's status map: the key
// "owner/slug" and the core's status, put into the page's JSON form and read back as its record.
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/library_records/library_status.hpp"
#include "qv/core/library/library_views.hpp"

namespace qv::backend {

// A failure of the JSON form is INTERNAL "unexpected data shape: …" without details; the caller
// drops what it collected.
std::expected<std::pair<std::string, LibraryStatus>, AppError> library_status_to_json(
    const manifest::RefParts& ref, const core::LibraryStatus& status);

// One member of the status answer: the reference text and its status.
using LibraryStatusEntry = std::pair<std::string, LibraryStatus>;

// Sorts the entries in place and stably, in ascending byte order of the text: by insertion for
// lists of at most 20 entries, by a stable merge sort for longer ones.
void insertion_sort_entries_by_ref(std::vector<LibraryStatusEntry>& entries);

// The entries sorted by insertion_sort_entries_by_ref, then gathered into the answer map: one
// member per text, of equal texts the later entry stays.
std::map<std::string, LibraryStatus> gather_status_entries(std::vector<LibraryStatusEntry> entries);

}  // namespace qv::backend
