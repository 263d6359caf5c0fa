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

// One file as its version's rules place it: its target's root and texts (the path as the rules
// give it and its case-insensitive key) and the version's file row it comes from.
struct PlacedFile {
  std::size_t hash = 0;  // of the target, as the collection looks it up
  std::size_t path_at = 0;
  std::size_t key_at = 0;
  std::uint32_t path_size = 0;
  std::uint32_t key_size = 0;
  std::uint32_t row = 0;  // in the version's files
  TargetRoot root = TargetRoot::Game;
};

// One version's files as its rules place them, in the order the rules give them, and the files
// its rules could not place. The targets' texts lie back to back in one text, and each file names
// its row in the version's files rather than holding a copy of its source, size and digest: kept
// for every version the repository keeps, a whole target and planned file each (about 300 bytes
// and three heap blocks a file) stood beside the plan made of them, 30 MB for a version of 100,000
// files, against 6 MB so: the first deploy of 100,000 files after a start grew its peak resident
// memory by 126.4-126.7 MiB on the disk and 136.4-138.9 on tmpfs before, by 112.6-113.7 and
// 113.0-115.1 so (deploy_road_bench, two runs of each, load 5-7).
struct PlacedFiles {
  std::string texts;
  std::vector<PlacedFile> files;
  std::vector<DeployPlanIssue> issues;
  std::shared_ptr<const core_types::PlanVersion> facts;
  core_types::SharedPath staging_folder;

  std::string_view path(const PlacedFile& f) const { return std::string_view(texts).substr(f.path_at, f.path_size); }
  std::string_view key(const PlacedFile& f) const { return std::string_view(texts).substr(f.key_at, f.key_size); }
};

// Two targets that are one (the same root and key) hash alike.
std::size_t target_hash(TargetRoot root, std::string_view key) {
  return std::hash<std::string_view>{}(key) ^
         (static_cast<std::size_t>(root) + 1) * static_cast<std::size_t>(0x9e3779b97f4a7c15ULL);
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
  const auto row_of = [&](std::string_view path) -> std::optional<std::size_t> {
    auto at = std::lower_bound(by_path.begin(), by_path.end(), path,
                               [&](std::size_t i, std::string_view p) { return rows[i].path < p; });
    if (at != by_path.end() && rows[*at].path == path) return *at;
    return std::nullopt;
  };
  auto evaluation =
      manifest::evaluate_chosen_install_rules(version.manifest, view.options ? *view.options : kNoValues, paths);
  const std::string version_text = version.version.to_string();
  out.staging_folder = core_types::SharedPath(version.staging_path);
  out.facts = std::make_shared<const core_types::PlanVersion>(
      core_types::PlanVersion{version.mod_ref, version.id, version_text});
  for (const auto& problem : evaluation.invalid_targets) {
    DeployPlanIssue issue;
    issue.message =
        fmt::format("{} {}: `{}` can't be installed: {}", version.mod_ref, version_text, problem.file, problem.message);
    issue.mods = {version.mod_ref};
    issue.kind = IssueCode::PathEscape;
    out.issues.push_back(std::move(issue));
  }
  std::size_t text_size = 0;
  for (const auto& entry : evaluation.entries) text_size += entry.target.size();
  out.texts.reserve(text_size);
  out.files.reserve(evaluation.entries.size());
  for (std::size_t e = 0; e < evaluation.entries.size(); ++e) {
    const auto& entry = evaluation.entries[e];
    const auto row = row_of(entry.source);
    if (!row) continue;
    PlacedFile placed;
    placed.root = static_cast<TargetRoot>(static_cast<std::uint8_t>(entry.root));
    placed.row = static_cast<std::uint32_t>(*row);
    placed.path_at = out.texts.size();
    placed.path_size = static_cast<std::uint32_t>(entry.target.size());
    out.texts += entry.target;
    // Most keys are their path as written: those share its text.
    std::string key = manifest::lowercase_path_key(entry.target);
    placed.key_size = static_cast<std::uint32_t>(key.size());
    if (key == entry.target) {
      placed.key_at = placed.path_at;
    } else {
      placed.key_at = out.texts.size();
      out.texts += key;
    }
    placed.hash = target_hash(placed.root, key);
    out.files.push_back(placed);
  }
  out.texts.shrink_to_fit();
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

// A target as the collection met it: the placement that first put a file there (its target is the
// one the planned files are keyed by) and the one that last did (its file is planned), each as a
// version's number among the views and a file's number among its placed files, and the owners of
// its contest once it has one.
struct TargetSlot {
  std::size_t hash = 0;
  std::uint32_t first_version = 0;
  std::uint32_t first_file = 0;
  std::uint32_t last_version = 0;
  std::uint32_t last_file = 0;
  std::vector<manifest::RefParts>* owners = nullptr;
};

// The slots of the targets met, found by their target through an open-addressed table: every
// placement is one look-up, however many targets there are, and the targets are put in their
// order only once, at the end, and only when the planned files are wanted.
class TargetSlots {
 public:
  TargetSlots(std::size_t placements, std::span<const std::shared_ptr<const PlacedFiles>> placed) : placed_(placed) {
    std::size_t capacity = 16;
    while (capacity < 2 * placements) capacity *= 2;
    table_.assign(capacity, 0);
    slots_.reserve(placements);
  }
  // The slot of the `file`-th placed file of the `version`-th view, and whether its target was met
  // before (a new one is made with this placement as its first and last).
  std::pair<TargetSlot*, bool> find_or_add(std::uint32_t version, std::uint32_t file) {
    const PlacedFiles& files = *placed_[version];
    const PlacedFile& placed = files.files[file];
    const std::string_view key = files.key(placed);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = placed.hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t held = table_[at];
      if (held == 0) {
        slots_.push_back(TargetSlot{placed.hash, version, file, version, file, nullptr});
        table_[at] = static_cast<std::uint32_t>(slots_.size());
        return {&slots_.back(), false};
      }
      TargetSlot& slot = slots_[held - 1];
      if (slot.hash != placed.hash) continue;
      const PlacedFiles& first = *placed_[slot.first_version];
      const PlacedFile& met = first.files[slot.first_file];
      if (met.root == placed.root && first.key(met) == key) return {&slot, true};
    }
  }
  const std::vector<TargetSlot>& slots() const { return slots_; }

 private:
  std::span<const std::shared_ptr<const PlacedFiles>> placed_;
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
  TargetSlots slots(placements, placed_files);
  for (std::size_t v = 0; v < views.size(); ++v) {
    const StoredVersion& version = *views[v].version;
    const PlacedFiles& placed = *placed_files[v];
    out.issues.insert(out.issues.end(), placed.issues.begin(), placed.issues.end());
    for (std::size_t i = 0; i < placed.files.size(); ++i) {
      auto [slot, met] = slots.find_or_add(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(i));
      if (met) {
        const manifest::RefParts& previous = views[slot->last_version].version->mod_ref;
        if (previous != version.mod_ref) {
          // Named as the first mod to place it wrote it, like the planned file.
          if (slot->owners == nullptr) {
            const PlacedFiles& first = *placed_files[slot->first_version];
            const PlacedFile& target = first.files[slot->first_file];
            slot->owners = &contested[FoldedText(target.root, std::string(first.path(target)))];
          }
          auto& list = *slot->owners;
          if (list.empty()) list.push_back(previous);
          if (listed_twice) std::erase(list, version.mod_ref);
          list.push_back(version.mod_ref);
        }
        slot->last_version = static_cast<std::uint32_t>(v);
        slot->last_file = static_cast<std::uint32_t>(i);
      }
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
  for (const TargetSlot& slot : slots.slots()) {
    const PlacedFiles& first = *placed_files[slot.first_version];
    const PlacedFile& target = first.files[slot.first_file];
    ordered.push_back(Ordered{target.root, first.key(target), &slot});
  }
  std::sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
    if (a.root != b.root) return a.root < b.root;
    return a.key < b.key;
  });
  for (const Ordered& o : ordered) {
    const PlacedFiles& first = *placed_files[o.slot->first_version];
    const PlacedFile& target = first.files[o.slot->first_file];
    const PlacedFiles& last = *placed_files[o.slot->last_version];
    const StoredVersionFile& row = (*views[o.slot->last_version].files)[last.files[o.slot->last_file].row];
    out.planned.emplace_hint(
        out.planned.end(), DeployTarget{o.root, std::string(first.path(target)), std::string(o.key)},
        PlannedFile{PlanPackageOrigin{last.facts, last.staging_folder, row.path}, row.size, row.hash});
  }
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
