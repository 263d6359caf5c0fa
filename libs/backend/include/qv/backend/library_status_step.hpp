#pragma once
// One step of the library status operation's walk over the core's status map: the key
// "owner/slug" and the core's status, put into the page's JSON form and read back as its record.
#include <expected>
#include <string>
#include <utility>

#include "qv/backend/app_error.hpp"
#include "qv/backend/library_records/library_status.hpp"
#include "qv/core/library_views.hpp"

namespace qv::backend {

// A failure of the JSON form is INTERNAL "unexpected data shape: …" without details; the caller
// drops what it collected.
std::expected<std::pair<std::string, LibraryStatus>, AppError> library_status_to_json(
    const manifest::RefParts& ref, const core::LibraryStatus& status);

}  // namespace qv::backend
