#include "qv/core/library/library_service.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qv/core/install/dependency_rows.hpp"
#include "qv/core/library/library_bodies.hpp"
#include "qv/core/library/lookups.hpp"
#include "qv/core/updates/compat_verdict.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/core_types/common/text.hpp"
#include "qv/core_types/library/build_identity.hpp"
#include "qv/gsd/model.hpp"
#include "qv/manifest/options/option_values.hpp"
#include "qv/manifest/versions/relations.hpp"
#include "qv/manifest/vocabulary.hpp"
#include "qv/platform/chunks_side_by_side.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::core {

using namespace qv::core_types;

namespace {

using manifest::RefParts;

// The date a version was published, as the service reported it, else `otherwise` (the day it was
// installed). The stored record keeps any year from 0 to 9999; a date that a time point cannot
// hold (before 1677 or after 2262, such as the 0001-01-01 some services send for "no date") is
// taken as no date at all rather than moved to another.
platform::TimePoint published_or(const std::optional<RemoteMeta>& remote, platform::TimePoint otherwise) {
  if (!remote || !remote->published_at) return otherwise;
  return remote->published_at->time_point().value_or(otherwise);
}

// Build numbers that differ only in trailing zeros are the same build.
bool same_definition(const gsd::model::Gsd& a, const gsd::model::Gsd& b) {
  if (a.builds.size() != b.builds.size()) return false;
  if (a == b) return true;
  gsd::model::Gsd y = b;
  for (std::size_t i = 0; i < a.builds.size(); ++i) {
    if (!build_parts_equal(a.builds[i].version, y.builds[i].version)) return false;
    y.builds[i].version = a.builds[i].version;
  }
  return a == y;
}

const std::vector<std::shared_ptr<const StoredVersion>> kNoVersions;

// Whether `kept` holds these sources, as a ListedModSource made of them would compare: the items
// a rebuild keeps are neither copied nor their sources made again (perf at 10,000 mods, the
// rebuilds after a toggle, a reorder or an install: about 26 ms of CPU each went to copying what
// they kept and freeing the last build's copies, about 7 ms now).
bool same_source(const ListedModSource& kept, const StoredMod& mod, const ProfileEntry* entry, std::size_t position,
                 const std::vector<std::shared_ptr<const StoredVersion>>& versions, const UpdateCandidate* update) {
  return kept.position == position && (entry ? kept.entry && *kept.entry == *entry : !kept.entry) &&
         kept.versions == versions && (update ? kept.update && *kept.update == *update : !kept.update) && kept.mod == mod;
}

// The mods list's look-ups by mod: hashed, as ordered maps spent about 11 ms of its 50 ms build
// comparing references at 10,000 mods.
struct RefHash {
  std::size_t operator()(const RefParts& ref) const noexcept {
    const std::size_t owner = std::hash<std::string_view>{}(ref.owner);
    return owner ^ (std::hash<std::string_view>{}(ref.slug) + 0x9e3779b97f4a7c15ULL + (owner << 6) + (owner >> 2));
  }
};

CoreError mod_not_found(const RefParts& mod_ref) { return CoreError::not_found("Mod", mod_ref.to_string()); }

const std::vector<StoredVersion>* versions_of(const InstallContext& context, const RefParts& mod_ref) {
  auto it = context.versions.find(mod_ref);
  return it == context.versions.end() ? nullptr : &it->second;
}

// The offered version when the stored candidate is newer than `current` and the mod is not pinned.
std::optional<platform::Version> offered_update(const InstallContext& context, const StoredMod& mod,
                                                const platform::Version& current) {
  if (mod.update_policy == UpdatePolicy::Pinned) return std::nullopt;
  auto it = context.updates.find(mod.mod_ref);
  if (it == context.updates.end() || !(it->second.to > current)) return std::nullopt;
  return it->second.to;
}

const StoredMod* find_context_mod(const InstallContext& context, const RefParts& mod_ref) {
  auto it = std::find_if(context.mods.begin(), context.mods.end(),
                         [&](const StoredMod& m) { return m.mod_ref == mod_ref; });
  return it == context.mods.end() ? nullptr : &*it;
}

std::optional<std::size_t> entry_position(const StoredProfile& profile, const RefParts& mod_ref) {
  for (std::size_t i = 0; i < profile.entries.size(); ++i) {
    if (profile.entries[i].mod_ref == mod_ref) return i;
  }
  return std::nullopt;
}

// Splits at runs of Unicode white space.
std::vector<std::string> split_terms(std::string_view text) {
  std::vector<std::string> terms;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = platform::decode_utf8(text, pos);
    if (platform::is_white_space(c)) {
      if (!current.empty()) terms.push_back(std::move(current));
      current.clear();
      continue;
    }
    current.append(text.substr(start, pos - start));
  }
  if (!current.empty()) terms.push_back(std::move(current));
  return terms;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool passes(const ListedMod& item, const ModsQuery& query, const std::vector<std::string>& terms) {
  const LibraryMod& mod = item.mod;
  const bool launcher = mod.kind == manifest::PackageKind::Launcher;
  if (query.scope == ModScope::Mods && launcher) return false;
  if (query.scope == ModScope::ModLoaders && !launcher) return false;
  for (const auto& term : terms) {
    if (item.search_text.find(term) == std::string::npos) return false;
  }
  if (query.source == ModSourceFilter::Platform && mod.source != ModSource::Platform) return false;
  if (query.source == ModSourceFilter::Local && mod.source != ModSource::Local) return false;
  if (query.category && !query.category->empty() && *query.category != "all") {
    const bool has = std::any_of(mod.categories.begin(), mod.categories.end(), [&](manifest::Category c) {
      return ascii_equal_ignoring_case(manifest::name_of(c), *query.category);
    });
    if (!has) return false;
  }
  return true;
}

bool status_keeps(const LibraryMod& mod, std::optional<ModStatusFilter> status) {
  switch (status.value_or(ModStatusFilter::All)) {
    case ModStatusFilter::Enabled: return mod.enabled;
    case ModStatusFilter::Disabled: return !mod.enabled;
    case ModStatusFilter::Updates: return mod.update_available.has_value();
    case ModStatusFilter::All: return true;
  }
  return true;
}

// Negative when `a` comes first, by the chosen order only.
int primary_order(const ListedMod& a, const ListedMod& b, ModSort sort) {
  auto three_way = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (sort) {
    case ModSort::Updated: return three_way(b.mod.updated_at, a.mod.updated_at);
    case ModSort::Name: return three_way(a.sort_name, b.sort_name);
    case ModSort::Installed: return three_way(b.mod.installed_at, a.mod.installed_at);
    case ModSort::Size: return three_way(b.mod.size_bytes, a.mod.size_bytes);
    case ModSort::LoadOrder: {
      auto key = [](std::uint64_t place) { return place == 0 ? UINT64_MAX : place; };
      return three_way(key(a.mod.load_order), key(b.mod.load_order));
    }
  }
  return 0;
}

bool listed_before(const ListedMod& a, const ListedMod& b, ModSort sort) {
  if (int c = primary_order(a, b, sort); c != 0) return c < 0;
  if (a.sort_name != b.sort_name) return a.sort_name < b.sort_name;
  if (a.mod.ref.owner != b.mod.ref.owner) return a.mod.ref.owner < b.mod.ref.owner;
  return a.mod.ref.slug < b.mod.ref.slug;
}

ListedMod listed(LibraryMod mod) {
  std::string text = mod.name;
  text += '\n';
  text += mod.ref.to_string();
  text += '\n';
  text += mod.author;
  text += '\n';
  text += mod.summary;
  text += '\n';
  for (std::size_t i = 0; i < mod.tags.size(); ++i) {
    if (i > 0) text += '\n';
    text += mod.tags[i];
  }
  std::string sort_name = platform::to_lower(mod.name);
  return ListedMod{std::move(mod), platform::to_lower(text), std::move(sort_name)};
}

ModOption option_view(const manifest::ModOption& option, const manifest::OptionValues& resolved) {
  ModOption view;
  view.id = option.id;
  view.type = option.type_name();
  view.label = option.label;
  view.description = option.description;
  auto copy_choices = [&](const std::vector<manifest::Choice>& choices) {
    for (const auto& c : choices) view.choices.push_back({c.value, c.label, c.description});
  };
  if (const auto* c = std::get_if<manifest::ModOption::Choice>(&option.kind)) copy_choices(c->choices);
  if (const auto* m = std::get_if<manifest::ModOption::Multi>(&option.kind)) copy_choices(m->choices);
  auto it = resolved.find(option.id);
  view.value = it != resolved.end() ? it->second : manifest::option_default_value(option);
  return view;
}

// build_library_mod of the mod whose installed versions are `all` (in version order), the context's
// own versions left aside: the mods list holds each mod's versions shared, and copying them into
// a context for each mod took about 10 ms of its 50 ms build at 10,000 mods (perf, CPU; with
// the hashed look-ups below the build takes 36 ms).
std::optional<LibraryMod> library_mod_of(const InstallContext& context, const StoredMod& mod,
                                         std::span<const StoredVersion* const> all, const ProfileEntry* entry,
                                         std::size_t position) {
  // The version the entry names (the first with its id), else the newest.
  if (all.empty()) return std::nullopt;
  const StoredVersion* current = all.back();
  if (entry != nullptr) {
    auto named = std::find_if(all.begin(), all.end(), [&](const StoredVersion* v) { return v->id == entry->version_id; });
    if (named != all.end()) current = *named;
  }
  const manifest::Manifest& m = current->manifest;
  const std::optional<RemoteMeta>& remote = current->remote_meta;

  LibraryMod out;
  out.ref = mod.mod_ref;
  out.source = mod.source;
  out.name = m.name;
  out.summary = m.summary;
  out.categories = m.categories;
  for (auto c : m.categories) out.tags.emplace_back(category_label(c));
  out.kind = m.kind;
  out.version = current->version;
  out.version_id = current->id;
  out.size_bytes = current->size;
  out.installed_at = current->installed_at;
  out.enabled = entry != nullptr && entry->enabled;
  out.load_order = entry != nullptr ? position + 1 : 0;

  const InstallBuild build{context.install.build_version, context.install.build_status};
  out.compat = version_compat_verdict(*current, all, build, context.definition.builds).status;
  out.update_available = offered_update(context, mod, current->version);
  for (const StoredVersion* v : all) {
    if (v->version < current->version && (!out.rollback_to || *out.rollback_to < v->version)) out.rollback_to = v->version;
  }
  out.pinned = mod.update_policy == UpdatePolicy::Pinned;
  out.update_policy = update_policy_choice_of(mod.update_policy);
  out.has_code = manifest::kind_runs_code(m.kind) || (remote && remote->has_code.value_or(false));
  if (remote && remote->author) {
    out.author = *remote->author;
  } else if (!m.authors.empty()) {
    out.author = m.authors.front().name;
  }
  out.updated_at = published_or(remote, current->installed_at);
  if (remote) {
    out.thumbnail_url = remote->thumbnail_url;
    out.verified_creator = remote->verified_creator;
    out.scan_status = remote->scan_status;
  }
  return out;
}

}  // namespace

std::optional<LibraryMod> build_library_mod(const InstallContext& context, const ModRecord& mod, const ProfileEntry* entry,
                                            std::size_t position) {
  std::vector<const StoredVersion*> all;
  if (const auto* versions = versions_of(context, mod.mod_ref)) {
    all.reserve(versions->size());
    for (const auto& version : *versions) all.push_back(&version);
  }
  return library_mod_of(context, mod, all, entry, position);
}

LibraryService::LibraryService(CorePorts ports) : ports_(std::move(ports)), list_cache(std::make_shared<ListCache>()) {}

CoreResult<InstallContext> LibraryService::load_context(const std::string& install_id) {
  auto definition = ports_.gsd->definition_for(kGameId);
  if (!definition) return std::unexpected(definition.error());
  return load_install_context(*ports_.repo, install_id, *definition);
}

CoreResult<std::shared_ptr<const CachedModList>> LibraryService::mod_list(const std::string& install_id) {
  auto data_version = ports_.repo->data_version();
  if (!data_version) return std::unexpected(data_version.error());
  auto definition = ports_.gsd->definition_for(kGameId);
  if (!definition) return std::unexpected(definition.error());

  std::shared_ptr<const CachedModList> earlier;
  if (*data_version) {
    {
      std::lock_guard guard(list_cache->lock);
      earlier = list_cache->list;
    }
    if (earlier && earlier->install_id == install_id && earlier->data_version == **data_version &&
        same_definition(earlier->definition, *definition)) {
      return earlier;
    }
  }

  // The install's context is read here piece by piece, as load_install_context reads it, so that
  // the versions come shared and the items of the last build whose sources are unchanged are kept
  // (its install and definition must be the same for that): at 10,000 mods mods_list takes
  // 116-165 ms against 170-252 ms (the figure at LibraryRepo::shared_install_versions).
  if (earlier && (earlier->install_id != install_id || !same_definition(earlier->definition, *definition))) earlier.reset();

  auto install = get_game_install(*ports_.repo, install_id);
  if (!install) return std::unexpected(install.error());
  auto profile = active_profile_of_install(*ports_.repo, install_id);
  if (!profile) return std::unexpected(profile.error());
  auto read = ports_.repo->mods_with_shared_versions(install_id);
  if (!read) return std::unexpected(read.error());
  std::vector<StoredMod>& mods = read->mods;
  const LibraryRepo::SharedVersions& versions = read->versions;
  auto updates = load_update_candidates(*ports_.repo, *install);
  if (!updates) return std::unexpected(updates.error());
  if (earlier && !(earlier->install == *install)) earlier.reset();

  std::unordered_map<RefParts, std::vector<std::shared_ptr<const StoredVersion>>, RefHash> versions_by_mod;
  versions_by_mod.reserve(mods.size());
  if (versions) {
    for (const auto& version : *versions) versions_by_mod[version->mod_ref].push_back(version);
  }
  for (auto& [key, list] : versions_by_mod) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->version < b->version; });
  }
  std::unordered_map<RefParts, std::pair<const ProfileEntry*, std::size_t>, RefHash> index;
  index.reserve(profile->entries.size());
  for (std::size_t i = 0; i < profile->entries.size(); ++i) {
    index.try_emplace(profile->entries[i].mod_ref, &profile->entries[i], i);
  }
  auto list = std::make_shared<CachedModList>();
  list->install_id = install_id;
  list->install = *install;
  list->data_version = data_version->value_or(0);
  list->profile_entry_count = profile->entries.size();
  // What building an item reads: made when the first item is built, without versions (each mod's
  // are handed over as `held`).
  std::optional<InstallContext> context;
  std::vector<const StoredVersion*> held;
  for (auto& mod : mods) {
    auto found = index.find(mod.mod_ref);
    const ProfileEntry* entry = found != index.end() ? found->second.first : nullptr;
    const std::size_t position = found != index.end() ? found->second.second : 0;
    auto mod_versions = versions_by_mod.find(mod.mod_ref);
    auto update = updates->find(mod.mod_ref);
    if (earlier) {
      // The item of the last build is kept, shared, when it was built from these very sources.
      auto kept = earlier->built.find(mod.mod_ref);
      if (kept != earlier->built.end() &&
          same_source(kept->second->source, mod, entry, position,
                      mod_versions != versions_by_mod.end() ? mod_versions->second : kNoVersions,
                      update != updates->end() ? &update->second : nullptr)) {
        list->items.push_back(kept->second->item);
        list->built.emplace_hint(list->built.end(), mod.mod_ref, kept->second);
        continue;
      }
    }
    ListedModSource source;
    if (entry) source.entry = *entry;
    source.position = position;
    if (mod_versions != versions_by_mod.end()) source.versions = std::move(mod_versions->second);
    if (update != updates->end()) source.update = update->second;
    source.mod = std::move(mod);
    if (!context) {
      context.emplace();
      context->install = *install;
      std::optional<std::vector<std::uint32_t>> build;
      if (install->build_version) build = install->build_version->components();
      context->definition = gsd::model::resolve_definition_for_build(*definition, build);
      context->updates = *updates;
    }
    const RefParts ref = source.mod.mod_ref;  // the source moves into the list below
    held.clear();
    for (const auto& version : source.versions) held.push_back(version.get());
    auto built = library_mod_of(*context, source.mod, held, entry, position);
    if (!built) continue;
    auto item = std::make_shared<const ListedMod>(listed(std::move(*built)));
    list->items.push_back(item);
    list->built.emplace_hint(list->built.end(), ref,
                             std::make_shared<const CachedModList::Built>(CachedModList::Built{std::move(source), std::move(item)}));
  }
  list->definition = std::move(*definition);
  if (*data_version) {
    std::lock_guard guard(list_cache->lock);
    list_cache->list = list;
  }
  return std::shared_ptr<const CachedModList>(std::move(list));
}

CoreResult<ModsListResponse> LibraryService::list_library_mods(const std::string& install_id, const ModsQuery& query) {
  auto list = mod_list(install_id);
  if (!list) return std::unexpected(list.error());

  std::vector<std::string> terms;
  if (query.q) {
    const std::string_view trimmed = platform::trim(*query.q);
    if (!trimmed.empty()) terms = split_terms(platform::to_lower(trimmed));
  }

  ModsListResponse response;
  std::vector<const ListedMod*> kept;
  for (const auto& shared : (*list)->items) {
    const ListedMod& item = *shared;
    if (!passes(item, query, terms)) continue;
    ++response.counts.all;
    if (item.mod.enabled) {
      ++response.counts.enabled;
    } else {
      ++response.counts.disabled;
    }
    if (item.mod.update_available) ++response.counts.updates;
    if (status_keeps(item.mod, query.status)) kept.push_back(&item);
  }
  const ModSort sort = query.sort.value_or(ModSort::Updated);
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const ListedMod* a, const ListedMod* b) { return listed_before(*a, *b, sort); });
  // Copied side by side: with the copies one after another, the filtering, ordering and copying
  // of the 10,000 items of the first mods list after a start took 15-21 ms, so 8-9 ms.
  response.items.resize(kept.size());
  platform::for_each_side_by_side(kept.size(), 256, [&](std::size_t i) { response.items[i] = kept[i]->mod; });

  // The total ignores every filter but the scope. Without a scope it is the active profile's
  // entries: the listing's own rule. The page's account of the query counts every library mod
  // there instead; the listing is the one that computes the answer, so its rule is kept.
  if (query.scope) {
    const bool loaders = *query.scope == ModScope::ModLoaders;
    response.total = static_cast<std::uint64_t>(std::count_if(
        (*list)->items.begin(), (*list)->items.end(),
        [&](const auto& item) { return (item->mod.kind == manifest::PackageKind::Launcher) == loaders; }));
  } else {
    response.total = (*list)->profile_entry_count;
  }
  return response;
}

CoreResult<LibraryModDetail> LibraryService::get_library_mod(const std::string& install_id, const RefParts& mod_ref) {
  auto context = load_context(install_id);
  if (!context) return std::unexpected(context.error());
  const StoredMod* mod = find_context_mod(*context, mod_ref);
  if (mod == nullptr) return std::unexpected(mod_not_found(mod_ref));
  const auto position = entry_position(context->profile, mod_ref);
  const ProfileEntry* entry = position ? &context->profile.entries[*position] : nullptr;
  auto built = build_library_mod(*context, *mod, entry, position.value_or(0));
  if (!built) return std::unexpected(mod_not_found(mod_ref));
  const StoredVersion& current = *version_for_entry(context->versions, mod_ref, entry);
  const manifest::Manifest& m = current.manifest;

  LibraryModDetail detail;
  detail.mod = std::move(*built);

  auto profiles = ports_.repo->list_profiles(install_id);
  if (!profiles) return std::unexpected(profiles.error());
  for (const auto& profile : *profiles) {
    const ProfileEntry* used = profile_entry_for(profile, mod_ref);
    if (used != nullptr && used->enabled) detail.profiles.push_back({profile.id, profile.name});
  }

  const auto enabled = enabled_profile_versions(*context);
  for (const auto& dependency : m.dependencies) {
    detail.dependencies.push_back(find_installed_dependency(
        enabled, context->versions, context->profile.entries, dependency.id, dependency.version,
        dependency.optional ? DependencyRelation::Optional : DependencyRelation::Required));
  }
  for (const auto& conflict : m.conflicts) {
    detail.dependencies.push_back(find_installed_dependency(enabled, context->versions, context->profile.entries,
                                                            conflict.id, conflict.version,
                                                            DependencyRelation::Incompatible));
  }
  const auto& all = *versions_of(*context, mod_ref);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!it->remote_meta || !it->remote_meta->changelog) continue;
    const std::string& notes = *it->remote_meta->changelog;
    if (platform::trim(notes).empty()) continue;
    detail.changelog.push_back({it->version, published_or(it->remote_meta, it->installed_at), notes});
  }

  const manifest::OptionValues stored = entry != nullptr ? entry->options : manifest::OptionValues{};
  const manifest::OptionValues resolved = manifest::resolve_option_values(m, stored);
  for (const auto& option : m.options) detail.options.push_back(option_view(option, resolved));

  const auto& remote = current.remote_meta;
  detail.description = remote && remote->description ? *remote->description : m.summary;
  detail.hero_image_url = remote ? remote->hero_image_url : std::nullopt;
  detail.files_count = current.files_count;
  detail.staging_path = path_to_string_lossy(current.staging_path);
  detail.notes = mod->notes;
  return detail;
}

CoreResult<LibraryStatusMap> LibraryService::library_status_of(const std::string& install_id,
                                                               const std::vector<RefParts>& refs) {
  auto context = load_context(install_id);
  if (!context) return std::unexpected(context.error());
  LibraryStatusMap out;
  for (const auto& mod_ref : refs) {
    LibraryStatus status = library_status::NotInstalled{};
    const StoredMod* mod = find_context_mod(*context, mod_ref);
    const ProfileEntry* entry = mod != nullptr ? profile_entry_for(context->profile, mod_ref) : nullptr;
    const StoredVersion* current = mod != nullptr ? version_for_entry(context->versions, mod_ref, entry) : nullptr;
    if (current != nullptr) {
      const bool enabled = entry != nullptr && entry->enabled;
      if (mod->update_policy == UpdatePolicy::Pinned) {
        status = library_status::Pinned{current->version, enabled};
      } else if (auto latest = offered_update(*context, *mod, current->version)) {
        status = library_status::UpdateAvailable{current->version, *latest, enabled};
      } else {
        status = library_status::Installed{current->version, enabled};
      }
    }
    out.insert_or_assign(mod_ref, std::move(status));
  }
  return out;
}

void LibraryService::publish_mod_change(const std::string& install_id, const RefParts& mod_ref) {
  ports_.events->forward_core_event(ModsChanged{install_id, {mod_ref}});
}

CoreResult<void> LibraryService::pin_mod_version(const std::string& install_id, const RefParts& mod_ref,
                                                 const std::optional<platform::Version>& version) {
  LibraryRepo& repo = *ports_.repo;
  std::optional<std::string> chosen_id;
  if (version) {
    auto versions = repo.list_versions(install_id, mod_ref);
    if (!versions) return std::unexpected(versions.error());
    auto it = std::find_if(versions->begin(), versions->end(), [&](const StoredVersion& v) {
      return v.version == *version;
    });
    if (it == versions->end()) {
      return std::unexpected(
          CoreError::not_found("Installed version", fmt::format("{} {}", mod_ref.to_string(), version->to_string())));
    }
    chosen_id = it->id;
    const platform::TimePoint now = ports_.clock->now();
    if (auto moved = core::pin_mod_version(repo, install_id, mod_ref, *chosen_id, now); !moved) return moved;
  }
  if (auto saved = save_mod_pin(repo, install_id, mod_ref, version); !saved) return saved;
  publish_mod_change(install_id, mod_ref);
  return {};
}

CoreResult<void> LibraryService::set_update_policy(const std::string& install_id, const RefParts& mod_ref,
                                                   UpdatePolicyChoice policy) {
  if (policy == UpdatePolicyChoice::Never) {
    auto context = load_context(install_id);
    if (!context) return std::unexpected(context.error());
    const StoredVersion* current =
        version_for_entry(context->versions, mod_ref, profile_entry_for(context->profile, mod_ref));
    if (current == nullptr) return std::unexpected(mod_not_found(mod_ref));
    return pin_mod_version(install_id, mod_ref, current->version);
  }
  auto mod = ports_.repo->find_mod(install_id, mod_ref);
  if (!mod) return std::unexpected(mod.error());
  if (!*mod) return std::unexpected(mod_not_found(mod_ref));
  StoredMod changed = std::move(**mod);
  changed.update_policy = policy == UpdatePolicyChoice::Auto ? UpdatePolicy::Auto : UpdatePolicy::Notify;
  changed.pinned_version.reset();
  if (auto saved = ports_.repo->save_mod(changed); !saved) return saved;
  publish_mod_change(install_id, mod_ref);
  return {};
}

CoreResult<std::filesystem::path> LibraryService::mod_folder_path(const std::string& install_id,
                                                                  const RefParts& mod_ref) {
  auto context = load_context(install_id);
  if (!context) return std::unexpected(context.error());
  const StoredVersion* current =
      version_for_entry(context->versions, mod_ref, profile_entry_for(context->profile, mod_ref));
  if (current == nullptr) return std::unexpected(mod_not_found(mod_ref));
  return current->staging_path;
}

CoreResult<std::uint64_t> LibraryService::keep_previous_versions() const {
  return read_keep_count(*ports_.repo);
}

CoreResult<void> LibraryService::set_keep_previous_versions(std::uint64_t count) {
  auto outcome = core::set_keep_previous_versions(*ports_.repo, *ports_.archive, count);
  if (!outcome) return std::unexpected(outcome.error());
  for (const auto& install_id : outcome->installs_pruned) ports_.events->forward_core_event(ModsChanged{install_id, {}});
  return {};
}

CoreResult<void> LibraryService::uninstall_mods(const StoredInstall& install,
                                                const std::vector<manifest::RefParts>& mod_refs) {
  auto removed = core::uninstall_mods(*ports_.repo, *ports_.archive, install, mod_refs, ports_.clock->now());
  if (!removed) return std::unexpected(removed.error());
  ports_.events->forward_core_event(ModsChanged{install.id, mod_refs});
  return {};
}

std::filesystem::path staging_dir(const StoredInstall& install, std::string_view owner, std::string_view slug,
                                  const platform::Version& version) {
  return install.staging_root / "staging" / owner / slug / version.to_string();
}

std::filesystem::path downloads_dir(const StoredInstall& install) { return install.staging_root / "downloads"; }

}  // namespace qv::core
