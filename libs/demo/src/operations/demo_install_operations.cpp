// The demo's install dialog and the missing mods of an imported profile: planning one mod with its
// dependencies, executing a stored plan as simulated downloads followed by an install job, and
// planning and installing the mods a profile lacks.
#include "qv/backend/install/install_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/backend/jobs/job_started.hpp"
#include "qv/backend/library_records/missing_mod.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/core/load_order/profiles.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_catalog.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/semver.hpp"
#include "demo_operation_helpers.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

backend::InstallPlanItem requested_plan_item(const DemoMod& target, std::string_view ref) {
  backend::InstallPlanItem item;
  item.ref = std::string(ref);
  item.name = target.mod.name;
  item.has_code = target.mod.has_code;
  item.verified_creator = target.mod.verified_creator;
  item.scan_status = target.mod.scan_status;
  item.compat = target.mod.compat;
  item.size_bytes = target.mod.size_bytes;
  item.version = target.mod.version;
  item.reason = backend::PlanItemReason::Requested;
  return item;
}

// The requested item of an installed mod, by the version asked for and the update on offer.
void shape_installed_item(backend::InstallPlanItem& item, const DemoMod& installed, const std::optional<std::string>& version) {
  const auto& offer = installed.pendingUpdate;
  const bool same_version = !version ? !offer.has_value() : *version == installed.mod.version;
  if (same_version) {
    item.version = installed.mod.version;
    item.size_bytes = 0;
    item.already_installed = true;
    return;
  }
  item.version = version ? *version : offer->version;
  item.reason = backend::PlanItemReason::Update;
  if (offer) {
    item.size_bytes = offer->size_bytes;
    item.compat = offer->compatible ? CompatStatus::Compatible : CompatStatus::Incompatible;
  }
}

// What installing one mod (at a version, or the offered or catalogue one) would do.
backend::InstallPlan plan_one_install(const DemoState& state, std::string_view ref, const std::optional<std::string>& version) {
  backend::InstallPlan plan;
  const DemoMod* installed = state.find_library_mod(ref);
  const DemoMod target = installed != nullptr ? *installed : demo_catalog_mod(state, ref, std::nullopt);

  backend::InstallPlanItem requested = requested_plan_item(target, ref);
  if (installed != nullptr) {
    shape_installed_item(requested, *installed, version);
  } else if (version) {
    requested.version = *version;
  }
  requested.version_id = demo_version_id(ref, requested.version);
  plan.root = {requested.ref, requested.version, requested.version_id};
  const bool update = requested.reason == backend::PlanItemReason::Update;
  plan.items.push_back(std::move(requested));

  const DemoProfile* active = state.find_profile(state.active_profile_id);
  auto enabled_in_active = [&](std::string_view dep_ref) {
    if (active == nullptr) return false;
    auto entry = std::ranges::find(active->entries, dep_ref, &DemoProfileEntry::ref);
    return entry != active->entries.end() && entry->enabled;
  };
  auto issue = [&](core_types::IssueSeverity severity, std::string message) {
    plan.issues.push_back(core::Issue{std::move(message), severity, std::nullopt});
  };
  const std::string& target_name = target.mod.name;
  for (const auto& dep : target.dependencies) {
    // Loaders are installed on their own, from the launch settings (`loader_install`): the plan of
    // a mod leaves them out.
    if (dep.ref.starts_with("loader:")) continue;
    const DemoMod* dep_installed = state.find_library_mod(dep.ref);
    switch (dep.relation) {
      case backend::DependencyRelation::Incompatible:
        if (enabled_in_active(dep.ref)) {
          plan.conflicts.push_back({dep.ref, fmt::format("{} doesn't work together with {}.", target_name, dep.ref)});
        }
        break;
      case backend::DependencyRelation::Optional:
        if (dep_installed == nullptr) {
          auto listed = state.catalog.find(dep.ref);
          issue(core_types::IssueSeverity::Warning,
                fmt::format("Works better with {} (optional).",
                            listed != state.catalog.end() ? listed->second.mod.name : dep.ref));
        }
        break;
      case backend::DependencyRelation::Required:
        if (dep_installed != nullptr) {
          if (!demo_version_matches(dep_installed->mod.version, dep.range)) {
            issue(core_types::IssueSeverity::Error, fmt::format("{} needs {} {}, but {} is installed.", target_name,
                                                          dep_installed->mod.name, dep.range, dep_installed->mod.version));
          }
          backend::InstallPlanItem item = demo_plan_item(*dep_installed, backend::PlanItemReason::Dependency);
          item.version_id = dep_installed->mod.version_id;
          item.size_bytes = 0;
          item.already_installed = true;
          plan.items.push_back(std::move(item));
        } else if (auto listed = state.catalog.find(dep.ref); listed != state.catalog.end()) {
          plan.items.push_back(demo_plan_item(listed->second, backend::PlanItemReason::Dependency));
        } else {
          issue(core_types::IssueSeverity::Error,
                fmt::format("{} needs {} ({}), which isn't available.", target_name, dep.ref, dep.range));
        }
        break;
    }
  }

  apply_demo_plan_compat(plan, state.game_build);
  if (installed != nullptr && installed->mod.pinned && update) {
    issue(core_types::IssueSeverity::Warning, fmt::format("{} is pinned to {}. Updating unpins it.", installed->mod.name,
                                                    installed->mod.version));
  }
  for (const auto& item : plan.items) {
    if (item.already_installed) continue;
    plan.total_bytes += item.size_bytes;
    plan.requires_code_consent = plan.requires_code_consent || item.has_code;
  }
  plan.plan_id = backend::random_uuid("plan");
  return plan;
}

// The download of one planned item that is not installed yet; none for an update whose mod left
// the library meanwhile.
std::optional<std::pair<DemoMod, DownloadCompletion>> planned_download(const DemoState& state,
                                                                       const backend::InstallPlanItem& item) {
  if (item.reason == backend::PlanItemReason::Update) {
    const DemoMod* installed = state.find_library_mod(item.ref);
    if (installed == nullptr) return std::nullopt;
    DemoMod record = *installed;
    record.mod.size_bytes = item.size_bytes;
    record.set_version(item.version);
    return std::pair{std::move(record), DownloadCompletion{download_completion::Update{item.ref, item.version}}};
  }
  DemoMod record;
  if (auto listed = state.catalog.find(item.ref); listed != state.catalog.end()) {
    record = listed->second;
  } else {
    record = generate_demo_mod(fnv1a64(item.ref) % 997, state.game_build);
    record.mod.ref = item.ref;
    record.mod.name = item.name;
    record.mod.compat = item.compat;
    record.mod.size_bytes = item.size_bytes;
    record.mod.update_available.reset();
    record.pendingUpdate.reset();
    record.dependencies.clear();
    record.previousVersions.clear();
  }
  record.set_version(item.version);
  download_completion::Install completion{record};
  return std::pair{std::move(record), DownloadCompletion{std::move(completion)}};
}

}  // namespace

AsyncResult<backend::InstallPlan> DemoBackend::install_plan(std::string mod_ref, std::optional<std::string> version) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto split = backend::split_mod_ref(mod_ref);
  if (!split) co_return std::unexpected(std::move(split.error()));
  if (split->first == "local") co_return ops::refuse(ErrorCode::Validation, "Local mods are installed from a file.");
  if (version && !platform::Version::parse(*version)) {
    co_return ops::refuse(ErrorCode::Validation, fmt::format("\"{}\" isn't a version.", *version));
  }
  auto locked = lock_state();
  backend::InstallPlan plan = plan_one_install(*locked, mod_ref, version);
  locked->store_install_plan(plan);
  co_return plan;
}

AsyncResult<backend::JobStarted> DemoBackend::install_execute(std::string plan_id, bool code_consent) {
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  std::vector<std::pair<DemoMod, DownloadCompletion>> downloads;
  std::string root_ref;
  {
    auto locked = lock_state();
    auto took = locked->take_install_plan(plan_id, code_consent);
    if (!took) {
      // The install dialog's confirmation answers code without consent as a request to correct
      // (VALIDATION); the collection and missing-mods installs answer the same text as
      // PERMISSION_DENIED.
      if (took.error().code == ErrorCode::PermissionDenied) took.error().code = ErrorCode::Validation;
      co_return std::unexpected(std::move(took.error()));
    }
    root_ref = std::move(took->root.ref);
    for (const auto& item : took->items) {
      if (item.already_installed) continue;
      if (auto download = planned_download(*locked, item)) downloads.push_back(std::move(*download));
    }
  }
  std::vector<std::string> ids = queue_downloads(std::move(downloads));
  std::string job = start_demo_job(*this, backend::JobKind::install,
                                   [ids = std::move(ids), root_ref = std::move(root_ref)](DemoJobRun run) mutable {
                                     return demo_install_job(std::move(run), std::move(ids), std::move(root_ref));
                                   });
  co_return backend::JobStarted{std::move(job)};
}

AsyncResult<backend::InstallPlan> DemoBackend::profile_missing_plan(std::string profile_id, std::vector<backend::MissingMod> mods) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto requests = demo_install_requests(mods);
  if (!requests) co_return std::unexpected(std::move(requests.error()));
  auto locked = lock_state();
  if (locked->find_profile(profile_id) == nullptr) co_return std::unexpected(demo_profile_not_found());
  // A missing mod that is neither in the library nor in the catalogue can't be had here; the first
  // one in the list is named.
  for (const auto& request : *requests) {
    if (locked->find_library_mod(request.ref) == nullptr && !locked->catalog.contains(request.ref)) {
      co_return std::unexpected(demo_not_installed(request.ref));
    }
  }
  co_return locked->plan_install(*requests);
}

AsyncResult<backend::JobStarted> DemoBackend::profile_missing_install(std::string profile_id, std::vector<backend::MissingMod> mods,
                                                                      std::string plan_id, bool code_consent) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto user = require_online_user(); !user) co_return std::unexpected(std::move(user.error()));
  auto requests = demo_install_requests(mods);
  if (!requests) co_return std::unexpected(std::move(requests.error()));
  TakenInstallPlan taken;
  {
    auto locked = lock_state();
    if (locked->find_profile(profile_id) == nullptr) co_return std::unexpected(demo_profile_not_found());
    // The listed mods the library still lacks; checked before the take, so that a list with none
    // left keeps the plan stored. The job still reads each flag from the whole list: a mod the
    // library already held, left out of the kept entries, would otherwise come back enabled in the
    // profile where the list says off.
    if (auto kept = locked->missing_mods(mods); !kept) co_return std::unexpected(std::move(kept.error()));
    auto took = locked->take_install_plan(plan_id, code_consent);
    if (!took) co_return std::unexpected(std::move(took.error()));
    taken = std::move(*took);
  }
  std::vector<std::pair<DemoMod, DownloadCompletion>> downloads;
  downloads.reserve(taken.entries.size());
  for (auto& entry : taken.entries) {
    download_completion::InstallDisabled completion{entry};
    downloads.emplace_back(std::move(entry), DownloadCompletion{std::move(completion)});
  }
  DemoProfileCompletion input;
  input.download_ids = queue_downloads(std::move(downloads));
  input.requested_refs = std::move(taken.roots);
  input.profile_id = std::move(profile_id);
  input.missing = std::move(mods);
  input.event_refs = std::move(taken.refs);
  std::string job = start_demo_job(*this, backend::JobKind::install, [input = std::move(input)](DemoJobRun run) mutable {
    return demo_profile_missing_install_job(std::move(run), std::move(input));
  });
  co_return backend::JobStarted{std::move(job)};
}

}  // namespace qv::demo
