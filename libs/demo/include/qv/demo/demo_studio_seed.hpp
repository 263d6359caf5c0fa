#pragma once
// The demo creator's studio at start: one published project per data-set mod of the handle
// "qorvstudio", then a project in review and a draft, with one pipeline status per version. Built
// from the data set alone, so every start begins with the same studio.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qv/backend/studio/creator_project.hpp"
#include "qv/backend/studio/studio_status_records.hpp"
#include "qv/demo/fixture_dataset.hpp"

namespace qv::demo {

struct DemoStudioSeed {
  std::vector<backend::StudioProject> projects;
  std::unordered_map<std::string, backend::VersionStatus> versions;  // version id → status
};

DemoStudioSeed build_demo_studio_seed(const FixtureDataset& dataset);

// A file of a version: id "fil_" + hash12(seed); scanStatus "clean" when the state is "published".
backend::DraftFile demo_draft_file(std::string_view seed, std::string role, std::string filename,
                                           std::uint64_t size_bytes, std::string state);

// One file entry of a demo upload, nothing sent yet.
backend::UploadFileState new_demo_upload_file(std::string upload_id, std::string role, std::string filename,
                                              std::uint64_t total_bytes);

}  // namespace qv::demo
