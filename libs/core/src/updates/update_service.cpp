#include "qv/core/updates/update_service.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/core/install/install_context.hpp"
#include "qv/core/install/install_plan_checks.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/install/install_staging.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/updates/update_check.hpp"
#include "qv/core/updates/update_settings.hpp"
#include "qv/manifest/versions/version_range.hpp"
#include "qv/manifest/vocabulary.hpp"

namespace qv::core {

using manifest::RefParts;

namespace {

const StoredMod* find_mod(const InstallContext& context, const RefParts& mod_ref) {
  auto it = std::find_if(context.mods.begin(), context.mods.end(),
                         [&](const StoredMod& m) { return m.mod_ref == mod_ref; });
  return it == context.mods.end() ? nullptr : &*it;
}

CoreResult<InstallContext> load_context(const CorePorts& ports, const std::string& install_id) {
  auto definition = ports.gsd->definition_for(kGameId);
  if (!definition) return std::unexpected(definition.error());
  return load_install_context(*ports.repo, install_id, *definition);
}

CoreError update_not_found(const RefParts& mod_ref) { return CoreError::not_found("Update for", mod_ref.to_string()); }

// The code files of a version as the executor's code gate compares them.
CoreResult<CodeFileIndex> previous_code_files(LibraryRepo& repo, const std::string& install_id,
                                              const StoredVersion& version) {
  auto files = repo.list_version_files(install_id, version.id);
  if (!files) return std::unexpected(files.error());
  std::vector<PackageFile> package_files;
  package_files.reserve(files->size());
  for (const auto& file : *files) package_files.push_back(PackageFile{file.path, file.size, file.hash});
  return code_file_index(package_files, version.manifest);
}

}  // namespace

UpdateService::UpdateService(CorePorts ports, const InstallService& install)
    : ports_(std::move(ports)), install_(std::make_shared<InstallService>(install)) {}

std::shared_ptr<UpdateService> build_core_app(CorePorts ports, const InstallService& install) {
  return std::make_shared<UpdateService>(std::move(ports), install);
}

const StoredVersion* current_installed_version(const InstallContext& context, const RefParts& mod_ref) {
  return version_for_entry(context.versions, mod_ref, profile_entry_for(context.profile, mod_ref));
}

std::vector<ModUpdate> collect_pending_updates(const InstallContext& context, AutoUpdateMode mode) {
  std::vector<ModUpdate> out;
  for (const auto& [mod_ref, candidate] : context.updates) {
    const StoredMod* mod = find_mod(context, mod_ref);
    if (mod == nullptr) continue;
    const StoredVersion* current = current_installed_version(context, mod_ref);
    if (current == nullptr || !(candidate.to > current->version)) continue;
    ModUpdate update;
    update.ref = mod_ref;
    update.name = current->manifest.name;
    if (current->remote_meta) update.thumbnail_url = current->remote_meta->thumbnail_url;
    update.from = current->version.to_string();
    update.to = candidate.to.to_string();
    update.version_id = candidate.version_id;
    update.changelog_excerpt = candidate.changelog_excerpt;
    update.compatible = candidate.compatible;
    update.size_bytes = candidate.size_bytes;
    update.published_at = candidate.published_at;
    update.policy = effective_update_policy(mod->update_policy, mode);
    update.update_policy = update_policy_choice_of(mod->update_policy);
    update.code_consent = version_runs_code(*current);
    out.push_back(std::move(update));
  }
  return out;
}

CoreResult<std::vector<ModUpdate>> list_pending_updates(UpdateService& service, const std::string& install_id) {
  auto context = load_context(service.ports(), install_id);
  if (!context) return std::unexpected(context.error());
  auto mode = read_auto_update_mode(*service.ports().repo);
  if (!mode) return std::unexpected(mode.error());
  return collect_pending_updates(*context, *mode);
}

CoreResult<std::vector<ModUpdate>> check_mod_updates(UpdateService& service, const std::string& install_id) {
  const CorePorts& ports = service.ports();
  auto context = load_context(ports, install_id);
  if (!context) return std::unexpected(context.error());
  auto mode = read_auto_update_mode(*ports.repo);
  if (!mode) return std::unexpected(mode.error());
  auto checked = check_mod_updates(ports, *context, *mode);
  if (!checked) return std::unexpected(checked.error());
  return list_pending_updates(service, install_id);
}

const InstallPlanItem* first_uninstalled_plan_item(const std::vector<InstallPlanItem>& items,
                                                   const std::vector<StoredMod>& mods) {
  for (const auto& item : items) {
    const bool known = std::any_of(mods.begin(), mods.end(), [&](const StoredMod& m) { return m.mod_ref == item.ref; });
    if (!known) return &item;
  }
  return nullptr;
}

CoreResult<std::vector<StoredVersion>> apply_mod_updates(UpdateService& service, const std::string& install_id,
                                                         const std::vector<RefParts>& refs,
                                                         const ProgressSink& progress,
                                                         std::shared_ptr<const CancelFlag> cancel, bool code_consent,
                                                         bool allow_new_dependencies) {
  const CorePorts& ports = service.ports();
  auto context = load_context(ports, install_id);
  if (!context) return std::unexpected(context.error());

  // Every ref is checked before anything is planned.
  std::vector<ModRequirement> requests;
  for (const auto& mod_ref : refs) {
    const StoredMod* mod = find_mod(*context, mod_ref);
    if (mod == nullptr) return std::unexpected(CoreError::not_found("Mod", mod_ref.to_string()));
    if (mod->update_policy == UpdatePolicy::Pinned) {
      return std::unexpected(CoreError::conflict(fmt::format("{} is pinned. Unpin it to update it.", mod_ref.to_string())));
    }
    auto candidate = context->updates.find(mod_ref);
    if (candidate == context->updates.end()) return std::unexpected(update_not_found(mod_ref));
    const StoredVersion* current = current_installed_version(*context, mod_ref);
    if (current == nullptr || !(candidate->second.to > current->version)) {
      return std::unexpected(update_not_found(mod_ref));
    }
    requests.push_back(ModRequirement{mod_ref, manifest::exact_version_requirement(candidate->second.to)});
  }
  if (requests.empty()) return std::vector<StoredVersion>{};

  InstallService& installer = service.install();
  auto plan = plan_install_items(std::move(requests), installer, install_id);
  if (!plan) return std::unexpected(plan.error());
  auto refuse = [&](CoreError error) -> CoreResult<std::vector<StoredVersion>> {
    discard_install_plan(installer, plan->plan_id);
    return std::unexpected(std::move(error));
  };

  std::vector<std::string> errors;
  for (const auto& issue : plan->issues) {
    if (issue.severity == IssueSeverity::Error) errors.push_back(issue.message);
  }
  if (!errors.empty()) {
    std::string first = errors.front();
    return refuse(CoreError::dependency_unsatisfied(std::move(first), std::move(errors)));
  }
  if (!allow_new_dependencies) {
    if (const InstallPlanItem* item = first_uninstalled_plan_item(plan->items, context->mods)) {
      return refuse(CoreError::permission_denied(fmt::format(
          "The update needs {} {}, which isn't installed yet. Review the update to add it.", item->name, item->version)));
    }
  }

  CodeGate gate;
  if (!code_consent) {
    for (const auto& item : plan->items) {
      if (!item.has_code || item.already_installed) continue;
      const StoredVersion* current = current_installed_version(*context, item.ref);
      if (current == nullptr || !version_runs_code(*current)) {
        return refuse(CoreError::permission_denied(fmt::format(
            "{} {} runs code in your game. Review the update and confirm that you trust it.", item.name, item.version)));
      }
    }
    for (const auto& item : plan->items) {
      if (item.already_installed) continue;
      const StoredVersion* current = current_installed_version(*context, item.ref);
      if (current == nullptr) continue;
      auto files = previous_code_files(*ports.repo, install_id, *current);
      if (!files) return std::unexpected(files.error());
      gate.insert_or_assign(item.ref, std::move(*files));
    }
  }
  // Without consent the gate is the check: it refuses every code file that is new or changed,
  // also for a mod whose installed version already runs code. The player agreed to the code they
  // had; a changed plug-in is code they never saw, so it waits for their word (the page asks and
  // sends the same update again with consent, as it does for a refusal above). Its refusal names
  // the package by its "owner/slug", as the staging of a package writes it; the update's own
  // account of that text would name the mod by its display name.
  auto installed =
      execute_install_plan(installer, plan->plan_id, true, progress, code_consent ? nullptr : &gate, std::move(cancel));
  if (!installed) return std::unexpected(installed.error());

  auto stored = read_update_candidates(*ports.repo, install_id);
  if (!stored) return std::unexpected(stored.error());
  std::erase_if(*stored, [&](const UpdateCandidate& candidate) {
    return std::any_of(installed->begin(), installed->end(), [&](const StoredVersion& v) {
      return v.mod_ref == candidate.ref && !(v.version < candidate.to);
    });
  });
  if (auto written = ports.repo->put_setting(update_candidates_key(install_id), update_candidates_to_json_value(*stored));
      !written) {
    return std::unexpected(written.error());
  }
  return installed;
}

}  // namespace qv::core
