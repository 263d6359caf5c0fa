#include "qv/core/updates/revocation_checks.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "qv/core/library/lookups.hpp"
#include "qv/core/updates/revocation_store.hpp"
#include "qv/core/library/transaction_runner.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using manifest::RefParts;

namespace {

bool has_active(const RevocationList& list) {
  return std::any_of(list.items.begin(), list.items.end(), [](const Revocation& r) { return r.active(); });
}

// Whether the profile's first entry for the version's mod is switched on and names this version.
bool enabled_in(const std::optional<StoredProfile>& profile, const StoredVersion& version) {
  if (!profile) return false;
  for (const auto& e : profile->entries) {
    if (e.mod_ref == version.mod_ref) return e.enabled && e.version_id == version.id;
  }
  return false;
}

}  // namespace

void sort_revoked_rows(std::vector<RevokedMod>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const RevokedMod& a, const RevokedMod& b) {
    if (a.ref.owner != b.ref.owner) return a.ref.owner < b.ref.owner;
    if (a.ref.slug != b.ref.slug) return a.ref.slug < b.ref.slug;
    return a.version < b.version;
  });
}

RevocableVersion revocable_version(const StoredVersion& version, std::string name) {
  return {version.id, version.mod_ref, std::move(name), version.version, version.package_sha256};
}

const Revocation* select_revocation(const RevocationList& list, std::string_view version_id,
                                    const std::optional<Digest>& package_sha256) {
  const Revocation* chosen = nullptr;
  for (const auto& r : list.items) {
    if (!r.active() || !r.matches(version_id, package_sha256)) continue;
    if (!chosen || r.severity >= chosen->severity) chosen = &r;
  }
  return chosen;
}

CoreResult<std::vector<RevokedMod>> list_revoked_mods(LibraryRepo& repo, const std::string& install_id) {
  auto stored = load_stored_revocations(repo);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored || !has_active((*stored)->list)) return std::vector<RevokedMod>{};
  const RevocationList& list = (*stored)->list;

  std::optional<StoredProfile> profile;
  if (auto active = active_profile_of_install(repo, install_id)) profile = std::move(*active);

  auto versions = repo.list_install_versions(install_id);
  if (!versions) return std::unexpected(versions.error());

  std::vector<RevokedMod> rows;
  std::optional<std::map<RefParts, std::string>> names;  // the mods' display names, read once needed
  for (const auto& v : *versions) {
    const Revocation* r = select_revocation(list, v.id, v.package_sha256);
    if (!r) continue;
    if (!names) {
      auto mods = repo.list_mods(install_id);
      if (!mods) return std::unexpected(mods.error());
      names.emplace();
      for (const auto& m : *mods) names->emplace(m.mod_ref, m.name);
    }
    auto name = names->find(v.mod_ref);
    rows.push_back(RevokedMod{v.mod_ref, name != names->end() ? name->second : v.manifest.name, v.version.to_string(),
                              v.id, r->reason, r->severity, r->created_at, enabled_in(profile, v), std::nullopt});
  }
  sort_revoked_rows(rows);
  return rows;
}

CoreResult<bool> revocation_check_due(LibraryRepo& repo, platform::TimePoint now, std::chrono::nanoseconds max_age) {
  auto stored = load_stored_revocations(repo);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return true;
  const platform::TimePoint checked_at = (*stored)->checked_at;
  if (checked_at > now) return false;
  return now - checked_at >= max_age;
}

CoreResult<bool> revocation_check_due(const CorePorts& ports, std::chrono::nanoseconds max_age) {
  return revocation_check_due(*ports.repo, ports.clock->now(), max_age);
}

std::vector<DeployPlanIssue> revoked_version_issue(const std::optional<StoredRevocations>& stored,
                                                   const std::vector<RevocableVersion>& versions) {
  std::vector<DeployPlanIssue> issues;
  if (!stored) return issues;
  for (const auto& v : versions) {
    const Revocation* r = select_revocation(*stored, v);
    if (!r) continue;
    DeployPlanIssue issue;
    issue.message = fmt::format("{} {} was revoked by Quorvel ({}) and can't be deployed. Remove it or disable it.",
                                v.name, v.version.to_string(), platform::trim(r->reason));
    issue.mods.push_back(v.mod_ref);
    issue.severity = IssueSeverity::Error;
    issue.kind = IssueCode::Revoked;
    issues.push_back(std::move(issue));
  }
  return issues;
}

CoreResult<std::vector<RefParts>> disable_revoked_versions(LibraryRepo& repo, const std::string& install_id,
                                                             const RevocationList& list, platform::TimePoint now) {
  return run_in_transaction<std::vector<RefParts>>(repo, [&](LibraryRepo& tx) -> CoreResult<std::vector<RefParts>> {
    auto profiles = tx.list_profiles(install_id);
    if (!profiles) return std::unexpected(profiles.error());
    std::vector<RefParts> disabled;
    for (auto& profile : *profiles) {
      bool changed = false;
      for (auto& entry : profile.entries) {
        if (!entry.enabled) continue;
        auto version = tx.get_version(install_id, entry.version_id);
        if (!version) return std::unexpected(version.error());
        if (!*version) continue;
        const Revocation* r = select_revocation(list, (*version)->id, (*version)->package_sha256);
        if (!r) continue;
        platform::log_warn(kRevocationsLogTarget, "disabling a revoked mod version",
                           {{"mod_ref", entry.mod_ref.to_string()},
                            {"version", (*version)->version.to_string()},
                            {"reason", r->reason}});
        entry.enabled = false;
        disabled.push_back(entry.mod_ref);
        changed = true;
      }
      if (!changed) continue;
      profile.updated_at = now;
      if (auto saved = tx.save_profile(profile); !saved) return std::unexpected(saved.error());
    }
    return disabled;
  });
}

}  // namespace qv::core
