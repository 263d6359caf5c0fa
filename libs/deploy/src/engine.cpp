#include "qv/deploy/engine.hpp"

#include <sched.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace qv::deploy {

DeployEngine::DeployEngine(std::shared_ptr<Fs> fs, std::shared_ptr<GameRunningProbe> probe, FaultHook* hook)
    : fs_(std::move(fs)), probe_(std::move(probe)) {
  policy_.base_delay = std::chrono::milliseconds(50);
  policy_.attempts = 6;
  policy_.fault_hook = hook;
  // The processors this process may run on, which a container or `taskset` may keep below the
  // machine's count.
  unsigned n = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    n = static_cast<unsigned>(CPU_COUNT(&allowed));
  processors_ = n == 0 ? 1 : n;
}

DeployEngine DeployEngine::below(std::vector<Path> roots) const {
  DeployEngine view = *this;
  if (auto seen = fs_->below(std::move(roots))) view.fs_ = std::move(seen);
  return view;
}

DeployEngine DeployEngine::below(const InstallContext& ctx) const { return below(link_free_folders(ctx)); }

unsigned DeployEngine::worker_threads() const {
  constexpr unsigned kMost = 8;
  return std::clamp(processors_, 1u, kMost);
}

std::size_t LinkFallbackCache::TripleHash::operator()(
    const std::tuple<std::string_view, std::string_view, int>& t) const noexcept {
  std::size_t h = std::hash<std::string_view>{}(std::get<0>(t));
  h = h * 1000003u ^ std::hash<std::string_view>{}(std::get<1>(t));
  return h * 1000003u ^ static_cast<std::size_t>(std::get<2>(t));
}

bool LinkFallbackCache::contains(const Path& source_volume, const Path& target_volume, DeployMethod requested) const {
  std::lock_guard g(mutex_);
  return entries_.contains(std::tuple<std::string_view, std::string_view, int>(
      source_volume.native(), target_volume.native(), static_cast<int>(requested)));
}

void LinkFallbackCache::insert(const Path& source_volume, const Path& target_volume, DeployMethod requested) {
  std::lock_guard g(mutex_);
  entries_.insert({source_volume.native(), target_volume.native(), static_cast<int>(requested)});
}

DeployMethod DeployEngine::effective_method(const Path& source_volume, const Path& target_volume,
                                            DeployMethod requested) const {
  if (requested == DeployMethod::Copy) return DeployMethod::Copy;
  if (requested == DeployMethod::Hardlink && source_volume.native() != target_volume.native())
    return DeployMethod::Copy;
  if (fallback_->contains(source_volume, target_volume, requested)) return DeployMethod::Copy;
  return requested;
}

void DeployEngine::remember_copy_fallback(const Path& source_volume, const Path& target_volume,
                                          DeployMethod requested) {
  fallback_->insert(source_volume, target_volume, requested);
}

}  // namespace qv::deploy
