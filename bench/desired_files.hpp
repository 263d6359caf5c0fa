// The desired files of a benchmark boxed, as the deploy planner takes them.
#pragma once

#include <utility>
#include <vector>

#include "qv/deploy/boxed.hpp"
#include "qv/deploy/records.hpp"

namespace qv::bench {

inline std::vector<deploy::Boxed<deploy::DesiredFile>> boxed(std::vector<deploy::DesiredFile> files) {
  std::vector<deploy::Boxed<deploy::DesiredFile>> out;
  out.reserve(files.size());
  for (auto& f : files) out.emplace_back(std::move(f));
  return out;
}

}  // namespace qv::bench
