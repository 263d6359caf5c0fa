#pragma once
// The engine object shared by every deploy, rollback, recovery and preflight of the process.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "qv/deploy/fsops.hpp"
#include "qv/deploy/install_context.hpp"

namespace qv::deploy {

// Whether the game of an install is running, answered by the game service (or by process names
// alone). Callable from any thread.
class GameRunningProbe {
 public:
  virtual ~GameRunningProbe() = default;
  virtual bool is_game_running(const InstallContext& ctx) = 0;
};

struct ApplyProgress {
  Path path;
  std::string phase;  // "applying" or "rollingBack"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

using ProgressFn = std::function<void(const ApplyProgress&)>;
using CancelFlag = std::atomic<bool>;

// The memory of volume pairs between which a requested link could not be made: a placement with
// the same (source volume, target volume, requested method) copies from the start, in this and
// every later deploy of the process. Entries are only ever added; each look-up or insert holds the
// lock for itself alone.
class LinkFallbackCache {
 public:
  bool contains(const Path& source_volume, const Path& target_volume, DeployMethod requested) const;
  void insert(const Path& source_volume, const Path& target_volume, DeployMethod requested);

 private:
  // Hashes a triple held or a triple of views alike, so that a look-up per op copies no text.
  struct TripleHash {
    using is_transparent = void;
    std::size_t operator()(const std::tuple<std::string_view, std::string_view, int>& t) const noexcept;
    std::size_t operator()(const std::tuple<std::string, std::string, int>& t) const noexcept {
      return (*this)(std::tuple<std::string_view, std::string_view, int>(std::get<0>(t), std::get<1>(t), std::get<2>(t)));
    }
  };
  mutable std::mutex mutex_;
  std::unordered_set<std::tuple<std::string, std::string, int>, TripleHash, std::equal_to<>> entries_;
};

class DeployEngine {
 public:
  DeployEngine(std::shared_ptr<Fs> fs, std::shared_ptr<GameRunningProbe> probe, FaultHook* hook = nullptr);
  // This engine over its file system as seen below `roots` (Fs::below): nothing it writes, moves or
  // deletes there is reached through a link. It shares the rest, the memory of link fall-backs too.
  DeployEngine below(std::vector<Path> roots) const;
  // The same below the install's folders whose links are never followed (link_free_folders).
  DeployEngine below(const InstallContext& ctx) const;

  Fs& fs() const { return *fs_; }
  const RetryPolicy& policy() const { return policy_; }
  GameRunningProbe& game_probe() const { return *probe_; }
  FaultHook* fault_hook() const { return policy_.fault_hook; }

  DeployMethod effective_method(const Path& source_volume, const Path& target_volume, DeployMethod requested) const;
  void remember_copy_fallback(const Path& source_volume, const Path& target_volume, DeployMethod requested);

  // Logical processors this process may run on; tests may pretend another count.
  unsigned processors() const { return processors_; }
  // Threads a deploy keeps busy side by side (placing files, checking them): one a processor, at
  // most eight.
  unsigned worker_threads() const;
  void set_processors(unsigned n) { processors_ = n; }
  void set_retry_policy(RetryPolicy p) { policy_ = p; }

 private:
  std::shared_ptr<Fs> fs_;
  std::shared_ptr<GameRunningProbe> probe_;
  RetryPolicy policy_;
  unsigned processors_;
  std::shared_ptr<LinkFallbackCache> fallback_ = std::make_shared<LinkFallbackCache>();
};

}  // namespace qv::deploy
