#pragma once
// One project as the studio's list reply gives it to the page. Its ten members are also the first
// ten of the project page's record, in the same order and form.
#include "qv/backend/studio/creator_project.hpp"

namespace qv::backend {

struct StudioProjectListItem : StudioProjectSummary {
  // The item of the backend's summary of a project (the page's record included): the same members.
  static StudioProjectListItem from_summary(const StudioProjectSummary& project);
};

}  // namespace qv::backend
