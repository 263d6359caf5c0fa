// The load order, file conflicts, deploy preview and automatic sort of the demo's profiles.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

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

// File → the refs that provide it, in load order. Hashed: most files have one provider (a mod's
// own package target), and only the shared ones are sorted by target afterwards.
using FileProviders = std::unordered_map<std::string_view, std::vector<std::string_view>>;

// The files with two or more providers, in ascending byte order of the file text.
std::vector<std::pair<std::string_view, const std::vector<std::string_view>*>> shared_files(const FileProviders& files) {
  std::vector<std::pair<std::string_view, const std::vector<std::string_view>*>> shared;
  for (const auto& [target, providers] : files) {
    if (providers.size() >= 2) shared.emplace_back(target, &providers);
  }
  std::ranges::sort(shared, {}, &std::pair<std::string_view, const std::vector<std::string_view>*>::first);
  return shared;
}

std::vector<backend::FileConflict> conflicts_of(const FileProviders& files) {
  std::vector<backend::FileConflict> out;
  for (const auto& [target, list] : shared_files(files)) {
    const auto& providers = *list;
    backend::FileConflict conflict;
    conflict.target = std::string(target);
    conflict.winner = std::string(providers.back());
    conflict.losers.reserve(providers.size() - 1);
    for (std::size_t i = 0; i + 1 < providers.size(); ++i) conflict.losers.emplace_back(providers[i]);
    out.push_back(std::move(conflict));
  }
  return out;
}

std::vector<backend::FileConflict> file_conflicts(const DemoProfile& profile, const LibraryIndex& index) {
  FileProviders files;
  files.reserve(profile.entries.size() * 2);
  for (const auto& entry : profile.entries) {
    if (!entry.enabled) continue;
    const DemoMod* mod = lookup(index, entry.ref);
    if (mod == nullptr) continue;
    for (const auto& file : mod->files) files[file].push_back(entry.ref);
  }
  return conflicts_of(files);
}

std::vector<core::LoadOrderIssue> order_issues(const DemoProfile& profile, const LibraryIndex& index, bool library_empty) {
  std::vector<core::LoadOrderIssue> out;
  std::unordered_map<std::string_view, std::pair<std::size_t, bool>> entries;
  entries.reserve(profile.entries.size());
  for (std::size_t i = 0; i < profile.entries.size(); ++i) {
    entries.insert_or_assign(profile.entries[i].ref, std::pair{i, profile.entries[i].enabled});
  }
  if (library_empty) return out;
  auto add = [&](core::LoadOrderIssueSeverity severity, std::string message, std::string_view ref, std::string_view dep) {
    out.push_back({severity, std::move(message), {ref_parts(ref), ref_parts(dep)}});
  };
  for (std::size_t i = 0; i < profile.entries.size(); ++i) {
    const auto& entry = profile.entries[i];
    if (!entry.enabled) continue;
    const DemoMod* mod = lookup(index, entry.ref);
    if (mod == nullptr) continue;
    const std::string& name = mod->mod.name;
    for (const auto& dep : mod->dependencies) {
      if (dep.ref.starts_with("loader:")) continue;
      const DemoMod* dep_mod = lookup(index, dep.ref);
      const std::string& dep_name = dep_mod != nullptr ? dep_mod->mod.name : dep.ref;
      auto found = entries.find(dep.ref);
      switch (dep.relation) {
        case core::DependencyRelation::Required:
          if (found == entries.end()) {
            add(core::LoadOrderIssueSeverity::Error, fmt::format("{} needs {}, which isn't installed.", name, dep.ref),
                entry.ref, dep.ref);
          } else if (!found->second.second) {
            add(core::LoadOrderIssueSeverity::Error, fmt::format("{} needs {}, which is disabled.", name, dep_name),
                entry.ref, dep.ref);
          } else if (found->second.first > i) {
            add(core::LoadOrderIssueSeverity::Warning,
                fmt::format("{} loads before its dependency {}. Auto-sort fixes this.", name, dep_name), entry.ref,
                dep.ref);
          }
          break;
        case core::DependencyRelation::Optional:
          break;
        case core::DependencyRelation::Incompatible:
          if (found != entries.end() && found->second.second) {
            add(core::LoadOrderIssueSeverity::Error, fmt::format("{} doesn't work together with {}.", name, dep_name),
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
  return file_conflicts(profile, index_library(library));
}

std::vector<core::LoadOrderIssue> DemoState::load_order_issues(const DemoProfile& profile) const {
  return order_issues(profile, index_library(library), library.empty());
}

std::expected<backend::LoadOrder, AppError> DemoState::load_order_view(std::optional<std::string_view> profile_id) const {
  const DemoProfile* profile = find_profile(profile_id ? *profile_id : std::string_view(active_profile_id));
  if (profile == nullptr) return std::unexpected(profile_not_found());
  const LibraryIndex index = index_library(library);
  const auto conflicts = file_conflicts(*profile, index);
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
    const DemoMod* mod = lookup(index, entry.ref);
    if (mod == nullptr) continue;
    backend::LoadOrderEntry row;
    row.position = static_cast<std::uint32_t>(i + 1);
    row.ref = entry.ref;
    row.name = mod->mod.name;
    row.version = mod->mod.version;
    row.thumbnail_url = mod->mod.thumbnail_url;
    row.enabled = entry.enabled;
    row.locked = entry.locked;
    if (auto w = won.find(row.ref); w != won.end()) row.conflicts_won = w->second;
    if (auto l = lost.find(row.ref); l != lost.end()) row.conflicts_lost = l->second;
    out.entries.push_back(std::move(row));
  }
  out.issues = order_issues(*profile, index, library.empty());
  return out;
}

std::expected<backend::DeployPreview, AppError> DemoState::deploy_preview() const {
  if (std::ranges::none_of(installs, &DemoInstall::active)) {
    return std::unexpected(demo_error(backend::ErrorCode::GameNotFound,
                                      "No GTA VI install is set up yet. Add your game folder in Settings."));
  }
  const LibraryIndex index = index_library(library);
  const DeployedSnapshot current = snapshot_active_profile();
  const DeployedSnapshot& last = deployed;
  const bool same_method = last.entries.empty() || last.deploy_method == current.deploy_method;
  auto weight = [&](std::string_view ref) -> std::uint64_t {
    const DemoMod* mod = lookup(index, ref);
    return mod == nullptr ? 1 : mod->files_count;
  };

  std::unordered_map<std::string_view, const DeployedEntry*> last_by_ref;
  for (const auto& entry : last.entries) last_by_ref.insert_or_assign(entry.ref, &entry);
  std::unordered_map<std::string_view, bool> current_refs;
  for (const auto& entry : current.entries) current_refs.emplace(entry.ref, true);

  backend::DeployPreview out;
  for (const auto& entry : current.entries) {
    auto found = last_by_ref.find(entry.ref);
    if (found == last_by_ref.end()) {
      out.add += weight(entry.ref);
    } else if (found->second->version != entry.version || found->second->options != entry.options || !same_method) {
      out.replace += weight(entry.ref);
    }
  }
  for (const auto& entry : last.entries) {
    if (!current_refs.contains(entry.ref)) out.remove += weight(entry.ref);
  }

  const DemoProfile* profile = find_profile(active_profile_id);
  if (profile == nullptr) return std::unexpected(profile_not_found());
  out.conflicts = file_conflicts(*profile, index);

  FileProviders deployed_files;
  deployed_files.reserve(last.entries.size() * 2);
  for (const auto& entry : last.entries) {
    const DemoMod* mod = lookup(index, entry.ref);
    if (mod == nullptr) continue;
    for (const auto& file : mod->files) deployed_files[file].push_back(entry.ref);
  }
  std::unordered_map<std::string_view, std::string_view> deployed_winners;
  for (const auto& [file, providers] : deployed_files) {
    if (providers.size() >= 2) deployed_winners.emplace(file, providers.back());
  }
  if (!deployed_winners.empty()) {
    for (const auto& conflict : out.conflicts) {
      auto found = deployed_winners.find(conflict.target);
      if (found == deployed_winners.end() || found->second == conflict.winner) continue;
      if (last_by_ref.contains(conflict.winner)) ++out.replace;
    }
  }

  auto issue = [&](core::IssueSeverity severity, std::string message) {
    out.issues.push_back(core::Issue{std::move(message), severity, std::nullopt});
  };
  if (game_running) issue(core::IssueSeverity::Error, "GTA VI is running. Close the game to deploy.");
  if (current.deploy_method == core::DeployPreference::Symlink && !current.entries.empty()) {
    issue(core::IssueSeverity::Warning,
          "Windows doesn't let Quorvel create symlinks, so files in the game folder are hard-linked instead. Turn on "
          "Developer Mode (Settings › System › For developers) or run the app as administrator to use symlinks.");
  }
  for (const auto& entry : current.entries) {
    const DemoMod* mod = lookup(index, entry.ref);
    if (mod == nullptr) continue;
    if (mod->mod.compat == CompatStatus::NeedsUpdate && mod->pending_update) {
      issue(core::IssueSeverity::Warning, fmt::format("{} needs an update for game build {}.", mod->mod.name, game_build));
    } else if (mod->mod.compat == CompatStatus::Incompatible) {
      issue(core::IssueSeverity::Warning, fmt::format("{} is incompatible with game build {}.", mod->mod.name, game_build));
    }
  }
  for (auto& found : order_issues(*profile, index, library.empty())) {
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
