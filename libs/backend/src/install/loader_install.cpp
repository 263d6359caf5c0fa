#include "qv/backend/install/loader_install.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "qv/core/deploy/loader_list.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

std::unexpected<AppError> loader_error(core_types::CoreError error) {
  return std::unexpected(AppError::from_core_error(std::move(error)));
}

// The project that provides a loader: the one the list knows, else the one the web service names.
std::expected<manifest::RefParts, AppError> loader_project(const WiredServices& services, const std::string& install_id,
                                                           const core::LoaderEntry& loader) {
  if (loader.ref) {
    auto parsed = manifest::RefParts::from_text(*loader.ref);
    if (!parsed) {
      return loader_error(
          core_types::CoreError::validation(fmt::format("loader project {}: {}", *loader.ref, parsed.error().message)));
    }
    return std::move(*parsed);
  }
  auto install = core::get_game_install(*services.ports.repo, install_id);
  if (!install) return loader_error(std::move(install.error()));
  auto named = core::wait_platform_task(services.ports.api->resolve_loader(loader.id, install->build_version));
  if (!named) return loader_error(std::move(named.error()));
  if (!*named) {
    return loader_error(
        core_types::CoreError::not_found("Loader package", fmt::format("loader:{} (no published project provides it yet)", loader.id)));
  }
  return std::move(**named);
}

}  // namespace

std::expected<core::InstallPlan, AppError> plan_loader_install_blocking(const WiredServices& services,
                                                                        const std::string& install_id,
                                                                        const std::string& requested) {
  const std::string id(platform::trim(requested));
  auto rows = core::build_loader_list(services.ports, install_id);
  if (!rows) return loader_error(std::move(rows.error()));
  auto found = std::find_if(rows->begin(), rows->end(), [&](const core::LoaderEntry& row) { return row.id == id; });
  if (found == rows->end()) return loader_error(core_types::CoreError::not_found("Loader", id));
  if (found->unmanaged) {
    return loader_error(
        core_types::CoreError::conflict(fmt::format("{} was imported from a file; update it from its author's site.", found->name)));
  }
  auto project = loader_project(services, install_id, *found);
  if (!project) return std::unexpected(std::move(project.error()));
  std::vector<core_types::ModRequirement> wanted{core_types::ModRequirement{std::move(*project), manifest::any_version_requirement()}};
  auto plan = core::plan_install_items(std::move(wanted), *services.install, install_id);
  if (!plan) return loader_error(std::move(plan.error()));
  return std::move(*plan);
}

}  // namespace qv::backend
