#pragma once
// One project as the studio's list reply gives it to the page. Its ten members are also the first
// ten of the project page's record, in the same order and form.
#include <cstdint>
#include <optional>
#include <string>

#include "qv/backend/creator_project.hpp"

namespace qv::backend {

struct StudioProjectListItem {
  std::string id;
  std::string ref;  // owner "/" slug
  std::string name;
  std::string summary;
  PublicationStatus status = PublicationStatus::draft;
  std::optional<std::string> thumbnail_url;
  std::optional<StudioLatestVersion> latest_version;
  std::uint64_t downloads = 0;
  Rating rating;
  std::string updated_at;

  // The item of the backend's summary of a project (the page's record included), member by member.
  static StudioProjectListItem from_summary(const StudioProjectSummary& project);
};

}  // namespace qv::backend
