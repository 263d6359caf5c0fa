#include "qv/core/update_check.hpp"

#include <algorithm>

#include "qv/core/lookups.hpp"
#include "qv/core/update_settings.hpp"

namespace qv::core {
namespace {

// The version the active profile's entry points at, when that version is installed; else the
// highest installed version.
CoreResult<std::optional<platform::Version>> current_installed_version(LibraryRepo& repo,
                                                                       const std::string& install_id,
                                                                       const StoredProfile* profile,
                                                                       const manifest::RefParts& mod_ref) {
  if (profile != nullptr) {
    for (const auto& entry : profile->entries) {
      if (entry.mod_ref != mod_ref) continue;
      auto version = repo.get_version(install_id, entry.version_id);
      if (!version) return std::unexpected(version.error());
      if (*version) return std::optional<platform::Version>((*version)->version);
      break;
    }
  }
  auto versions = repo.list_versions(install_id, mod_ref);
  if (!versions) return std::unexpected(versions.error());
  if (versions->empty()) return std::optional<platform::Version>{};
  return std::optional<platform::Version>(versions->back().version);
}

CoreResult<UpdateCheckRequest> update_check_request(LibraryRepo& repo, const StoredInstall& install,
                                                    ReleaseChannel channel) {
  auto mode = read_auto_update_mode(repo);
  if (!mode) return std::unexpected(mode.error());
  auto profiles = repo.list_profiles(install.id);
  if (!profiles) return std::unexpected(profiles.error());
  const StoredProfile* profile = nullptr;
  for (const auto& p : *profiles) {
    if (p.is_active) profile = &p;
  }
  if (profile == nullptr && !profiles->empty()) profile = &profiles->front();
  auto mods = repo.list_mods(install.id);
  if (!mods) return std::unexpected(mods.error());

  UpdateCheckRequest request;
  request.game_build = install.build_version;
  request.channel = channel;
  for (const auto& mod : *mods) {
    if (mod.source == ModSource::Local) continue;
    auto version = current_installed_version(repo, install.id, profile, mod.mod_ref);
    if (!version) return std::unexpected(version.error());
    if (!*version) continue;
    request.mods.push_back({mod.mod_ref, std::move(**version), effective_update_policy(mod.update_policy, *mode)});
  }
  return request;
}

CoreResult<std::vector<UpdateCandidate>> ask_in_chunks(PlatformApi& api, const UpdateCheckRequest& request) {
  std::vector<UpdateCandidate> candidates;
  for (std::size_t first = 0; first < request.mods.size(); first += kUpdateCheckChunk) {
    UpdateCheckRequest chunk;
    chunk.game_build = request.game_build;
    chunk.channel = request.channel;
    const std::size_t last = std::min(request.mods.size(), first + kUpdateCheckChunk);
    chunk.mods.assign(request.mods.begin() + static_cast<std::ptrdiff_t>(first),
                      request.mods.begin() + static_cast<std::ptrdiff_t>(last));
    auto answer = api.check_updates(std::move(chunk));
    if (!answer) return std::unexpected(answer.error());
    std::move(answer->begin(), answer->end(), std::back_inserter(candidates));
  }
  return candidates;
}

// Newer versions only, sorted by owner then slug (stable), the first candidate of each mod kept.
void keep_one_newer_per_mod(std::vector<UpdateCandidate>& candidates) {
  std::erase_if(candidates, [](const UpdateCandidate& c) { return !(c.to > c.from); });
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const UpdateCandidate& a, const UpdateCandidate& b) { return a.ref < b.ref; });
  auto end = std::unique(candidates.begin(), candidates.end(),
                         [](const UpdateCandidate& a, const UpdateCandidate& b) { return a.ref == b.ref; });
  candidates.erase(end, candidates.end());
}

}  // namespace

UpdatePolicy effective_update_policy(UpdatePolicy policy, AutoUpdateMode mode) {
  if (policy == UpdatePolicy::Notify && mode == AutoUpdateMode::Auto) return UpdatePolicy::Auto;
  if (policy == UpdatePolicy::Never) return UpdatePolicy::Notify;
  return policy;
}

CoreResult<UpdateCheckOutcome> check_mod_updates(LibraryRepo& repo, PlatformApi& api, const std::string& install_id,
                                                 ReleaseChannel channel) {
  auto install = get_game_install(repo, install_id);
  if (!install) return std::unexpected(install.error());
  auto request = update_check_request(repo, *install, channel);
  if (!request) return std::unexpected(request.error());
  UpdateCheckOutcome outcome;
  if (!request->mods.empty()) {
    auto candidates = ask_in_chunks(api, *request);
    if (!candidates) return std::unexpected(candidates.error());
    outcome.candidates = std::move(*candidates);
  }
  keep_one_newer_per_mod(outcome.candidates);
  auto stored = store_update_candidates(repo, install_id, outcome.candidates);
  if (!stored) return std::unexpected(stored.error());
  outcome.stored = *stored;
  return outcome;
}

CoreResult<UpdateCheckOutcome> check_mod_updates(const CorePorts& ports, const std::string& install_id,
                                                 ReleaseChannel channel) {
  auto outcome = check_mod_updates(*ports.repo, *ports.api, install_id, channel);
  if (outcome && outcome->stored) {
    ModsChanged changed{install_id, {}};
    for (const auto& candidate : outcome->candidates) changed.mod_refs.push_back(candidate.ref);
    ports.events->forward_core_event(std::move(changed));
  }
  return outcome;
}

}  // namespace qv::core
