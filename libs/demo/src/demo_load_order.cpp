// The load order, file conflicts, deploy preview and automatic sort of the demo's profiles.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "qv/demo/demo_state.hpp"
#include "qv/demo/demo_texts.hpp"

namespace qv::demo {
namespace {

// The library by reference, first match in library order; built once per call so that the views
// stay linear in the size of the library.
using LibraryIndex = std::unordered_map<std::string_view, const DemoMod*>;

LibraryIndex index_library(const std::vector<DemoMod>& library) {
  LibraryIndex index;
  index.reserve(library.size());
  for (const auto& mod : library) index.try_emplace(mod.mod.ref, &mod);
  return index;
}

const DemoMod* lookup(const LibraryIndex& index, std::string_view ref) {
  auto found = index.find(ref);
  return found == index.end() ? nullptr : found->second;
}

manifest::RefParts ref_parts(std::string_view ref) {
  const auto slash = ref.find('/');
  if (slash == std::string_view::npos) return {std::string(ref), std::string()};
  return {std::string(ref.substr(0, slash)), std::string(ref.substr(slash + 1))};
}

// The profile's entries with their library mods (null: not in the library), resolved once per call.
using ResolvedEntries = std::vector<const DemoMod*>;

ResolvedEntries resolve_entries(const DemoProfile& profile, const LibraryIndex& index) {
  ResolvedEntries mods;
  mods.reserve(profile.entries.size());
  for (const auto& entry : profile.entries) mods.push_back(lookup(index, entry.ref));
  return mods;
}

// The files two or more enabled mods provide, in ascending byte order of the file text; the last
// provider in load order wins. Every file gets a small number on first sight and every use of it
// one row, so no list is allocated per file and only the shared files are sorted.
std::vector<backend::FileConflict> file_conflicts(const DemoProfile& profile, const ResolvedEntries& mods) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < mods.size(); ++i) {
    if (profile.entries[i].enabled && mods[i] != nullptr) total += mods[i]->files.size();
  }
  struct FileUse {
    std::uint32_t file;
    std::string_view ref;
  };
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(total);
  std::vector<std::string_view> targets;
  std::vector<std::uint32_t> remaining;  // uses of each file not yet placed
  std::vector<FileUse> uses;
  uses.reserve(total);
  for (std::size_t i = 0; i < mods.size(); ++i) {
    const auto& entry = profile.entries[i];
    if (!entry.enabled || mods[i] == nullptr) continue;
    for (const auto& file : mods[i]->files) {
      auto [found, inserted] = ids.try_emplace(file, static_cast<std::uint32_t>(targets.size()));
      if (inserted) {
        targets.push_back(file);
        remaining.push_back(0);
      }
      ++remaining[found->second];
      uses.push_back({found->second, entry.ref});
    }
  }
  std::vector<std::uint32_t> shared;
  for (std::uint32_t id = 0; id < targets.size(); ++id) {
    if (remaining[id] >= 2) shared.push_back(id);
  }
  std::ranges::sort(shared, {}, [&](std::uint32_t id) { return targets[id]; });
  constexpr auto kNotShared = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> slot(targets.size(), kNotShared);
  std::vector<backend::FileConflict> out(shared.size());
  for (std::uint32_t k = 0; k < shared.size(); ++k) {
    slot[shared[k]] = k;
    out[k].target = std::string(targets[shared[k]]);
    out[k].losers.reserve(remaining[shared[k]] - 1);
  }
  for (const auto& use : uses) {
    const std::uint32_t k = slot[use.file];
    if (k == kNotShared) continue;
    if (--remaining[use.file] == 0) {
      out[k].winner = std::string(use.ref);
    } else {
      out[k].losers.emplace_back(use.ref);
    }
  }
  return out;
}

std::vector<core::LoadOrderIssue> order_issues(const DemoProfile& profile, const ResolvedEntries& mods,
                                               const LibraryIndex& index, bool library_empty) {
  std::vector<core::LoadOrderIssue> out;
  if (library_empty) return out;
  std::unordered_map<std::string_view, std::pair<std::size_t, bool>> entries;
  entries.reserve(profile.entries.size());
  for (std::size_t i = 0; i < profile.entries.size(); ++i) {
    entries.insert_or_assign(profile.entries[i].ref, std::pair{i, profile.entries[i].enabled});
  }
  auto add = [&](core::LoadOrderIssueSeverity severity, std::string message, std::string_view ref, std::string_view dep) {
    out.push_back({severity, std::move(message), {ref_parts(ref), ref_parts(dep)}});
  };
  for (std::size_t i = 0; i < profile.entries.size(); ++i) {
    const auto& entry = profile.entries[i];
    if (!entry.enabled) continue;
    const DemoMod* mod = mods[i];
    if (mod == nullptr) continue;
    const std::string& name = mod->mod.name;
    for (const auto& dep : mod->dependencies) {
      if (dep.ref.starts_with("loader:")) continue;
      auto dep_name = [&]() -> std::string_view {
        const DemoMod* dep_mod = lookup(index, dep.ref);
        return dep_mod != nullptr ? std::string_view(dep_mod->mod.name) : std::string_view(dep.ref);
      };
      auto found = entries.find(dep.ref);
      switch (dep.relation) {
        case core::DependencyRelation::Required:
          if (found == entries.end()) {
            add(core::LoadOrderIssueSeverity::Error, fmt::format("{} needs {}, which isn't installed.", name, dep.ref),
                entry.ref, dep.ref);
          } else if (!found->second.second) {
            add(core::LoadOrderIssueSeverity::Error, fmt::format("{} needs {}, which is disabled.", name, dep_name()),
                entry.ref, dep.ref);
          } else if (found->second.first > i) {
            add(core::LoadOrderIssueSeverity::Warning,
                fmt::format("{} loads before its dependency {}. Auto-sort fixes this.", name, dep_name()), entry.ref,
                dep.ref);
          }
          break;
        case core::DependencyRelation::Optional:
          break;
        case core::DependencyRelation::Incompatible:
          if (found != entries.end() && found->second.second) {
            add(core::LoadOrderIssueSeverity::Error, fmt::format("{} doesn't work together with {}.", name, dep_name()),
                entry.ref, dep.ref);
          }
          break;
      }
    }
  }
  return out;
}

AppError profile_not_found() { return demo_error(backend::ErrorCode::NotFound, "Profile not found."); }

}  // namespace

std::vector<backend::FileConflict> DemoState::profile_file_map(const DemoProfile& profile) const {
  return file_conflicts(profile, resolve_entries(profile, index_library(library)));
}

std::vector<core::LoadOrderIssue> DemoState::load_order_issues(const DemoProfile& profile) const {
  const LibraryIndex index = index_library(library);
  return order_issues(profile, resolve_entries(profile, index), index, library.empty());
}

std::expected<backend::LoadOrder, AppError> DemoState::load_order_view(std::optional<std::string_view> profile_id) const {
  const DemoProfile* profile = find_profile(profile_id ? *profile_id : std::string_view(active_profile_id));
  if (profile == nullptr) return std::unexpected(profile_not_found());
  const LibraryIndex index = index_library(library);
  const ResolvedEntries mods = resolve_entries(*profile, index);
  const auto conflicts = file_conflicts(*profile, mods);
  std::unordered_map<std::string_view, std::uint32_t> won;
  std::unordered_map<std::string_view, std::uint32_t> lost;
  for (const auto& conflict : conflicts) {
    ++won[conflict.winner];
    for (const auto& loser : conflict.losers) ++lost[loser];
  }
  backend::LoadOrder out;
  out.profile_id = profile->id;
  out.entries.reserve(profile->entries.size());
  for (std::size_t i = 0; i < profile->entries.size(); ++i) {
    const auto& entry = profile->entries[i];
    const DemoMod* mod = mods[i];
    if (mod == nullptr) continue;
    backend::LoadOrderEntry row;
    row.position = static_cast<std::uint32_t>(i + 1);
    row.ref = entry.ref;
    row.name = mod->mod.name;
    row.version = mod->mod.version;
    row.thumbnail_url = mod->mod.thumbnail_url;
    row.enabled = entry.enabled;
    row.locked = entry.locked;
    if (!won.empty()) {
      if (auto w = won.find(entry.ref); w != won.end()) row.conflicts_won = w->second;
      if (auto l = lost.find(entry.ref); l != lost.end()) row.conflicts_lost = l->second;
    }
    out.entries.push_back(std::move(row));
  }
  out.issues = order_issues(*profile, mods, index, library.empty());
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
    return std::unexpected(demo_error(backend::ErrorCode::GameNotFound,
                                      "No GTA VI install is set up yet. Add your game folder in Settings."));
  }
  const DemoProfile* profile = find_profile(active_profile_id);
  if (profile == nullptr) return std::unexpected(profile_not_found());
  const LibraryIndex index = index_library(library);
  const ResolvedEntries mods = resolve_entries(*profile, index);
  // What a deploy would put into the game folder: the enabled entries the library has, in load
  // order (the profile's own entries, read in place rather than copied into a snapshot).
  std::vector<std::size_t> current;
  current.reserve(profile->entries.size());
  for (std::size_t i = 0; i < profile->entries.size(); ++i) {
    if (profile->entries[i].enabled && mods[i] != nullptr) current.push_back(i);
  }
  const DeployedSnapshot& last = deployed;
  const bool same_method = last.entries.empty() || last.deploy_method == install->deploy_method;
  auto weight = [&](std::string_view ref) -> std::uint64_t {
    const DemoMod* mod = lookup(index, ref);
    return mod == nullptr ? 1 : mod->files_count;
  };

  std::unordered_map<std::string_view, const DeployedEntry*> last_by_ref;
  last_by_ref.reserve(last.entries.size());
  for (const auto& entry : last.entries) last_by_ref.insert_or_assign(entry.ref, &entry);
  std::unordered_set<std::string_view> current_refs;
  current_refs.reserve(current.size());
  for (std::size_t i : current) current_refs.insert(profile->entries[i].ref);

  backend::DeployPreview out;
  for (std::size_t i : current) {
    const auto& entry = profile->entries[i];
    auto found = last_by_ref.find(entry.ref);
    if (found == last_by_ref.end()) {
      out.add += mods[i]->files_count;
    } else if (found->second->version != mods[i]->mod.version || found->second->options != entry.options ||
               !same_method) {
      out.replace += mods[i]->files_count;
    }
  }
  for (const auto& entry : last.entries) {
    if (!current_refs.contains(entry.ref)) out.remove += weight(entry.ref);
  }

  out.conflicts = file_conflicts(*profile, mods);

  // A shared file whose deployed winner differs from the new one is replaced too. Only the files
  // that conflict now matter: count their deployed providers and keep the last one.
  if (!out.conflicts.empty() && !last.entries.empty()) {
    std::unordered_map<std::string_view, std::pair<std::uint32_t, std::string_view>> deployed_providers;
    deployed_providers.reserve(out.conflicts.size());
    for (const auto& conflict : out.conflicts) deployed_providers.try_emplace(conflict.target);
    for (const auto& entry : last.entries) {
      const DemoMod* mod = lookup(index, entry.ref);
      if (mod == nullptr) continue;
      for (const auto& file : mod->files) {
        auto found = deployed_providers.find(file);
        if (found == deployed_providers.end()) continue;
        ++found->second.first;
        found->second.second = entry.ref;
      }
    }
    for (const auto& conflict : out.conflicts) {
      const auto& [count, winner] = deployed_providers.find(conflict.target)->second;
      if (count < 2 || winner == conflict.winner) continue;
      if (last_by_ref.contains(conflict.winner)) ++out.replace;
    }
  }

  auto issue = [&](core::IssueSeverity severity, std::string message) {
    out.issues.push_back(core::Issue{std::move(message), severity, std::nullopt});
  };
  if (game_running) issue(core::IssueSeverity::Error, "GTA VI is running. Close the game to deploy.");
  if (install->deploy_method == core::DeployPreference::Symlink && !current.empty()) {
    issue(core::IssueSeverity::Warning,
          "Windows doesn't let Quorvel create symlinks, so files in the game folder are hard-linked instead. Turn on "
          "Developer Mode (Settings › System › For developers) or run the app as administrator to use symlinks.");
  }
  for (std::size_t i : current) {
    const DemoMod* mod = mods[i];
    if (mod->mod.compat == CompatStatus::NeedsUpdate && mod->pending_update) {
      issue(core::IssueSeverity::Warning, fmt::format("{} needs an update for game build {}.", mod->mod.name, game_build));
    } else if (mod->mod.compat == CompatStatus::Incompatible) {
      issue(core::IssueSeverity::Warning, fmt::format("{} is incompatible with game build {}.", mod->mod.name, game_build));
    }
  }
  for (auto& found : order_issues(*profile, mods, index, library.empty())) {
    if (found.severity == core::LoadOrderIssueSeverity::Error) issue(core::IssueSeverity::Error, std::move(found.message));
  }
  out.up_to_date = out.add == 0 && out.replace == 0 && out.remove == 0;
  return out;
}

bool DemoState::deploy_due() const {
  auto preview = deploy_preview();
  if (!preview || preview->up_to_date) return false;
  return std::ranges::none_of(preview->issues,
                              [](const core::Issue& i) { return i.severity == core::IssueSeverity::Error; });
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

  const LibraryIndex index = index_library(library);
  std::vector<std::vector<std::size_t>> dependents(n);
  std::vector<std::size_t> prerequisites(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const DemoMod* mod = lookup(index, old[movable[i]].ref);
    if (mod == nullptr) continue;
    for (const auto& dep : mod->dependencies) {
      if (dep.relation == core::DependencyRelation::Incompatible) continue;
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
