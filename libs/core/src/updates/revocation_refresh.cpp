#include "qv/core/updates/revocation_refresh.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/core/core_events.hpp"
#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core/updates/revocation_checks.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/gsd/revocation_list.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using manifest::RefParts;

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::uint64_t active_count(const RevocationList& list) {
  return static_cast<std::uint64_t>(
      std::count_if(list.items.begin(), list.items.end(), [](const Revocation& r) { return r.active(); }));
}

}  // namespace

RevocationList revocation_list_to_core(const gsd::RevocationList& list) {
  RevocationList out;
  out.generated_at = list.generated_at;
  out.key_id = list.key_id;
  out.items.reserve(list.items.size());
  for (const auto& item : list.items) {
    Revocation r;
    r.file_sha256 = lower_ascii(platform::trim(item.file_sha256));
    r.version_id = item.version_id;
    r.reason = item.reason;
    r.severity = revocation_severity_from_name(item.severity);
    r.created_at = item.created_at;
    if (item.withdrawn_at && !platform::trim(*item.withdrawn_at).empty()) r.withdrawn_at = item.withdrawn_at;
    out.items.push_back(std::move(r));
  }
  return out;
}

CoreResult<std::vector<RefParts>> disable_revoked_versions(const CorePorts& ports, const std::string& install_id) {
  LibraryRepo& repo = *ports.repo;
  auto stored = load_stored_revocations(repo);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored || active_count((*stored)->list) == 0) return std::vector<RefParts>{};
  auto refs = disable_revoked_versions(repo, install_id, (*stored)->list, ports.clock->now());
  if (!refs) return refs;
  std::sort(refs->begin(), refs->end());
  refs->erase(std::unique(refs->begin(), refs->end()), refs->end());
  if (!refs->empty()) {
    ports.events->forward_core_event(LibraryChanged{install_id, std::nullopt});
    ports.events->forward_core_event(ModsChanged{install_id, *refs});
  }
  return refs;
}

CoreResult<std::vector<RefParts>> note_withdrawn_revocations(const CorePorts& ports, const std::string& install_id,
                                                             const RevocationList& before, const RevocationList& after) {
  LibraryRepo& repo = *ports.repo;
  auto notices = load_reinstated_notices(repo);
  if (!notices) return std::unexpected(notices.error());
  auto versions = repo.list_install_versions(install_id);
  if (!versions) return std::unexpected(versions.error());

  std::vector<RefParts> reinstated;
  for (const auto& v : *versions) {
    const Revocation* was = select_revocation(before, v.id, v.package_sha256);
    if (!was) continue;
    if (select_revocation(after, v.id, v.package_sha256)) continue;  // still revoked
    std::string withdrawn_at = after.generated_at;
    for (const auto& item : after.items) {
      if (!item.active() && item.matches(v.id, v.package_sha256)) {
        withdrawn_at = *item.withdrawn_at;
        break;
      }
    }
    platform::log_info(kRevocationsLogTarget, "revocation withdrawn; the version stays off until the user turns it on",
                       {{"mod_ref", v.mod_ref.to_string()}, {"version", v.version.to_string()}});
    std::erase_if(*notices, [&](const ReinstatedNotice& n) { return n.install == install_id && n.version_id == v.id; });
    notices->push_back(
        ReinstatedNotice{install_id, v.mod_ref, v.id, was->reason, was->severity, was->created_at, withdrawn_at});
    reinstated.push_back(v.mod_ref);
  }
  if (!reinstated.empty()) {
    if (auto saved = save_reinstated_notices(repo, *notices); !saved) return std::unexpected(saved.error());
    ports.events->forward_core_event(ModsChanged{install_id, reinstated});
  }
  return reinstated;
}

CoreResult<RevocationRefreshOutcome> refresh_revocation_list(const CorePorts& ports) {
  LibraryRepo& repo = *ports.repo;
  auto previous = load_stored_revocations(repo);
  if (!previous) return std::unexpected(previous.error());
  std::optional<std::string> etag;
  if (*previous) etag = (*previous)->etag;

  auto fetched = wait_platform_task(ports.api->revocations(etag));
  if (!fetched) return std::unexpected(fetched.error());
  const platform::TimePoint now = ports.clock->now();

  RevocationRefreshOutcome outcome;
  StoredRevocations next;
  if (std::holds_alternative<RevocationListUnchanged>(*fetched)) {
    if (*previous) next = **previous;  // else an empty list: no items, empty texts, no tag
    next.checked_at = now;
  } else {
    auto& fresh = std::get<FetchedRevocations>(*fetched);
    if (*previous && fresh.list.predates((*previous)->list)) {
      return std::unexpected(CoreError::platform(
          409,
          fmt::format("refusing a revocation list from {} older than the stored one from {}", fresh.list.generated_at,
                      (*previous)->list.generated_at),
          "revocations_replayed"));
    }
    next = StoredRevocations{std::move(fresh.list), std::move(fresh.etag), now};
    outcome.updated = true;
  }
  if (auto saved = save_stored_revocations(repo, next); !saved) return std::unexpected(saved.error());

  auto installs = repo.list_installs();
  if (!installs) return std::unexpected(installs.error());
  for (const auto& install : *installs) {
    auto disabled = disable_revoked_versions(ports, install.id);
    if (!disabled) return std::unexpected(disabled.error());
    outcome.disabled.insert(outcome.disabled.end(), disabled->begin(), disabled->end());
    if (*previous && outcome.updated) {
      auto reinstated = note_withdrawn_revocations(ports, install.id, (*previous)->list, next.list);
      if (!reinstated) return std::unexpected(reinstated.error());
      outcome.reinstated.insert(outcome.reinstated.end(), reinstated->begin(), reinstated->end());
    }
  }
  outcome.items = active_count(next.list);
  return outcome;
}

}  // namespace qv::core
