// The demo creator's studio projects: the list, one project in full and a new draft project, all
// answered from the projects the demo state keeps. Nothing waits, no event is raised.
#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "demo_studio_projects.hpp"
#include "qv/backend/studio/studio_checks.hpp"
#include "qv/backend/shared/demo_lookups.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

constexpr std::size_t kMaxProjectNameChars = 60;

// The checked fields of a new project, trimmed where the project keeps them trimmed.
struct CheckedProjectDraft {
  std::string slug;
  std::string name;
  std::string summary;
  std::string license;
};

std::expected<CheckedProjectDraft, AppError> check_project_draft(const backend::StudioProjectDraft& draft) {
  CheckedProjectDraft out;
  out.slug = std::string(platform::trim(draft.slug));
  if (!backend::is_studio_slug(out.slug, 2, 63)) {
    return std::unexpected(
        demo_error(ErrorCode::Validation, "The URL name uses lowercase letters, digits and dashes (2 to 63 characters)."));
  }
  auto name = backend::validate_required_text(draft.name, "Project name", kMaxProjectNameChars);
  if (!name) return std::unexpected(std::move(name.error()));
  auto summary = backend::validate_summary(draft.summary);
  if (!summary) return std::unexpected(std::move(summary.error()));
  if (auto lists = backend::validate_categories_and_tags(draft.categories, draft.tags); !lists) {
    return std::unexpected(std::move(lists.error()));
  }
  auto license = backend::validate_license_id(draft.license);
  if (!license) return std::unexpected(std::move(license.error()));
  out.name = std::move(*name);
  out.summary = std::move(*summary);
  out.license = std::move(*license);
  return out;
}

}  // namespace

AsyncResult<std::vector<backend::StudioProjectListItem>> DemoBackend::studio_projects_list() {
  if (auto user = require_creator(); !user) co_return std::unexpected(std::move(user.error()));
  std::vector<backend::StudioProjectListItem> listed;
  {
    auto locked = lock_state();
    listed.reserve(locked->projects.size());
    for (const backend::StudioProjectListItem& project : locked->projects) listed.push_back(project);
  }
  std::ranges::stable_sort(listed, std::ranges::greater{}, &backend::StudioProjectListItem::updated_at);
  co_return listed;
}

AsyncResult<backend::StudioProject> DemoBackend::studio_project_get(std::string project_id) {
  if (auto user = require_creator(); !user) co_return std::unexpected(std::move(user.error()));
  auto locked = lock_state();
  const backend::StudioProject* project = find_studio_project(*locked, project_id);
  if (project == nullptr) co_return std::unexpected(studio_project_not_found());
  co_return *project;
}

AsyncResult<backend::StudioProject> DemoBackend::studio_project_create(backend::StudioProjectDraft draft) {
  auto user = require_creator();
  if (!user) co_return std::unexpected(std::move(user.error()));
  // An empty handle counts as none: it would make the project's reference "/slug", which names no owner.
  if (!user->handle || user->handle->empty()) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "Pick a handle before creating projects."));
  }
  auto checked = check_project_draft(draft);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  const std::string ref = fmt::format("{}/{}", *user->handle, checked->slug);

  auto locked = lock_state();
  if (backend::any_record_with_key(locked->projects, ref) || locked->catalog.contains(ref)) {
    co_return std::unexpected(demo_error(ErrorCode::Conflict, fmt::format("You already have a project at {}.", ref)));
  }
  const std::string now = demo_now_text();
  backend::StudioProject project;
  project.id = "prj_" + hash12(ref);
  project.ref = ref;
  project.name = std::move(checked->name);
  project.summary = std::move(checked->summary);
  project.status = backend::PublicationStatus::draft;
  project.updated_at = now;
  project.kind = draft.kind;
  project.categories = std::move(draft.categories);
  project.tags = std::move(draft.tags);
  project.license = std::move(checked->license);
  project.nsfw = draft.nsfw;
  project.description_md = fmt::format("## {}\n", project.name);
  project.created_at = now;
  locked->projects.push_back(project);
  co_return project;
}

}  // namespace qv::demo
