// The demo's changes of an existing studio project: a patch of its details and listing state, its
// deletion, and its transfer to another handle (a rewrite of its member list). Every check comes
// before the first change, so a refused change leaves the demo as it was.
#include <algorithm>

#include "demo_studio_projects.hpp"
#include "qv/backend/studio/studio_checks.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;
using backend::ListingStatus;
using backend::PublicationStatus;
using backend::VersionState;

namespace {

constexpr std::size_t kMaxEditedNameChars = 60;
constexpr std::size_t kMaxDescriptionChars = 50'000;

// The patch's own checks, in the order the page's fields are reported; the name, summary and
// licence come back trimmed.
std::expected<backend::StudioProjectPatch, AppError> edit_check_patch(backend::StudioProjectPatch patch) {
  if (patch.name) {
    auto name = backend::validate_required_text(*patch.name, "Project name", kMaxEditedNameChars);
    if (!name) return std::unexpected(std::move(name.error()));
    patch.name = std::move(*name);
  }
  if (patch.summary) {
    auto summary = backend::validate_summary(*patch.summary);
    if (!summary) return std::unexpected(std::move(summary.error()));
    patch.summary = std::move(*summary);
  }
  if (patch.license) {
    auto license = backend::validate_license_id(*patch.license);
    if (!license) return std::unexpected(std::move(license.error()));
    patch.license = std::move(*license);
  }
  // The links, then the licence text's length.
  if (auto links = backend::check_project_patch(patch); !links) return std::unexpected(std::move(links.error()));
  if (patch.description_md && platform::count_scalars(*patch.description_md) > kMaxDescriptionChars) {
    return std::unexpected(demo_error(ErrorCode::Validation, "The description can be at most 50,000 characters."));
  }
  return patch;
}

bool edit_has_published_version(const backend::StudioProject& project) {
  return std::ranges::any_of(project.versions,
                             [](const backend::StudioVersion& v) { return v.status == VersionState::published; });
}

void edit_apply_patch(backend::StudioProject& project, backend::StudioProjectPatch patch) {
  if (patch.name) project.name = std::move(*patch.name);
  if (patch.summary) project.summary = std::move(*patch.summary);
  if (patch.kind) project.kind = *patch.kind;
  if (patch.categories) project.categories = std::move(*patch.categories);
  if (patch.tags) project.tags = std::move(*patch.tags);
  if (patch.license) project.license = std::move(*patch.license);
  if (patch.license_text) {
    if (platform::trim(*patch.license_text).empty()) {
      project.license_text.reset();
    } else {
      project.license_text = std::move(*patch.license_text);
    }
  }
  if (patch.nsfw) project.nsfw = *patch.nsfw;
  if (patch.links) project.links = std::move(*patch.links);
  if (patch.description_md) project.description_md = std::move(*patch.description_md);
  if (patch.visibility) project.status = backend::listed_publication_status(*patch.visibility);
}

bool edit_upload_running(backend::UploadPhase phase) {
  return phase == backend::UploadPhase::uploading || phase == backend::UploadPhase::paused ||
         phase == backend::UploadPhase::completing || phase == backend::UploadPhase::processing;
}

}  // namespace

AsyncResult<backend::StudioProject> DemoBackend::studio_project_update(std::string project_id,
                                                                       backend::StudioProjectPatch patch) {
  if (auto user = require_creator(); !user) co_return std::unexpected(std::move(user.error()));
  auto checked = edit_check_patch(std::move(patch));
  if (!checked) co_return std::unexpected(std::move(checked.error()));

  auto locked = lock_state();
  auto found = require_studio_project(*locked, project_id);
  if (!found) co_return std::unexpected(std::move(found.error()));
  backend::StudioProject& project = **found;
  if (project.status == PublicationStatus::removed) {
    co_return std::unexpected(
        demo_error(ErrorCode::PermissionDenied, "This project was removed by moderators and can't be edited."));
  }
  const auto& categories = checked->categories ? *checked->categories : project.categories;
  const auto& tags = checked->tags ? *checked->tags : project.tags;
  if (auto lists = backend::validate_categories_and_tags(categories, tags); !lists) {
    co_return std::unexpected(std::move(lists.error()));
  }
  if (checked->visibility &&
      (*checked->visibility == ListingStatus::published || *checked->visibility == ListingStatus::unlisted) &&
      !edit_has_published_version(project)) {
    co_return std::unexpected(demo_error(ErrorCode::Validation, "Publish a version before making the project visible."));
  }
  edit_apply_patch(project, std::move(*checked));
  project.updated_at = demo_now_text();
  co_return project;
}

AsyncResult<void> DemoBackend::studio_project_delete(std::string project_id) {
  if (auto user = require_creator(); !user) co_return std::unexpected(std::move(user.error()));
  auto locked = lock_state();
  auto found = require_studio_project(*locked, project_id);
  if (!found) co_return std::unexpected(std::move(found.error()));
  const backend::StudioProject& project = **found;
  if (std::ranges::any_of(project.versions, [](const backend::StudioVersion& v) {
        return v.status == VersionState::published || v.status == VersionState::yanked;
      })) {
    co_return std::unexpected(demo_error(ErrorCode::Conflict,
                                         "Projects with published versions can't be deleted. Yank the versions instead."));
  }
  if (std::ranges::any_of(locked->uploads, [&](const auto& entry) {
        return entry.second.projectId == project.id && edit_upload_running(entry.second.upload.state);
      })) {
    co_return std::unexpected(demo_error(ErrorCode::Conflict, "An upload for this project is still running."));
  }
  for (const auto& version : project.versions) locked->versions.erase(version.id);
  locked->project_members.erase(project_id);
  std::erase_if(locked->projects, [&](const backend::StudioProject& p) { return p.id == project_id; });
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::studio_project_transfer(std::string project_id, std::string to_handle) {
  auto user = require_creator();
  if (!user) co_return std::unexpected(std::move(user.error()));
  auto handle = backend::normalize_handle(to_handle);
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  if (user->handle == *handle) co_return std::unexpected(demo_error(ErrorCode::Validation, "You already own this project."));

  auto locked = lock_state();
  if (find_studio_project(*locked, project_id) == nullptr) co_return std::unexpected(studio_project_not_found());
  auto members = demo_project_members(*locked, project_id, *user);
  for (auto& member : members) {
    if (member.role == backend::MemberRole::owner) member.role = backend::MemberRole::maintainer;
  }
  std::erase_if(members, [&](const backend::StudioMember& m) { return m.handle == *handle; });
  backend::StudioMember owner;
  owner.user_id = demo_user_id(*handle);
  owner.handle = *handle;
  owner.role = backend::MemberRole::owner;
  owner.pending = true;
  members.insert(members.begin(), std::move(owner));
  locked->project_members.insert_or_assign(project_id, std::move(members));
  co_return std::expected<void, AppError>{};
}

}  // namespace qv::demo
