#pragma once
// The demo's studio as one comparable text: every project in full and in stored order, the member
// lists, the version statuses and the uploads (both by id). A refused studio operation must leave
// this text as it was.
#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qv/backend/studio/studio_record_writers.hpp"
#include "qv/demo/demo_backend.hpp"

namespace qv::demo::testing {

inline std::string studio_project_text(const backend::StudioProject& p) {
  const backend::StudioProjectListItem item = p;
  std::string out = backend::studio_project_list_to_json(std::span(&item, 1));
  out += fmt::format("|{}|{}|{}|{}|{}|{}|{}|", backend::mod_kind_name(p.kind), fmt::join(p.categories, ","),
                     fmt::join(p.tags, ","), p.license, p.license_text.value_or("<none>"), p.nsfw, p.description_md);
  backend::write_studio_links(p.links, out);
  backend::write_studio_media_list(p.media, out);
  for (const auto& version : p.versions) backend::StudioVersion::serialize(version, out);
  out += "|" + p.created_at;
  return out;
}

inline std::string studio_state_text(const DemoBackend& demo) {
  auto locked = demo.lock_state();
  std::string out;
  for (const auto& project : locked->projects) out += studio_project_text(project) + "\n";
  std::vector<std::string> lines;
  for (const auto& [id, members] : locked->project_members) {
    std::string line = "members " + id + ":";
    for (const auto& member : members) backend::write_studio_member(member, line);
    lines.push_back(std::move(line));
  }
  for (const auto& [id, status] : locked->versions) lines.push_back("version " + id + ":" + backend::version_status_to_json(status));
  for (const auto& [id, upload] : locked->uploads) {
    lines.push_back(fmt::format("upload {}:{}|{}|{}|{}", id, backend::upload_state_to_json(upload.upload), upload.projectId,
                                upload.bytesPerSecond, upload.phaseTicks));
  }
  std::ranges::sort(lines);
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace qv::demo::testing
