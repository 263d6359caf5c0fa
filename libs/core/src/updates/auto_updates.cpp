#include "qv/core/updates/auto_updates.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/core/install/install_context.hpp"
#include "qv/core/install/install_progress.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/core/updates/update_settings.hpp"
#include "qv/platform/log.hpp"

namespace qv::core {

using manifest::RefParts;

AutoUpdateItem make_auto_update_item(const ModUpdate& update, std::optional<std::string> reason) {
  return AutoUpdateItem{update.ref, update.name, update.from, update.to, std::move(reason)};
}

namespace {

void sort_items(std::vector<AutoUpdateItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const AutoUpdateItem& a, const AutoUpdateItem& b) { return a.ref < b.ref; });
}

// Nothing to tell: no update applied and none waiting for review, or only the review list the
// stored report of the same install already holds.
bool report_is_news(const AutoUpdateReport& report, const std::optional<AutoUpdateReport>& stored) {
  if (report.updated.empty() && report.needs_consent.empty()) return false;
  if (stored && stored->install_id == report.install_id && report.updated.empty() &&
      stored->needs_consent == report.needs_consent) {
    return false;
  }
  return true;
}

}  // namespace

CoreResult<bool> auto_update_wanted(const CorePorts& ports, const std::string& install_id) {
  auto mode = read_auto_update_mode(*ports.repo);
  if (!mode) return std::unexpected(mode.error());
  if (*mode != AutoUpdateMode::Off) return true;
  auto mods = ports.repo->list_mods(install_id);
  if (!mods) return std::unexpected(mods.error());
  return std::any_of(mods->begin(), mods->end(), [](const StoredMod& m) {
    return m.source == ModSource::Platform && m.update_policy == UpdatePolicy::Auto;
  });
}

CoreResult<std::optional<AutoUpdateReport>> run_auto_updates(UpdateService& service, AutoUpdateHost& host,
                                                             bool scheduled, std::shared_ptr<const CancelFlag> cancel) {
  using Outcome = std::optional<AutoUpdateReport>;
  const CorePorts& ports = service.ports();
  LibraryRepo& repo = *ports.repo;
  auto install = current_game_install(repo);
  if (!install) return Outcome{};
  const std::string install_id = install->id;

  host.copy_update_mode();

  if (scheduled) {
    auto wanted = auto_update_wanted(ports, install_id);
    if (!wanted) return std::unexpected(wanted.error());
    if (!*wanted) return Outcome{};
    auto due = auto_update_check_due(ports, install_id);
    if (!due) return std::unexpected(due.error());
    if (!*due) return Outcome{};
  }

  if (!cancel) cancel = std::make_shared<const CancelFlag>(false);

  if (scheduled) {
    auto checked = check_mod_updates(service, install_id);
    if (!checked) return std::unexpected(checked.error());
    if (auto recorded = record_auto_update_check(repo, install_id, ports.clock->now()); !recorded) {
      return std::unexpected(recorded.error());
    }
  }

  auto definition = ports.gsd->definition_for(kGameId);
  if (!definition) return std::unexpected(definition.error());
  auto context = load_install_context(repo, install_id, *definition);
  if (!context) return std::unexpected(context.error());
  auto mode = read_auto_update_mode(repo);
  if (!mode) return std::unexpected(mode.error());
  auto revocations = load_stored_revocations(repo);
  if (!revocations) return std::unexpected(revocations.error());

  AutoUpdateReport report;
  report.at = ports.clock->now();
  report.id = fmt::format("{}-{}", install_id, platform::to_unix_millis(report.at));
  report.install_id = install_id;

  std::vector<ModUpdate> to_apply;
  for (auto& update : collect_pending_updates(*context, *mode)) {
    auto mod = std::find_if(context->mods.begin(), context->mods.end(),
                            [&](const StoredMod& m) { return m.mod_ref == update.ref; });
    if (mod == context->mods.end()) continue;
    UpdatePolicy policy = mod->update_policy;
    if (policy == UpdatePolicy::Notify && *mode == AutoUpdateMode::Auto) policy = UpdatePolicy::Auto;
    if (policy == UpdatePolicy::Pinned || policy == UpdatePolicy::Never) continue;
    if (policy == UpdatePolicy::Notify) {
      ++report.available;
      continue;
    }
    if (!update.compatible) {
      ++report.available;
      report.skipped.push_back(make_auto_update_item(update, std::string(kNotCompatibleReason)));
    } else if (*revocations && select_revocation((*revocations)->list, update.version_id, std::nullopt) != nullptr) {
      report.skipped.push_back(make_auto_update_item(update, std::string(kRevokedReason)));
    } else if (update.code_consent) {
      report.needs_consent.push_back(make_auto_update_item(update, std::string(kRunsCodeReason)));
    } else {
      to_apply.push_back(std::move(update));
    }
  }

  const ProgressSink quiet;
  for (const auto& update : to_apply) {
    if (ports.game && ports.game->is_running(context->install)) {
      report.postponed = std::string(kGameRunningNote);
      break;
    }
    if (auto busy = host.busy_reason()) {
      report.postponed = std::move(*busy);
      break;
    }
    if (cancel->load()) return std::unexpected(CoreError::cancelled());
    auto applied = apply_mod_updates(service, install_id, {update.ref}, quiet, cancel, false, false);
    if (applied) {
      report.updated.push_back(make_auto_update_item(update));
      continue;
    }
    const CoreError& error = applied.error();
    if (const auto* offline = error.get_if<error_kind::Offline>()) {
      report.postponed = fmt::format("offline: {}", offline->message);
      break;
    }
    if (const auto* denied = error.get_if<error_kind::PermissionDenied>()) {
      report.needs_consent.push_back(make_auto_update_item(update, denied->message));
      continue;
    }
    if (error.is<error_kind::Cancelled>()) return std::unexpected(error);
    platform::log_warn(kUpdatesLogTarget, "automatic update failed",
                       {{"mod_ref", update.ref.to_string()}, {"error", error.message()}});
    report.skipped.push_back(make_auto_update_item(update, error.message()));
  }

  sort_items(report.updated);
  sort_items(report.needs_consent);
  sort_items(report.skipped);

  auto stored = read_auto_update_report(repo);
  if (!stored) return std::unexpected(stored.error());
  if (report_is_news(report, *stored)) {
    if (auto put = repo.put_setting(std::string(kAutoUpdateReportKey), report.to_value()); !put) {
      return std::unexpected(put.error());
    }
    std::vector<RefParts> refs;
    for (const auto& item : report.updated) refs.push_back(item.ref);
    for (const auto& item : report.needs_consent) refs.push_back(item.ref);
    std::sort(refs.begin(), refs.end());
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    ports.events->forward_core_event(ModsChanged{install_id, std::move(refs)});
  }

  platform::log_info(kUpdatesLogTarget, "automatic update run",
                     {{"install", install_id},
                      {"updated", report.updated.size()},
                      {"needs_consent", report.needs_consent.size()},
                      {"skipped", report.skipped.size()},
                      {"available", report.available},
                      {"postponed", report.postponed.value_or("")}});
  return Outcome(std::move(report));
}

}  // namespace qv::core
