// The demo's install plans: planning requested mods with their dependencies, keeping plans until
// they are confirmed, and checking afterwards that the mods arrived.
#include "qv/demo/demo_state.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/demo/demo_catalog.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {
namespace {

constexpr std::size_t kMaxStoredPlans = 64;

int compat_rank(CompatStatus compat) {
  switch (compat) {
    case CompatStatus::Compatible: return 0;
    case CompatStatus::Unknown: return 1;
    case CompatStatus::NeedsUpdate: return 2;
    case CompatStatus::Incompatible: return 3;
  }
  return 0;
}

}  // namespace

backend::InstallPlanItem demo_plan_item(const DemoCatalogMod& mod, backend::PlanItemReason reason) {
  backend::InstallPlanItem item;
  item.ref = mod.mod.ref;
  item.name = mod.mod.name;
  item.version = mod.mod.version;
  item.version_id = demo_version_id(mod.mod.ref, mod.mod.version);
  item.reason = reason;
  item.size_bytes = mod.mod.size_bytes;
  item.already_installed = false;
  item.has_code = mod.mod.has_code;
  item.compat = mod.mod.compat;
  item.scan_status = mod.mod.scan_status;
  item.verified_creator = mod.mod.verified_creator;
  return item;
}

void apply_demo_plan_compat(backend::InstallPlan& plan, std::string_view game_build) {
  CompatStatus worst = CompatStatus::Compatible;
  for (const auto& item : plan.items) {
    if (!item.already_installed && compat_rank(item.compat) > compat_rank(worst)) worst = item.compat;
  }
  switch (worst) {
    case CompatStatus::NeedsUpdate:
      plan.issues.push_back(core::Issue{fmt::format("Waiting for an update for game build {}.", game_build),
                                        core_types::IssueSeverity::Warning, std::nullopt});
      break;
    case CompatStatus::Incompatible:
      plan.issues.push_back(core::Issue{fmt::format("Not compatible with your game build {}.", game_build),
                                        core_types::IssueSeverity::Error, std::nullopt});
      break;
    case CompatStatus::Unknown:
      plan.issues.push_back(core::Issue{fmt::format("Not tested with game build {} yet.", game_build),
                                        core_types::IssueSeverity::Warning, std::nullopt});
      break;
    case CompatStatus::Compatible:
      break;
  }
  plan.compat = worst;
}

DemoCatalogMod demo_catalog_mod(const DemoState& state, std::string_view ref,
                                const std::optional<std::string>& version) {
  DemoCatalogMod out;
  if (auto found = state.catalog.find(std::string(ref)); found != state.catalog.end()) {
    out = found->second;
  } else {
    out = generate_demo_mod(fnv1a64(ref) % 997, state.game_build);
    out.mod.ref = std::string(ref);
    if (auto parts = backend::split_mod_ref(ref)) {
      out.mod.name = title_from_slug(parts->second);
      out.mod.author = title_from_slug(parts->first);
    }
    out.mod.compat = CompatStatus::Unknown;
    out.pendingUpdate.reset();
    out.mod.update_available.reset();
    out.dependencies.clear();
    out.previousVersions.clear();
    out.set_version("1.0.0");
  }
  if (version) out.set_version(*version);
  return out;
}

void DemoState::store_install_plan(backend::InstallPlan plan) {
  if (install_plans.size() > kMaxStoredPlans) install_plans.clear();
  std::string id = plan.plan_id;
  install_plans.insert_or_assign(std::move(id), std::move(plan));
}

backend::InstallPlan DemoState::plan_install(const std::vector<DemoInstallRequest>& requests) {
  backend::InstallPlan plan;
  auto planned = [&](std::string_view ref) {
    return std::ranges::any_of(plan.items, [&](const backend::InstallPlanItem& item) { return item.ref == ref; });
  };
  for (const auto& request : requests) {
    if (planned(request.ref)) continue;
    if (const DemoMod* installed = find_library_mod(request.ref)) {
      backend::InstallPlanItem item;
      item.ref = installed->mod.ref;
      item.name = installed->mod.name;
      item.version = installed->mod.version;
      item.version_id = installed->mod.version_id;
      item.reason = backend::PlanItemReason::Requested;
      item.size_bytes = 0;
      item.already_installed = true;
      item.has_code = installed->mod.has_code;
      item.verified_creator = installed->mod.verified_creator;
      item.compat = installed->mod.compat;
      item.scan_status = installed->mod.scan_status;
      plan.items.push_back(std::move(item));
      continue;
    }
    const DemoMod record = demo_catalog_mod(*this, request.ref, request.version);
    plan.items.push_back(demo_plan_item(record, backend::PlanItemReason::Requested));
    for (const auto& dep : record.dependencies) {
      if (dep.relation != backend::DependencyRelation::Required) continue;
      if (dep.ref.starts_with("loader:")) continue;
      if (find_library_mod(dep.ref) != nullptr || planned(dep.ref)) continue;
      if (auto listed = catalog.find(dep.ref); listed != catalog.end()) {
        plan.items.push_back(demo_plan_item(listed->second, backend::PlanItemReason::Dependency));
      } else {
        plan.issues.push_back(core::Issue{
            fmt::format("{} needs {} ({}), which isn't available.", record.mod.name, dep.ref, dep.range),
            core_types::IssueSeverity::Error, std::nullopt});
      }
    }
  }

  const backend::InstallPlanItem* root = nullptr;
  for (const auto& item : plan.items) {
    if (item.already_installed) continue;
    if (root == nullptr) root = &item;
    plan.total_bytes += item.size_bytes;
    plan.requires_code_consent = plan.requires_code_consent || item.has_code;
  }
  apply_demo_plan_compat(plan, game_build);
  if (root == nullptr && !plan.items.empty()) root = &plan.items.front();
  if (root != nullptr) plan.root = {root->ref, root->version, root->version_id};
  plan.plan_id = backend::random_uuid("plan");
  store_install_plan(plan);
  return plan;
}

std::vector<DemoMod> collect_demo_plan_mods(const DemoState& state, const std::vector<backend::InstallPlanItem>& items) {
  std::vector<DemoMod> out;
  for (const auto& item : items) {
    if (item.already_installed) continue;
    DemoMod record = demo_catalog_mod(state, item.ref, item.version);
    record.mod.name = item.name;
    record.mod.size_bytes = item.size_bytes;
    out.push_back(std::move(record));
  }
  return out;
}

std::expected<TakenInstallPlan, AppError> DemoState::take_install_plan(std::string_view plan_id, bool code_consent) {
  // The plan's id is looked up without the blanks around it.
  auto found = install_plans.find(std::string(platform::trim(plan_id)));
  if (found == install_plans.end()) {
    return std::unexpected(demo_error(backend::ErrorCode::NotFound,
                                      "This install plan expired. Open the install dialog again."));
  }
  const backend::InstallPlan& plan = found->second;
  if (!code_consent && plan.requires_code_consent) {
    return std::unexpected(demo_error(backend::ErrorCode::PermissionDenied,
                                      "This install contains code. Confirm that you trust it to continue."));
  }
  for (const auto& issue : plan.issues) {
    if (issue.severity == core_types::IssueSeverity::Error) {
      return std::unexpected(demo_error(backend::ErrorCode::DependencyUnsatisfied, issue.message));
    }
  }
  backend::InstallPlan taken = std::move(found->second);
  install_plans.erase(found);
  TakenInstallPlan out;
  out.entries = collect_demo_plan_mods(*this, taken.items);
  out.refs.reserve(taken.items.size());
  for (const auto& item : taken.items) {
    out.refs.push_back(item.ref);
    if (item.reason == backend::PlanItemReason::Requested) out.roots.push_back(item.ref);
  }
  out.items = std::move(taken.items);
  out.root = std::move(taken.root);
  return out;
}

std::expected<std::vector<backend::MissingMod>, AppError> DemoState::missing_mods(
    const std::vector<backend::MissingMod>& mods) const {
  std::vector<backend::MissingMod> kept;
  for (const auto& mod : mods) {
    if (find_library_mod(mod.ref) == nullptr) kept.push_back(mod);
  }
  if (kept.empty()) return std::unexpected(demo_error(backend::ErrorCode::Validation, "Nothing to install."));
  return kept;
}

std::expected<void, AppError> check_demo_mods_installed(const std::vector<DemoCatalogMod>& library,
                                                        const std::vector<std::string>& refs) {
  std::vector<std::string> missing;
  for (const auto& ref : refs) {
    const bool present = std::ranges::any_of(library, [&](const DemoMod& mod) { return mod.mod.ref == ref; });
    if (!present) missing.push_back(ref);
  }
  if (missing.empty()) return {};
  return std::unexpected(demo_error(backend::ErrorCode::DependencyUnsatisfied,
                                    fmt::format("{} couldn't be installed: {}.",
                                                missing.size() == 1 ? "A mod" : "Some mods",
                                                fmt::join(missing, ", "))));
}

std::expected<std::vector<DemoInstallRequest>, AppError> demo_install_requests(
    const std::vector<backend::MissingMod>& mods) {
  if (mods.empty()) return std::unexpected(demo_error(backend::ErrorCode::Validation, "Nothing to install."));
  std::vector<DemoInstallRequest> out;
  out.reserve(mods.size());
  for (const auto& mod : mods) {
    if (auto split = backend::split_mod_ref(mod.ref); !split) return std::unexpected(std::move(split.error()));
    if (!platform::Version::parse(mod.version)) {
      return std::unexpected(
          demo_error(backend::ErrorCode::Validation, fmt::format("\"{}\" isn't a version.", mod.version)));
    }
    out.push_back({mod.ref, mod.version, mod.enabled});
  }
  return out;
}

}  // namespace qv::demo
