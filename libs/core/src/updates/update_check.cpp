#include "qv/core/updates/update_check.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "qv/core/session/platform_task_wait.hpp"
#include "qv/core/updates/update_service.hpp"
#include "qv/core/updates/update_settings.hpp"

namespace qv::core {
namespace {

UpdateCheckRequest update_check_request(const InstallContext& context, AutoUpdateMode mode) {
  UpdateCheckRequest request;
  request.game_build = context.install.build_version;
  request.channel = RequestChannel::Release;
  UpdatePlanItemWalk walk(context, mode);
  while (auto item = next_update_plan_item(walk)) {
    // The request sends a mod set to never as notify: the service still reports its updates, they
    // are only never applied.
    item->policy = effective_update_policy(item->policy, mode);
    request.mods.push_back(std::move(*item));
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
    auto answer = wait_platform_task(api.check_updates(std::move(chunk)));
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

std::optional<UpdateCheckMod> next_update_plan_item(UpdatePlanItemWalk& walk) {
  const auto& mods = walk.context->mods;
  while (walk.position < mods.size()) {
    const StoredMod& mod = mods[walk.position++];
    if (mod.source == ModSource::Local) continue;
    const StoredVersion* current = current_installed_version(*walk.context, mod.mod_ref);
    if (current == nullptr) continue;
    // A mod that follows the user's choice (notify) counts as auto while the mode is auto; every
    // other stored policy stands.
    UpdatePolicy policy = mod.update_policy;
    if (policy == UpdatePolicy::Notify && walk.mode == AutoUpdateMode::Auto) policy = UpdatePolicy::Auto;
    return UpdateCheckMod{mod.mod_ref, current->version, policy};
  }
  return std::nullopt;
}

CoreResult<UpdateCheckOutcome> check_mod_updates(const CorePorts& ports, const InstallContext& context,
                                                 AutoUpdateMode mode) {
  const UpdateCheckRequest request = update_check_request(context, mode);
  UpdateCheckOutcome outcome;
  if (!request.mods.empty()) {
    auto candidates = ask_in_chunks(*ports.api, request);
    if (!candidates) return std::unexpected(candidates.error());
    outcome.candidates = std::move(*candidates);
  }
  keep_one_newer_per_mod(outcome.candidates);
  auto stored = store_update_candidates(*ports.repo, context.install.id, outcome.candidates);
  if (!stored) return std::unexpected(stored.error());
  outcome.stored = *stored;
  if (outcome.stored) {
    ModsChanged changed{context.install.id, {}};
    for (const auto& candidate : outcome.candidates) changed.mod_refs.push_back(candidate.ref);
    ports.events->forward_core_event(std::move(changed));
  }
  return outcome;
}

}  // namespace qv::core
