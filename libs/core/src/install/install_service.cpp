#include "qv/core/install/install_service.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/core/library/lookups.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using manifest::RefParts;

InstallService::InstallService(CorePorts ports)
    : ports_(std::move(ports)), state_(std::make_shared<InstallServiceState>()) {}

namespace {

// Appends `id` to `ids`; when the list held `limit` or more ids before, drops the oldest ones (and
// their entries) until it holds `limit`.
template <class Map>
void append_bounded(std::vector<std::string>& ids, Map& map, std::string id, std::size_t limit) {
  const bool full = ids.size() >= limit;
  ids.push_back(std::move(id));
  if (!full) return;
  while (ids.size() > limit) {
    if (auto it = map.find(ids.front()); it != map.end()) map.erase(it);
    ids.erase(ids.begin());
  }
}

}  // namespace

void InstallService::store_plan(std::string plan_id, StoredPlan plan) {
  auto lock = lock_state();
  state_->plans.insert_or_assign(plan_id, std::move(plan));
  append_bounded(state_->plan_ids, state_->plans, std::move(plan_id), kMaxStoredPlans);
}

void InstallService::remember_wizard(std::string wizard_id, PendingWizard wizard) {
  auto lock = lock_state();
  state_->wizards.insert_or_assign(wizard_id, std::move(wizard));
  append_bounded(state_->wizard_ids, state_->wizards, std::move(wizard_id), kMaxPendingWizards);
}

CoreResult<InstallPlan> InstallService::plan_install(const std::string& install_id, const RefParts& mod_ref,
                                                     const std::optional<platform::Version>& version) {
  ModRequirement requirement{mod_ref, version ? manifest::exact_version_requirement(*version)
                                              : manifest::any_version_requirement()};
  return plan_install_items({std::move(requirement)}, *this, install_id);
}

CoreResult<InstallPlan> InstallService::plan_install_set(const std::string& install_id,
                                                         std::vector<ModRequirement> requirements) {
  auto plan = plan_install_items(std::move(requirements), *this, install_id);
  if (!plan) return plan;
  auto lock = lock_state();
  if (auto it = state_->plans.find(plan->plan_id); it != state_->plans.end()) it->second.set_install = true;
  return plan;
}

int compat_rank(CompatStatus compat) {
  switch (compat) {
    case CompatStatus::Compatible:
      return 0;
    case CompatStatus::Unknown:
      return 1;
    case CompatStatus::NeedsUpdate:
      return 2;
    case CompatStatus::Incompatible:
      return 3;
  }
  return 1;
}

std::optional<RemoteVersionDetail> fetch_version_details(const CorePorts& ports, const std::string& version_id) {
  auto detail = wait_platform_task(ports.api->get_version(version_id));
  if (!detail) {
    platform::log_debug(kInstallLogTarget, "version details unavailable",
                        {{"version", version_id}, {"error", detail.error().message()}});
    return std::nullopt;
  }
  return std::move(*detail);
}

namespace {

std::string revocation_text(const ResolvedItem& item, const Revocation& revocation) {
  return fmt::format("{} {} was revoked by Quorvel ({}) and can't be installed.", item.name,
                     item.version.to_string(), platform::trim(revocation.reason));
}

Issue error_issue(std::string message) { return Issue{std::move(message), IssueSeverity::Error, std::nullopt}; }
Issue warning_issue(std::string message) { return Issue{std::move(message), IssueSeverity::Warning, std::nullopt}; }

}  // namespace

CoreResult<InstallPlan> plan_install_items(std::vector<ModRequirement> requirements, InstallService& service,
                                           const std::string& install_id) {
  const CorePorts& ports = service.ports();
  LibraryRepo& repo = *ports.repo;
  auto install = get_game_install(repo, install_id);
  if (!install) return std::unexpected(install.error());
  if (requirements.empty()) return std::unexpected(CoreError::validation("Nothing to install."));
  const RefParts root_ref = requirements.front().mod_ref;

  auto installed = active_profile_enabled_versions(repo, install_id);
  if (!installed) return std::unexpected(installed.error());
  ResolveRequest request;
  request.requirements = std::move(requirements);
  request.installed = std::move(*installed);
  request.game_build = install->build_version;
  request.channel = RequestChannel::Release;
  auto graph = wait_platform_task(ports.api->resolve(std::move(request)));
  if (!graph) return std::unexpected(graph.error());

  std::vector<Issue> issues;
  for (const auto& u : graph->unsatisfiable) issues.push_back(error_issue(fmt::format("{} ({}): {}", u.ref, u.range, u.reason)));

  auto revocations = load_stored_revocations(repo);
  if (!revocations) return std::unexpected(revocations.error());

  PlanDetails details;
  std::vector<InstallPlanItem> items;
  for (const auto& r : graph->plan) {
    if (*revocations) {
      if (const Revocation* revoked = select_revocation((*revocations)->list, r.version_id, r.sha256)) {
        issues.push_back(error_issue(revocation_text(r, *revoked)));
      }
    }
    auto held = repo.get_version(install_id, r.version_id);
    if (!held) return std::unexpected(held.error());
    const StoredVersion* library_version = *held ? &**held : nullptr;
    const RemoteMeta* stored_meta =
        library_version && library_version->remote_meta ? &*library_version->remote_meta : nullptr;

    std::optional<manifest::ScanStatus> scan_status;
    if (auto detail = fetch_version_details(ports, r.version_id)) {
      scan_status = detail->scan_status;
      details.versions.insert_or_assign(r.version_id, std::move(*detail));
    }
    if (!scan_status && stored_meta) scan_status = stored_meta->scan_status;

    std::optional<bool> verified_creator;
    if (stored_meta) {
      verified_creator = stored_meta->verified_creator;
    } else if (auto known = details.mods.find(r.ref); known != details.mods.end()) {
      verified_creator = known->second.verified_creator;
    } else if (auto fetched = wait_platform_task(ports.api->get_mod(r.ref)); fetched) {
      verified_creator = fetched->verified_creator;
      details.mods.emplace(r.ref, std::move(*fetched));
    } else {
      platform::log_debug(kInstallLogTarget, "mod details unavailable",
                          {{"mod_ref", r.ref.to_string()}, {"error", fetched.error().message()}});
    }

    auto mod = repo.find_mod(install_id, r.ref);
    if (!mod) return std::unexpected(mod.error());
    if (*mod && (*mod)->pinned_version && *(*mod)->pinned_version != r.version) {
      issues.push_back(error_issue(fmt::format("{} is pinned to {}, but {} is needed. Unpin it to continue.",
                                               r.ref.to_string(), (*mod)->pinned_version->to_string(),
                                               r.version.to_string())));
    }
    if (r.compat == CompatStatus::NeedsUpdate) {
      issues.push_back(warning_issue(fmt::format("{} {} was made for an older game build.", r.name, r.version.to_string())));
    } else if (r.compat == CompatStatus::Incompatible) {
      issues.push_back(
          warning_issue(fmt::format("{} {} is not compatible with your game build.", r.name, r.version.to_string())));
    }
    items.push_back(InstallPlanItem{r.ref, r.name, r.version.to_string(), r.version_id, r.reason, r.size_bytes,
                                    library_version != nullptr, r.has_code, r.compat, scan_status, verified_creator});
  }

  auto root = std::find_if(graph->plan.begin(), graph->plan.end(), [&](const ResolvedItem& r) { return r.ref == root_ref; });
  if (root == graph->plan.end()) {
    std::vector<std::string> texts;
    for (const auto& issue : issues) texts.push_back(issue.message);
    for (const auto& c : graph->conflicts) texts.push_back(fmt::format("{} and {} can't be used together: {}", c.a, c.b, c.reason));
    if (texts.empty()) return std::unexpected(CoreError::not_found("Mod", root_ref.to_string()));
    std::string first = texts.front();
    return std::unexpected(CoreError::dependency_unsatisfied(std::move(first), std::move(texts)));
  }
  auto cycles = check_install_plan(repo, install_id, graph->plan, details);
  if (!cycles) return std::unexpected(cycles.error());
  issues.insert(issues.end(), cycles->begin(), cycles->end());

  InstallPlan plan;
  for (const auto& c : graph->conflicts) {
    const bool a_planned = std::any_of(graph->plan.begin(), graph->plan.end(),
                                       [&](const ResolvedItem& r) { return r.ref.to_string() == c.a; });
    plan.conflicts.push_back(RefReason{a_planned ? c.b : c.a, c.reason});
  }
  plan.plan_id = ports.ids->new_id();
  plan.root = PlanRoot{root->ref, root->version.to_string(), root->version_id};
  for (const auto& item : items) {
    if (!item.already_installed) {
      plan.total_bytes += item.size_bytes;
      plan.requires_code_consent = plan.requires_code_consent || item.has_code;
    }
    if (compat_rank(item.compat) > compat_rank(plan.compat)) plan.compat = item.compat;
  }
  plan.items = std::move(items);
  plan.issues = std::move(issues);

  StoredPlan stored{install_id, plan, graph->plan, std::move(details), false};
  service.store_plan(plan.plan_id, std::move(stored));
  return plan;
}

}  // namespace qv::core
