// The load order, file conflicts, deploy preview and automatic sort of the demo's profiles.
#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <unordered_map>

#include <fmt/format.h>

#include "qv/backend/library_records/load_order.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/core/deploy/deployment_plan.hpp"
#include "qv/demo/demo_state.hpp"
#include "qv/demo/demo_texts.hpp"
#include "demo_text_index.hpp"

namespace qv::demo {
namespace {

constexpr std::uint32_t kAbsent = TextIndexTable::kAbsent;

// The walks below go through thousands of records (and their texts) that lie all over the heap,
// which at the larger libraries is main memory, not cache. Each walk asks for the records a few
// steps ahead (first the record, then the texts it points to) so that their reads overlap instead
// of each waiting in turn. A hint only: it changes no result.
constexpr std::size_t kAhead = 8;
inline void prefetch(const void* p) { __builtin_prefetch(p); }

// The library by reference, first match in library order; built once per call so that the views
// stay linear in the size of the library. A scan of the library list for every look-up gives the
// same mods in the same order, but at 5,000 mods the load-order view and the deploy preview of the
// active profile then take 68 ms together instead of 5.2 ms (demo_state_bench, release build; at
// 128 mods 78 µs instead of 61 µs), and the page asks for both after every library change.
class LibraryIndex {
 public:
  explicit LibraryIndex(const std::vector<DemoMod>& library) : library_(library), table_(library.size()) {
    const std::size_t n = library.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 2 * kAhead < n) prefetch(&library[i + 2 * kAhead].mod.ref);
      if (i + kAhead < n) prefetch(library[i + kAhead].mod.ref.data());
      table_.try_emplace(library[i].mod.ref, static_cast<std::uint32_t>(i));
    }
  }
  const DemoMod* find(std::string_view ref) const { return find(ref, TextIndexTable::hash_of(ref)); }
  const DemoMod* find(std::string_view ref, std::size_t hash) const {
    const std::uint32_t i = table_.find(ref, hash);
    return i == kAbsent ? nullptr : &library_[i];
  }

 private:
  const std::vector<DemoMod>& library_;
  TextIndexTable table_;
};

// A profile resolved once per call: the library mod of each entry (null: not in the library) and,
// for each reference, its last entry, which stands for the reference wherever the views count by
// reference.
struct ResolvedProfile {
  const DemoProfile& profile;
  std::vector<const DemoMod*> mods;
  TextIndexTable last_entry;
  std::vector<std::uint32_t> canonical;  // per entry: the last entry of its reference

  ResolvedProfile(const DemoProfile& p, const LibraryIndex& index) : profile(p), last_entry(p.entries.size()) {
    const std::size_t n = p.entries.size();
    // Each reference is hashed once for the three tables it meets.
    std::vector<std::size_t> hashes(n);
    mods.reserve(n);
    canonical.reserve(n);
    bool repeated = false;  // some reference stands twice
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) prefetch(p.entries[i + kAhead].ref.data());
      const std::string& ref = p.entries[i].ref;
      hashes[i] = TextIndexTable::hash_of(ref);
      mods.push_back(index.find(ref, hashes[i]));
      repeated |= !last_entry.insert_or_assign(ref, static_cast<std::uint32_t>(i), hashes[i]);
      canonical.push_back(static_cast<std::uint32_t>(i));
    }
    // Without a repeated reference every entry is its reference's last one.
    if (repeated) {
      for (std::size_t i = 0; i < n; ++i) canonical[i] = last_entry.find(p.entries[i].ref, hashes[i]);
    }
  }
  bool deploys(std::size_t i) const { return profile.entries[i].enabled && mods[i] != nullptr; }
};

// The files two or more enabled mods provide, in ascending byte order of the file text; the last
// provider in load order wins. Every file gets a small number on first sight and every use of it
// one row, so no list is allocated per file and only the shared files are sorted. Also counts, per
// reference, the conflicts it wins and loses.
struct FileMap {
  TextIndexTable ids;                      // game file -> its number
  std::vector<std::uint32_t> conflict_of;  // number -> index into `conflicts`, or kAbsent
  std::vector<backend::FileConflict> conflicts;
  std::vector<std::uint32_t> winner_entry;  // per conflict: the entry that wins it
  std::vector<std::uint32_t> won;           // by the last entry of each reference
  std::vector<std::uint32_t> lost;          // likewise
  // The file number of every use, entry by entry in load order and each entry's files in their
  // order; the uses of entry i are uses[first_use[i]] up to uses[first_use[i + 1]].
  std::vector<std::uint32_t> uses;
  std::vector<std::uint32_t> first_use;
};

// With `Left` only the counts are made: the load-order view shows no conflict itself.
enum class ConflictRecords { Made, Left };

FileMap file_map(const ResolvedProfile& resolved, ConflictRecords records = ConflictRecords::Made) {
  const auto& entries = resolved.profile.entries;
  const std::size_t n = entries.size();
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (resolved.deploys(i)) total += resolved.mods[i]->files.size();
  }
  FileMap out{TextIndexTable(total), {}, {}, {}, {}, {}, {}, {}};
  std::vector<std::string_view> targets;
  std::vector<std::uint32_t> remaining;  // uses of each file not yet placed
  targets.reserve(total);
  remaining.reserve(total);
  out.uses.reserve(total);
  out.first_use.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n && resolved.mods[i + 2 * kAhead] != nullptr) prefetch(&resolved.mods[i + 2 * kAhead]->files);
    if (i + kAhead < n && resolved.mods[i + kAhead] != nullptr) prefetch(resolved.mods[i + kAhead]->files.data());
    if (i + kAhead / 2 < n && resolved.deploys(i + kAhead / 2)) {
      for (const auto& file : resolved.mods[i + kAhead / 2]->files) prefetch(file.data());
    }
    out.first_use.push_back(static_cast<std::uint32_t>(out.uses.size()));
    if (!resolved.deploys(i)) continue;
    for (const auto& file : resolved.mods[i]->files) {
      auto [id, inserted] = out.ids.try_emplace(file, static_cast<std::uint32_t>(targets.size()));
      if (inserted) {
        targets.push_back(file);
        remaining.push_back(0);
      }
      ++remaining[id];
      out.uses.push_back(id);
    }
  }
  out.first_use.push_back(static_cast<std::uint32_t>(out.uses.size()));
  std::vector<std::uint32_t> shared;
  for (std::uint32_t id = 0; id < targets.size(); ++id) {
    if (remaining[id] >= 2) shared.push_back(id);
  }
  const bool made = records == ConflictRecords::Made;
  if (made) std::ranges::sort(shared, {}, [&](std::uint32_t id) { return targets[id]; });
  out.conflict_of.assign(targets.size(), kAbsent);
  if (made) out.conflicts.resize(shared.size());
  out.winner_entry.assign(shared.size(), kAbsent);
  for (std::uint32_t k = 0; k < shared.size(); ++k) {
    out.conflict_of[shared[k]] = k;
    if (!made) continue;
    out.conflicts[k].target = std::string(targets[shared[k]]);
    out.conflicts[k].losers.reserve(remaining[shared[k]] - 1);
  }
  out.won.assign(n, 0);
  out.lost.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t counted = resolved.canonical[i];
    for (std::uint32_t u = out.first_use[i]; u < out.first_use[i + 1]; ++u) {
      const std::uint32_t file = out.uses[u];
      const std::uint32_t k = out.conflict_of[file];
      if (k == kAbsent) continue;
      if (--remaining[file] == 0) {
        if (made) out.conflicts[k].winner = entries[i].ref;
        out.winner_entry[k] = static_cast<std::uint32_t>(i);
        ++out.won[counted];
      } else {
        if (made) out.conflicts[k].losers.push_back(entries[i].ref);
        ++out.lost[counted];
      }
    }
  }
  return out;
}

// One step of the load-order rows: the entry after `position`, which it advances. An entry whose
// mod is not in the library gives no row.
std::optional<backend::LoadOrderEntry> next_load_order_row(std::uint32_t& position, const DemoProfileEntry& entry,
                                                           const DemoMod* mod, std::uint32_t won, std::uint32_t lost) {
  ++position;
  if (mod == nullptr) return std::nullopt;
  backend::LoadOrderEntry row;
  row.position = position;
  row.ref = entry.ref;
  row.name = mod->mod.name;
  row.version = mod->mod.version;
  row.thumbnail_url = mod->mod.thumbnail_url;
  row.enabled = entry.enabled;
  row.locked = entry.locked;
  row.conflicts_won = won;
  row.conflicts_lost = lost;
  return row;
}

}  // namespace

std::vector<backend::FileConflict> DemoState::profile_file_map(const DemoProfile& profile) const {
  const LibraryIndex index(library);
  return std::move(file_map(ResolvedProfile(profile, index)).conflicts);
}

std::vector<backend::LoadOrderIssue> DemoState::load_order_issues(const DemoProfile& profile) const {
  std::vector<backend::LoadOrderIssue> out;
  if (library.empty()) return out;
  const LibraryIndex index(library);
  const ResolvedProfile resolved(profile, index);
  const auto& entries = profile.entries;
  auto add = [&](core_types::IssueSeverity severity, std::string message, std::string_view ref, std::string_view dep) {
    out.push_back({severity, std::move(message), {std::string(ref), std::string(dep)}});
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (!entry.enabled) continue;
    const DemoMod* mod = resolved.mods[i];
    if (mod == nullptr) continue;
    const std::string& name = mod->mod.name;
    for (const auto& dep : mod->dependencies) {
      if (dep.ref.starts_with("loader:")) continue;
      auto dep_name = [&]() -> std::string_view {
        const DemoMod* dep_mod = index.find(dep.ref);
        return dep_mod != nullptr ? std::string_view(dep_mod->mod.name) : std::string_view(dep.ref);
      };
      const std::uint32_t found = resolved.last_entry.find(dep.ref);
      const bool dep_enabled = found != kAbsent && entries[found].enabled;
      switch (dep.relation) {
        case backend::DependencyRelation::Required:
          if (found == kAbsent) {
            add(core_types::IssueSeverity::Error, fmt::format("{} needs {}, which isn't installed.", name, dep.ref),
                entry.ref, dep.ref);
          } else if (!dep_enabled) {
            add(core_types::IssueSeverity::Error, fmt::format("{} needs {}, which is disabled.", name, dep_name()),
                entry.ref, dep.ref);
          } else if (found > i) {
            add(core_types::IssueSeverity::Warning,
                fmt::format("{} loads before its dependency {}. Auto-sort fixes this.", name, dep_name()), entry.ref,
                dep.ref);
          }
          break;
        case backend::DependencyRelation::Optional:
          break;
        case backend::DependencyRelation::Incompatible:
          if (dep_enabled) {
            add(core_types::IssueSeverity::Error, fmt::format("{} doesn't work together with {}.", name, dep_name()),
                entry.ref, dep.ref);
          }
          break;
      }
    }
  }
  return out;
}

std::expected<backend::LoadOrder, AppError> DemoState::load_order_view(std::optional<std::string_view> profile_id) const {
  const DemoProfile* profile = find_profile(profile_id ? *profile_id : std::string_view(active_profile_id));
  if (profile == nullptr) return std::unexpected(demo_profile_not_found());
  const LibraryIndex index(library);
  const ResolvedProfile resolved(*profile, index);
  const FileMap files = file_map(resolved, ConflictRecords::Left);
  backend::LoadOrder out;
  out.profile_id = profile->id;
  out.entries.reserve(profile->entries.size());
  const std::size_t n = profile->entries.size();
  std::uint32_t position = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n && resolved.mods[i + 2 * kAhead] != nullptr) {
      prefetch(&resolved.mods[i + 2 * kAhead]->mod.thumbnail_url);
      prefetch(&resolved.mods[i + 2 * kAhead]->mod.version);
    }
    if (i + kAhead < n && resolved.mods[i + kAhead] != nullptr) {
      prefetch(resolved.mods[i + kAhead]->mod.name.data());
      prefetch(profile->entries[i + kAhead].ref.data());
    }
    auto row = next_load_order_row(position, profile->entries[i], resolved.mods[i], files.won[resolved.canonical[i]],
                                   files.lost[resolved.canonical[i]]);
    if (row) out.entries.push_back(std::move(*row));
  }
  out.issues = load_order_issues(*profile);
  return out;
}

std::expected<backend::DeployPreview, AppError> DemoState::deploy_preview() const {
  const DemoInstall* install = nullptr;
  for (const auto& candidate : installs) {
    if (candidate.active) {
      install = &candidate;
      break;
    }
  }
  if (install == nullptr) {
    return std::unexpected(demo_no_active_install());
  }
  const DemoProfile* profile = find_profile(active_profile_id);
  if (profile == nullptr) return std::unexpected(demo_profile_not_found());
  const LibraryIndex index(library);
  const ResolvedProfile resolved(*profile, index);
  const auto& entries = profile->entries;
  const auto& mods = resolved.mods;
  // What a deploy would put into the game folder now; per entry of it, its reference's last entry
  // in the profile, and per reference (its last entry) whether it is deployed now.
  const DeployedSnapshot current = snapshot_active_profile();
  std::vector<std::uint32_t> current_at;
  current_at.reserve(current.entries.size());
  std::vector<char> in_current(entries.size(), 0);
  for (const auto& entry : current.entries) {
    const std::uint32_t at = resolved.last_entry.find(entry.ref);
    current_at.push_back(at);
    in_current[at] = 1;
  }
  const DeployedSnapshot& last = deployed;
  const bool same_method = last.entries.empty() || last.deploy_method == current.deploy_method;

  // Each deployed entry met in the profile by reference: its reference's last entry (kAbsent when
  // the profile does not have it), and per reference the deployed entry that counts (the later
  // one when a reference stands twice). A deployed reference the profile has is resolved to the
  // library through that entry; only the others are looked up in the library.
  std::vector<std::uint32_t> deployed_at(last.entries.size(), kAbsent);
  std::vector<const DemoMod*> deployed_mods(last.entries.size(), nullptr);
  std::vector<std::uint32_t> deployed_of(entries.size(), kAbsent);
  for (std::size_t k = 0; k < last.entries.size(); ++k) {
    const std::string& ref = last.entries[k].ref;
    const std::size_t hash = TextIndexTable::hash_of(ref);
    const std::uint32_t at = resolved.last_entry.find(ref, hash);
    deployed_at[k] = at;
    if (at != kAbsent) {
      deployed_of[at] = static_cast<std::uint32_t>(k);
      deployed_mods[k] = mods[at];
    } else {
      deployed_mods[k] = index.find(ref, hash);
    }
  }

  backend::DeployPreview out;
  for (std::size_t j = 0; j < current.entries.size(); ++j) {
    const DeployedEntry& now = current.entries[j];
    const DemoMod* mod = mods[current_at[j]];
    const std::uint32_t found = deployed_of[current_at[j]];
    if (found == kAbsent) {
      out.add += mod->filesCount;
    } else if (last.entries[found].version != now.version || last.entries[found].options != now.options || !same_method) {
      out.replace += mod->filesCount;
    }
  }
  for (std::size_t k = 0; k < last.entries.size(); ++k) {
    if (deployed_at[k] != kAbsent && in_current[deployed_at[k]]) continue;
    out.remove += deployed_mods[k] == nullptr ? 1 : deployed_mods[k]->filesCount;
  }

  FileMap files = file_map(resolved);
  out.conflicts = std::move(files.conflicts);

  // A shared file whose deployed winner differs from the new one is replaced too. Only the files
  // that conflict now matter: count their deployed providers and keep the last one, by its
  // reference's last entry in the profile (kAbsent: a reference the profile does not have, which
  // is never the winner of a conflict now).
  if (!out.conflicts.empty() && !last.entries.empty()) {
    // Per reference: one entry of it whose file numbers the file map knows already.
    std::vector<std::uint32_t> numbered(entries.size(), kAbsent);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (files.first_use[i] == files.first_use[i + 1]) continue;
      if (numbered[resolved.canonical[i]] == kAbsent) numbered[resolved.canonical[i]] = static_cast<std::uint32_t>(i);
    }
    struct DeployedProvider {
      std::uint32_t count = 0;
      std::uint32_t winner = kAbsent;
    };
    std::vector<DeployedProvider> deployed_providers(out.conflicts.size());
    auto provide = [&](std::uint32_t id, std::uint32_t at) {
      if (id == kAbsent || files.conflict_of[id] == kAbsent) return;
      auto& provider = deployed_providers[files.conflict_of[id]];
      ++provider.count;
      provider.winner = at;
    };
    for (std::size_t k = 0; k < last.entries.size(); ++k) {
      const DemoMod* mod = deployed_mods[k];
      if (mod == nullptr) continue;
      const std::uint32_t at = deployed_at[k];
      const std::uint32_t known = at == kAbsent ? kAbsent : numbered[at];
      if (known != kAbsent) {
        for (std::uint32_t u = files.first_use[known]; u < files.first_use[known + 1]; ++u) provide(files.uses[u], at);
      } else {
        for (const auto& file : mod->files) provide(files.ids.find(file), at);
      }
    }
    for (std::size_t k = 0; k < out.conflicts.size(); ++k) {
      const auto& provider = deployed_providers[k];
      if (provider.count < 2) continue;
      const std::uint32_t winner = resolved.canonical[files.winner_entry[k]];
      if (provider.winner == winner) continue;
      if (deployed_of[winner] != kAbsent) ++out.replace;
    }
  }

  auto issue = [&](core_types::IssueSeverity severity, std::string message) {
    out.issues.push_back(core::Issue{std::move(message), severity, std::nullopt});
  };
  if (game_running) issue(core_types::IssueSeverity::Error, "GTA VI is running. Close the game to deploy.");
  if (install->deploy_method == core_types::DeployPreference::Symlink && !current.entries.empty()) {
    // The fallback warning a deploy on this system gives: on Linux it speaks of file systems, as
    // there is no Developer Mode or administrator switch to point at (README, "On Linux").
    issue(core_types::IssueSeverity::Warning,
          core::method_fallback_text(core_types::DeployMethod::Symlink, "the game folder", "hard-linked"));
  }
  for (std::uint32_t at : current_at) {
    const DemoMod* mod = mods[at];
    if (mod->mod.compat == CompatStatus::NeedsUpdate && mod->pendingUpdate) {
      issue(core_types::IssueSeverity::Warning, fmt::format("{} needs an update for game build {}.", mod->mod.name, game_build));
    } else if (mod->mod.compat == CompatStatus::Incompatible) {
      issue(core_types::IssueSeverity::Warning, fmt::format("{} is incompatible with game build {}.", mod->mod.name, game_build));
    }
  }
  for (auto& found : load_order_issues(*profile)) {
    if (found.severity == core_types::IssueSeverity::Error) issue(core_types::IssueSeverity::Error, std::move(found.message));
  }
  out.up_to_date = out.add == 0 && out.replace == 0 && out.remove == 0;
  return out;
}

bool demo_deploy_needed(const DemoState& state) {
  auto preview = state.deploy_preview();
  if (!preview || preview->up_to_date) return false;
  return std::ranges::none_of(preview->issues,
                              [](const core::Issue& i) { return i.severity == core_types::IssueSeverity::Error; });
}

void DemoState::auto_sort_load_order() {
  DemoProfile& profile = active_profile();
  const std::vector<DemoProfileEntry> old = profile.entries;
  std::vector<std::size_t> movable;  // indexes into `old`, in rank order
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!old[i].locked) movable.push_back(i);
  }
  const std::size_t n = movable.size();
  std::unordered_map<std::string_view, std::size_t> rank_of;
  rank_of.reserve(n);
  for (std::size_t rank = 0; rank < n; ++rank) rank_of.insert_or_assign(old[movable[rank]].ref, rank);

  const LibraryIndex index(library);
  std::vector<std::vector<std::size_t>> dependents(n);
  std::vector<std::size_t> prerequisites(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const DemoMod* mod = index.find(old[movable[i]].ref);
    if (mod == nullptr) continue;
    for (const auto& dep : mod->dependencies) {
      if (dep.relation == backend::DependencyRelation::Incompatible) continue;
      auto found = rank_of.find(dep.ref);
      if (found == rank_of.end() || found->second == i) continue;
      dependents[found->second].push_back(i);
      ++prerequisites[i];
    }
  }

  std::set<std::size_t> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (prerequisites[i] == 0) ready.insert(i);
  }
  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<bool> placed(n, false);
  while (!ready.empty()) {
    const std::size_t v = *ready.begin();
    ready.erase(ready.begin());
    order.push_back(v);
    placed[v] = true;
    for (std::size_t w : dependents[v]) {
      if (--prerequisites[w] == 0) ready.insert(w);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!placed[i]) order.push_back(i);
  }

  std::vector<DemoProfileEntry> sorted;
  sorted.reserve(old.size());
  std::size_t next = 0;
  for (const auto& entry : old) {
    sorted.push_back(entry.locked ? entry : old[movable[order[next++]]]);
  }
  profile.entries = std::move(sorted);
  profile.updated_at = demo_now_text();
}

}  // namespace qv::demo
