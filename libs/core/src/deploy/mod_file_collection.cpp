#include "qv/core/deploy/mod_file_collection.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qv/manifest/install_rules/install_evaluation.hpp"
#include "qv/platform/chunks_side_by_side.hpp"

namespace qv::core {

DeployTarget make_deploy_target(TargetRoot root, std::string path) {
  std::string key = manifest::lowercase_path_key(path);
  return DeployTarget{root, std::move(path), std::move(key)};
}

namespace {

// One version's files as its rules place them, in the order the rules give them, and the files
// its rules could not place.
struct PlacedFiles {
  std::vector<std::pair<DeployTarget, PlannedFile>> files;
  std::vector<std::size_t> hashes;  // of each file's target, as the collection looks it up
  std::vector<DeployPlanIssue> issues;
};

// Two targets that are one (the same root and key) hash alike.
std::size_t target_hash(const DeployTarget& target) {
  return std::hash<std::string_view>{}(target.key) ^
         (static_cast<std::size_t>(target.root) + 1) * static_cast<std::size_t>(0x9e3779b97f4a7c15ULL);
}

PlacedFiles place_version_files(const VersionView& view) {
  static const manifest::OptionValues kNoValues;
  PlacedFiles out;
  const StoredVersion& version = *view.version;
  const std::vector<StoredVersionFile>& rows = *view.files;
  // The rules see the recorded paths themselves; an entry finds its row again by its exact path.
  std::vector<std::string_view> paths;
  paths.reserve(rows.size());
  for (const auto& file : rows) paths.push_back(file.path);
  std::vector<std::size_t> by_path(rows.size());
  for (std::size_t i = 0; i < by_path.size(); ++i) by_path[i] = i;
  const auto path_less = [&](std::size_t a, std::size_t b) { return rows[a].path < rows[b].path; };
  if (!std::is_sorted(by_path.begin(), by_path.end(), path_less)) std::sort(by_path.begin(), by_path.end(), path_less);
  const auto row_of = [&](std::string_view path) -> const StoredVersionFile* {
    auto at = std::lower_bound(by_path.begin(), by_path.end(), path,
                               [&](std::size_t i, std::string_view p) { return rows[i].path < p; });
    return at != by_path.end() && rows[*at].path == path ? &rows[*at] : nullptr;
  };
  auto evaluation =
      manifest::evaluate_chosen_install_rules(version.manifest, view.options ? *view.options : kNoValues, paths);
  const std::string version_text = version.version.to_string();
  const core_types::SharedPath staging_folder(version.staging_path);
  const auto facts = std::make_shared<const core_types::PlanVersion>(
      core_types::PlanVersion{version.mod_ref, version.id, version_text});
  for (const auto& problem : evaluation.invalid_targets) {
    DeployPlanIssue issue;
    issue.message =
        fmt::format("{} {}: `{}` can't be installed: {}", version.mod_ref, version_text, problem.file, problem.message);
    issue.mods = {version.mod_ref};
    issue.kind = IssueCode::PathEscape;
    out.issues.push_back(std::move(issue));
  }
  out.files.reserve(evaluation.entries.size());
  for (auto& entry : evaluation.entries) {
    const StoredVersionFile* file = row_of(entry.source);
    if (!file) continue;
    const auto root = static_cast<TargetRoot>(static_cast<std::uint8_t>(entry.root));
    out.files.emplace_back(make_deploy_target(root, std::move(entry.target)),
                           PlannedFile{PlanPackageOrigin{facts, staging_folder, std::move(entry.source)}, file->size,
                                       file->hash});
  }
  out.hashes.reserve(out.files.size());
  for (const auto& [target, planned] : out.files) out.hashes.push_back(target_hash(target));
  return out;
}

// The placed files of the versions the repository keeps, by version: an entry answers while the
// view holds the very records it was made from (the repository puts new ones in place of a
// version it wrote or read again) and the same option values. Entries of records no one holds
// any more are dropped as the entries grow.
class PlacedFilesCache {
 public:
  // The placed files of every view, in their order. Those not kept yet are placed side by side: on
  // the first call after a start none is, and placing 10,000 versions one after another took a
  // seventh of the first load order's 465 ms.
  std::vector<std::shared_ptr<const PlacedFiles>> of_all(std::span<const VersionView> views) {
    std::vector<std::shared_ptr<const PlacedFiles>> out(views.size());
    std::vector<std::size_t> missing;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < views.size(); ++i) {
        if (is_kept(views[i])) out[i] = kept_locked(views[i]);
        if (!out[i]) missing.push_back(i);
      }
    }
    if (missing.size() < kPlaceTogetherFrom) {
      for (std::size_t i : missing) out[i] = of(views[i]);
      return out;
    }
    std::vector<std::exception_ptr> failures(missing.size());
    platform::for_each_side_by_side(missing.size(), 64, [&](std::size_t m) {
      try {
        out[missing[m]] = std::make_shared<const PlacedFiles>(place_version_files(views[missing[m]]));
      } catch (...) {
        failures[m] = std::current_exception();
      }
    });
    for (const auto& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    std::lock_guard lock(mutex_);
    for (std::size_t i : missing) {
      if (is_kept(views[i])) keep_locked(views[i], out[i]);
    }
    return out;
  }

  std::shared_ptr<const PlacedFiles> of(const VersionView& view) {
    if (!is_kept(view)) return std::make_shared<const PlacedFiles>(place_version_files(view));
    {
      std::lock_guard lock(mutex_);
      if (auto placed = kept_locked(view)) return placed;
    }
    auto placed = std::make_shared<const PlacedFiles>(place_version_files(view));
    std::lock_guard lock(mutex_);
    keep_locked(view, placed);
    return placed;
  }

 private:
  static constexpr std::size_t kFirstSweep = 1024;
  // Below this many versions not kept, they are placed one after another.
  static constexpr std::size_t kPlaceTogetherFrom = 64;

  static const manifest::OptionValues& options_of(const VersionView& view) {
    static const manifest::OptionValues kNoValues;
    return view.options ? *view.options : kNoValues;
  }
  // Whether the view holds records the repository keeps, which an entry can stand for.
  static bool is_kept(const VersionView& view) {
    return view.kept_version && view.kept_files && view.kept_version.get() == view.version &&
           view.kept_files.get() == view.files;
  }
  std::shared_ptr<const PlacedFiles> kept_locked(const VersionView& view) const {
    if (auto at = entries_.find(view.version); at != entries_.end()) {
      const Entry& e = at->second;
      if (same_owner(e.version, view.kept_version) && same_owner(e.files, view.kept_files) && e.options == options_of(view)) {
        return e.placed;
      }
    }
    return nullptr;
  }
  void keep_locked(const VersionView& view, std::shared_ptr<const PlacedFiles> placed) {
    entries_.insert_or_assign(view.version, Entry{view.kept_version, view.kept_files, options_of(view), std::move(placed)});
    if (entries_.size() >= sweep_at_) {
      std::erase_if(entries_, [](const auto& e) { return e.second.version.expired() || e.second.files.expired(); });
      sweep_at_ = std::max<std::size_t>(kFirstSweep, 2 * entries_.size());
    }
  }
  template <class T>
  static bool same_owner(const std::weak_ptr<T>& a, const std::shared_ptr<T>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
  }
  struct Entry {
    std::weak_ptr<const StoredVersion> version;
    std::weak_ptr<const std::vector<StoredVersionFile>> files;
    manifest::OptionValues options;
    std::shared_ptr<const PlacedFiles> placed;
  };
  std::mutex mutex_;
  std::unordered_map<const StoredVersion*, Entry> entries_;
  std::size_t sweep_at_ = kFirstSweep;
};

PlacedFilesCache& placed_files_cache() {
  static PlacedFilesCache cache;
  return cache;
}

}  // namespace

namespace {

// A target as the collection met it: the target of its first placement (which the planned files
// are keyed by) and the file of its last, and the owners of its contest once it has one.
struct TargetSlot {
  std::size_t hash = 0;
  const DeployTarget* target = nullptr;
  const PlannedFile* planned = nullptr;
  std::vector<manifest::RefParts>* owners = nullptr;
};

// The slots of the targets met, found by their target through an open-addressed table: every
// placement is one look-up, however many targets there are, and the targets are put in their
// order only once, at the end, and only when the planned files are wanted.
class TargetSlots {
 public:
  explicit TargetSlots(std::size_t placements) {
    std::size_t capacity = 16;
    while (capacity < 2 * placements) capacity *= 2;
    table_.assign(capacity, 0);
    slots_.reserve(placements);
  }
  // The slot of `target`, and whether it was met before (a new one is made empty).
  std::pair<TargetSlot*, bool> find_or_add(const DeployTarget& target, std::size_t hash) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t held = table_[at];
      if (held == 0) {
        slots_.push_back(TargetSlot{hash, &target, nullptr, nullptr});
        table_[at] = static_cast<std::uint32_t>(slots_.size());
        return {&slots_.back(), false};
      }
      TargetSlot& slot = slots_[held - 1];
      if (slot.hash == hash && *slot.target == target) return {&slot, true};
    }
  }
  const std::vector<TargetSlot>& slots() const { return slots_; }

 private:
  std::vector<std::uint32_t> table_;  // a slot's number from 1; 0 is free
  std::vector<TargetSlot> slots_;
};

}  // namespace

CollectedFiles collect_mod_files(std::span<const VersionView> views, FilesWanted wanted) {
  CollectedFiles out;
  // The owners of the contested targets, in the order they last placed them. A target only one mod
  // placed has no entry (it is no conflict, and its planned file names its mod): folding every
  // planned path costs far more than folding the few contested ones.
  TargetOwners contested;
  // A mod met again (only when one is listed twice) moves to the end of a target's owners; when
  // each mod comes once, it is never among them yet, and there is nothing to look for: on a
  // file that thousands of mods share, looking would cost each mod a walk of all before it.
  // Found through a hash set: one look-up per mod, however long the library.
  bool listed_twice = false;
  {
    auto hash = [](const manifest::RefParts* r) {
      return std::hash<std::string_view>{}(r->owner) * 31 + std::hash<std::string_view>{}(r->slug);
    };
    auto same = [](const manifest::RefParts* a, const manifest::RefParts* b) { return *a == *b; };
    std::unordered_set<const manifest::RefParts*, decltype(hash), decltype(same)> met(views.size(), hash, same);
    for (const VersionView& view : views) {
      if (!met.insert(&view.version->mod_ref).second) {
        listed_twice = true;
        break;
      }
    }
  }
  // The placed files stay held while their targets and files are pointed at.
  const std::vector<std::shared_ptr<const PlacedFiles>> placed_files = placed_files_cache().of_all(views);
  std::size_t placements = 0;
  for (const auto& placed : placed_files) placements += placed->files.size();
  TargetSlots slots(placements);
  for (std::size_t v = 0; v < views.size(); ++v) {
    const StoredVersion& version = *views[v].version;
    const PlacedFiles& placed = *placed_files[v];
    out.issues.insert(out.issues.end(), placed.issues.begin(), placed.issues.end());
    for (std::size_t i = 0; i < placed.files.size(); ++i) {
      const auto& [target, planned] = placed.files[i];
      auto [slot, met] = slots.find_or_add(target, placed.hashes[i]);
      if (met) {
        const manifest::RefParts& previous = std::get<PlanPackageOrigin>(slot->planned->origin).mod_ref();
        if (previous != version.mod_ref) {
          // Named as the first mod to place it wrote it, like the planned file.
          if (slot->owners == nullptr) slot->owners = &contested[FoldedText(slot->target->root, slot->target->path)];
          auto& list = *slot->owners;
          if (list.empty()) list.push_back(previous);
          if (listed_twice) std::erase(list, version.mod_ref);
          list.push_back(version.mod_ref);
        }
      }
      slot->planned = &planned;
    }
  }
  // The last mod to place a file wins; the others lose, in the order they placed it.
  out.conflicts = collect_file_conflicts(contested);
  if (wanted == FilesWanted::ConflictsOnly) return out;
  // Each target under the spelling of its first placement, with the file of its last, in target order.
  struct Ordered {
    TargetRoot root;
    std::string_view key;
    const TargetSlot* slot;
  };
  std::vector<Ordered> ordered;
  ordered.reserve(slots.slots().size());
  for (const TargetSlot& slot : slots.slots()) ordered.push_back(Ordered{slot.target->root, slot.target->key, &slot});
  std::sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
    if (a.root != b.root) return a.root < b.root;
    return a.key < b.key;
  });
  for (const Ordered& o : ordered) out.planned.emplace_hint(out.planned.end(), *o.slot->target, *o.slot->planned);
  return out;
}

// The planned files are ordered by root first: one look-up per root met rather than a step over
// each of a hundred thousand files.
std::set<TargetRoot> planned_roots(const PlannedFiles& planned) {
  std::set<TargetRoot> roots;
  using Number = std::underlying_type_t<TargetRoot>;
  for (auto it = planned.begin(); it != planned.end();) {
    const TargetRoot root = it->first.root;
    roots.insert(root);
    const auto number = static_cast<Number>(root);
    if (number == std::numeric_limits<Number>::max()) break;
    it = planned.lower_bound(DeployTarget{static_cast<TargetRoot>(number + 1), {}, {}});
  }
  return roots;
}

std::set<DeployTarget> conflict_targets(std::span<const FileConflict> conflicts) {
  std::set<DeployTarget> targets;
  for (const auto& conflict : conflicts) {
    targets.insert(DeployTarget{conflict.target.root(), conflict.target.text(),
                                manifest::lowercase_path_key(conflict.target.text())});
  }
  return targets;
}

std::map<manifest::RefParts, ConflictCounts> conflict_counts(std::span<const FileConflict> conflicts) {
  std::map<manifest::RefParts, ConflictCounts> counts;
  for (const auto& conflict : conflicts) {
    ++counts[conflict.winner].won;
    for (const auto& loser : conflict.losers) ++counts[loser].lost;
  }
  return counts;
}

FileOrigin planned_file_origin(const PlannedFile& file) {
  if (const auto* package = std::get_if<PlanPackageOrigin>(&file.origin)) {
    return PackageFileOrigin{package->mod_ref().owner, package->mod_ref().slug, package->version_id(), package->path};
  }
  return GeneratedFileOrigin{std::get<PlanGeneratedOrigin>(file.origin).key};
}

namespace {

bool same_package(const std::string& version_a, const std::string& path_a, std::uint64_t size_a,
                  const std::optional<Digest>& sha_a, const std::string& version_b, const std::string& path_b,
                  std::uint64_t size_b, const std::optional<Digest>& sha_b) {
  if (version_a != version_b || path_a != path_b || size_a != size_b) return false;
  return !sha_a || !sha_b || *sha_a == *sha_b;
}

}  // namespace

bool same_planned_file(const DeployedEntry& deployed, const PlannedFile& planned) {
  const auto* dp = std::get_if<DeployedPackageOrigin>(&deployed.origin);
  const auto* pp = std::get_if<PlanPackageOrigin>(&planned.origin);
  if (dp && pp) {
    return same_package(dp->version_id, dp->path, deployed.size, deployed.sha256, pp->version_id(), pp->path, planned.size,
                        planned.sha256);
  }
  if (dp || pp) return false;
  const auto& dg = std::get<GeneratedFileRecord>(deployed.origin);
  const auto& pg = std::get<PlanGeneratedOrigin>(planned.origin);
  return dg.key == pg.key && dg.sha256 == pg.sha256;
}

}  // namespace qv::core
