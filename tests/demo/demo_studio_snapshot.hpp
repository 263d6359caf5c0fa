#pragma once
// The demo's studio as one text: every project with its versions, every version status and every
// upload with the demo's own fields, so that a refused studio operation can be shown to change
// nothing (together with DemoStateSnapshot for the rest of the state).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qv/backend/studio_record_writers.hpp"
#include "qv/demo/demo_backend.hpp"

namespace qv::demo::testing {

inline std::string studio_state_text(const DemoBackend& demo) {
  auto locked = demo.lock_state();
  std::string out = backend::studio_project_list_to_json(locked->projects);
  for (const auto& project : locked->projects) {
    for (const auto& version : project.versions) backend::write_studio_version(version, out);
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& [id, status] : locked->versions) rows.emplace_back(id, backend::version_status_to_json(status));
  for (const auto& [id, upload] : locked->uploads) {
    rows.emplace_back(id, fmt::format("{} {} {} {}", backend::upload_state_to_json(upload.upload), upload.project_id,
                                      upload.speed, upload.ticks));
  }
  std::ranges::sort(rows);
  for (const auto& [id, text] : rows) out += "\n" + id + " " + text;
  return out;
}

}  // namespace qv::demo::testing
