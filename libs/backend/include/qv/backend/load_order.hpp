#pragma once
// The load order of a profile as the page shows it.
#include <string>
#include <vector>

#include "qv/backend/library_records/load_order_entry.hpp"
#include "qv/core/load_order_contradictions.hpp"

namespace qv::backend {

struct LoadOrder {
  std::string profile_id;
  std::vector<LoadOrderEntry> entries;
  std::vector<core::LoadOrderIssue> issues;
};

}  // namespace qv::backend
