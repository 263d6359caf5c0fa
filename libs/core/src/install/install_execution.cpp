#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "qv/core/install/install_plan_checks.hpp"
#include "qv/core/install/install_service.hpp"
#include "qv/core/install/install_staging.hpp"
#include "qv/core/library/library_service.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/session/platform_task_wait.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

// Takes the plan out of the store when it may run; a refused plan stays stored.
CoreResult<StoredPlan> take_plan(InstallService& service, const std::string& plan_id, bool code_consent) {
  auto lock = service.lock_state();
  auto& state = service.state();
  auto it = state.plans.find(plan_id);
  if (it == state.plans.end()) return std::unexpected(CoreError::not_found("Install plan", plan_id));
  std::vector<std::string> errors;
  for (const auto& issue : it->second.plan.issues) {
    if (issue.severity == IssueSeverity::Error) errors.push_back(issue.message);
  }
  if (!errors.empty()) {
    std::string first = errors.front();
    return std::unexpected(CoreError::dependency_unsatisfied(std::move(first), std::move(errors)));
  }
  if (!code_consent && it->second.plan.requires_code_consent) {
    return std::unexpected(
        CoreError::permission_denied(std::string(kCodeConsentNeeded)));
  }
  StoredPlan plan = std::move(it->second);
  discard_install_plan(service, plan_id, lock);
  return plan;
}

// Downloads, verifies and stages one planned version.
CoreResult<StoredVersion> install_one(const CorePorts& ports, const StoredInstall& install, const StoredPlan& plan,
                                      const ResolvedItem& r, const ProgressSink& progress, std::uint64_t& done,
                                      std::uint64_t total, const CodeGate* gate, bool code_consent,
                                      const std::shared_ptr<const CancelFlag>& cancel) {
  progress.report(done, total, fmt::format("Downloading {} {}", r.name, r.version.to_string()));
  const DownloadTicketRequest wanted{r.version_id, r.file_id};
  auto ticket = wait_platform_task(ports.api->download_ticket(wanted));
  if (!ticket) return std::unexpected(ticket.error());
  if (ticket->sha256 != r.sha256) {
    return std::unexpected(CoreError::hash_mismatch(ticket->filename, digest_hex(r.sha256), digest_hex(ticket->sha256)));
  }

  std::optional<RemoteMod> fetched_mod;
  const RemoteMod* mod = nullptr;
  if (auto known = plan.details.mods.find(r.ref); known != plan.details.mods.end()) {
    mod = &known->second;
  } else if (auto got = wait_platform_task(ports.api->get_mod(r.ref)); got) {
    fetched_mod = std::move(*got);
    mod = &*fetched_mod;
  }

  DownloadRequest request;
  request.url = ticket->url;
  request.file_name = ticket->filename;
  request.sha256 = ticket->sha256;
  request.size = ticket->size_bytes;
  request.expires_at = ticket->expires_at;
  request.blake3 = ticket->blake3;
  request.folder = downloads_dir(install);
  request.mod_ref = r.ref;
  request.name = r.name;
  request.version_id = r.version_id;
  if (mod) request.thumbnail_url = mod->thumbnail_url;
  request.version = r.version;

  auto active = ports.downloads->reuse(request);
  if (!active) return std::unexpected(active.error());
  std::string download_id;
  if (*active) {
    download_id = **active;
  } else {
    auto queued = ports.downloads->enqueue(std::move(request));
    if (!queued) return std::unexpected(queued.error());
    download_id = std::move(*queued);
  }
  ports.events->forward_core_event(DownloadsChanged{});
  auto path = ports.downloads->wait(download_id, cancel);
  if (!path) return std::unexpected(path.error());

  progress.report(++done, total, fmt::format("Verifying {}", r.name));
  auto verified = ports.archive->verify(*path, ExpectedHashes{ticket->size_bytes, ticket->sha256, ticket->blake3});
  if (!verified) return std::unexpected(verified.error());

  progress.report(++done, total, fmt::format("Installing {}", r.name));
  std::optional<RemoteVersionDetail> fetched_version;
  const RemoteVersionDetail* version = nullptr;
  if (auto known = plan.details.versions.find(r.version_id); known != plan.details.versions.end()) {
    version = &known->second;
  } else if ((fetched_version = fetch_version_details(ports, r.version_id))) {
    version = &*fetched_version;
  }
  RemoteMeta meta = build_remote_meta(r, mod, version);
  auto staged = stage_package_version(ports, install, *path, &r, meta, gate, *cancel, code_consent);
  if (!staged) return staged;
  progress.report(++done, total, "");
  return staged;
}

// Where a record's version stands in the plan; records of no planned version come first.
std::ptrdiff_t plan_position(const std::vector<ResolvedItem>& resolved, const std::string& version_id) {
  auto it = std::find_if(resolved.begin(), resolved.end(),
                         [&](const ResolvedItem& r) { return r.version_id == version_id; });
  return it == resolved.end() ? -1 : it - resolved.begin();
}

}  // namespace

CoreResult<std::vector<VersionRecord>> execute_install_plan(InstallService& service, const std::string& plan_id,
                                                            bool code_consent, const ProgressSink& progress,
                                                            const CodeGate* gate,
                                                            std::shared_ptr<const CancelFlag> cancel) {
  if (!cancel) cancel = std::make_shared<const CancelFlag>(false);
  auto plan = take_plan(service, plan_id, code_consent);
  if (!plan) return std::unexpected(plan.error());
  const CorePorts& ports = service.ports();
  auto install = get_game_install(*ports.repo, plan->install_id);
  if (!install) return std::unexpected(install.error());

  const std::size_t count = std::min(plan->plan.items.size(), plan->resolved.size());
  std::vector<const ResolvedItem*> work;
  for (std::size_t i = 0; i < count; ++i) {
    if (!plan->plan.items[i].already_installed) work.push_back(&plan->resolved[i]);
  }
  const std::uint64_t total = 3 * work.size();
  std::uint64_t done = 0;
  std::vector<VersionRecord> results;
  CoreResult<void> outcome;
  for (const ResolvedItem* r : work) {
    if (cancel->load()) {
      outcome = std::unexpected(CoreError::cancelled());
      break;
    }
    auto staged = install_one(ports, *install, *plan, *r, progress, done, total, gate, code_consent, cancel);
    if (!staged) {
      outcome = std::unexpected(staged.error());
      break;
    }
    results.push_back(std::move(*staged));
  }

  std::vector<StoredVersion> records = results;
  if (outcome) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!plan->plan.items[i].already_installed) continue;
      auto held = ports.repo->get_version(install->id, plan->resolved[i].version_id);
      if (!held) return std::unexpected(held.error());
      if (*held) records.push_back(std::move(**held));
    }
    std::stable_sort(records.begin(), records.end(), [&](const StoredVersion& a, const StoredVersion& b) {
      return plan_position(plan->resolved, a.id) < plan_position(plan->resolved, b.id);
    });
  }
  std::vector<manifest::RefParts> dependencies;
  for (const auto& r : plan->resolved) {
    if (r.reason == InstallReason::Dependency) dependencies.push_back(r.ref);
  }
  if (!plan->set_install) {
    auto adopted = adopt_installed_versions(ports, *install, records, dependencies);
    if (!adopted) outcome = std::unexpected(adopted.error());
  }
  if (!outcome) return std::unexpected(outcome.error());
  return records;
}

}  // namespace qv::core
