#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_catalog.hpp"
#include "qv/demo/demo_loader.hpp"
#include "qv/demo/demo_mods_query.hpp"
#include "qv/demo/demo_state.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/time.hpp"

namespace qv::demo {
namespace {

// The first entry of the profile with the reference, or null.
const DemoProfileEntry* find_entry(const DemoProfile* profile, std::string_view ref) {
  if (profile == nullptr) return nullptr;
  for (const auto& entry : profile->entries) {
    if (entry.ref == ref) return &entry;
  }
  return nullptr;
}

platform::TimePoint time_of(const std::string& text) {
  auto parsed = platform::parse_rfc3339(text);
  return parsed ? *parsed : platform::TimePoint{};
}

// The mod as the page sees it, given its entry in the active profile (null: none) and that entry's
// 1-based place.
backend::LibraryMod library_mod_view(const DemoMod& mod, const DemoProfileEntry* entry, std::uint32_t position) {
  backend::LibraryMod out = mod.mod;
  out.enabled = entry != nullptr && entry->enabled;
  out.load_order = entry != nullptr ? position : 0;
  out.update_policy = mod.mod.pinned ? backend::UpdatePolicy(backend::UpdatePolicy::Never) : mod.policy;
  out.rollback_to = mod.previousVersions.empty() ? std::nullopt : std::optional(mod.previousVersions.front());
  return out;
}

}  // namespace

backend::LibraryMod DemoState::library_mod(const DemoMod& mod) const {
  if (const DemoProfile* profile = find_profile(active_profile_id)) {
    for (std::size_t i = 0; i < profile->entries.size(); ++i) {
      if (profile->entries[i].ref == mod.mod.ref) {
        return library_mod_view(mod, &profile->entries[i], static_cast<std::uint32_t>(i + 1));
      }
    }
  }
  return library_mod_view(mod, nullptr, 0);
}

backend::LibraryModDetail DemoState::mod_detail(const DemoMod& mod, std::string staging_path) const {
  backend::LibraryModDetail out;
  out.mod = library_mod(mod);
  out.description = mod.description;
  out.hero_image_url = mod.heroImageUrl ? mod.heroImageUrl : mod.mod.thumbnail_url;
  out.notes = mod.notes;
  out.files_count = mod.filesCount;
  out.staging_path = std::move(staging_path);
  out.changelog = mod.changelog;
  out.options = mod.options;
  if (const DemoProfileEntry* entry = find_entry(find_profile(active_profile_id), mod.mod.ref)) {
    for (auto& option : out.options) {
      if (auto stored = entry->options.find(option.id); stored != entry->options.end()) option.value = stored->second;
    }
  }
  out.dependencies = mod_dependencies(mod);
  out.profiles = mod_profile_refs(mod.mod.ref);
  return out;
}

std::vector<backend::LibraryDependency> DemoState::mod_dependencies(const DemoMod& mod) const {
  std::vector<backend::LibraryDependency> out;
  const DemoProfile* profile = find_profile(active_profile_id);
  for (const auto& dep : mod.dependencies) {
    backend::LibraryDependency row;
    row.ref = dep.ref;
    row.range = dep.range;
    row.relation = dep.relation;
    if (dep.ref.starts_with("loader:")) {
      row.name = fmt::format("{} (loader)", title_from_slug(std::string_view(dep.ref).substr(7)));
      row.installed_version = "1.0.4";
      row.satisfied = true;
      out.push_back(std::move(row));
      continue;
    }
    const DemoProfileEntry* entry = find_entry(profile, dep.ref);
    const bool enabled = entry != nullptr && entry->enabled;
    bool matches = false;
    if (const DemoMod* installed = find_library_mod(dep.ref)) {
      row.name = installed->mod.name;
      row.installed_version = installed->mod.version;
      matches = demo_version_matches(installed->mod.version, dep.range);
    } else if (auto listed = catalog.find(dep.ref); listed != catalog.end()) {
      row.name = listed->second.mod.name;
    } else {
      const auto slash = dep.ref.find('/');
      row.name = title_from_slug(slash == std::string::npos ? std::string_view(dep.ref)
                                                            : std::string_view(dep.ref).substr(slash + 1));
    }
    row.satisfied = dep.relation == backend::DependencyRelation::Incompatible ? !enabled : (enabled && matches);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<backend::ProfileRef> DemoState::mod_profile_refs(std::string_view ref) const {
  std::vector<backend::ProfileRef> out;
  for (const auto& profile : profiles) {
    const bool enabled = std::ranges::any_of(profile.entries, [&](const DemoProfileEntry& e) {
      return e.ref == ref && e.enabled;
    });
    if (enabled) out.push_back({profile.id, profile.name});
  }
  return out;
}

backend::LibraryStatus DemoState::install_status(std::string_view ref) const {
  const DemoMod* mod = find_library_mod(ref);
  if (mod == nullptr) return demo_library_status(nullptr);
  const backend::LibraryMod view = library_mod(*mod);
  return demo_library_status(&view);
}

std::expected<void, AppError> DemoState::rollback_to_previous(std::string_view ref) {
  DemoMod* mod = find_library_mod(ref);
  if (mod == nullptr) return std::unexpected(demo_not_installed(ref));
  if (mod->previousVersions.empty()) {
    return std::unexpected(
        demo_error(backend::ErrorCode::Conflict, fmt::format("No previous version of {} is kept.", mod->mod.name)));
  }
  std::string old_version = mod->mod.version;
  std::string target = std::move(mod->previousVersions.front());
  mod->previousVersions.erase(mod->previousVersions.begin());
  DemoUpdateOffer offer;
  offer.version = old_version;
  const auto entry = std::ranges::find(mod->changelog, old_version, &backend::ChangelogEntry::version);
  offer.notes = entry != mod->changelog.end() ? entry->notes : std::string();
  offer.published_at = mod->mod.updated_at;
  offer.size_bytes = mod->mod.size_bytes / 4;
  offer.compatible = true;
  mod->set_version(std::move(target));
  mod->pendingUpdate = std::move(offer);
  mod->mod.update_available = std::move(old_version);
  mod->mod.pinned = true;
  return {};
}

std::vector<std::string> DemoState::apply_keep_previous_versions() {
  const std::size_t keep = settings.keep_previous_versions;
  std::vector<std::string> cut;
  for (auto& mod : library) {
    if (mod.previousVersions.size() > keep) {
      mod.previousVersions.resize(keep);
      cut.push_back(mod.mod.ref);
    }
  }
  return cut;
}

std::string DemoState::install_library_mod(DemoMod mod) {
  const std::string now = demo_now_text();
  mod.mod.installed_at = now;
  mod.mod.updated_at = now;
  const backend::OptionValues values = demo_option_values(mod);
  std::string ref = mod.mod.ref;
  if (DemoMod* existing = find_library_mod(ref)) {
    *existing = std::move(mod);
    return ref;
  }
  catalog.erase(ref);
  library.push_back(std::move(mod));
  for (auto& profile : profiles) profile.entries.push_back({ref, values, profile.id == active_profile_id, false});
  return ref;
}

std::string DemoState::install_library_mod_disabled(DemoMod mod) {
  const bool already = find_library_mod(mod.mod.ref) != nullptr;
  std::string ref = install_library_mod(std::move(mod));
  if (!already) {
    for (auto& profile : profiles) {
      for (auto& entry : profile.entries) {
        if (entry.ref == ref) entry.enabled = false;
      }
    }
  }
  return ref;
}

std::expected<void, AppError> DemoState::apply_mod_update(std::string_view ref, std::string_view version) {
  DemoMod* mod = find_library_mod(ref);
  if (mod == nullptr) return std::unexpected(demo_not_installed(ref));
  const std::size_t keep = settings.keep_previous_versions;
  const std::string current = mod->mod.version;
  std::erase_if(mod->previousVersions, [&](const std::string& v) { return v == current || v == version; });
  mod->previousVersions.insert(mod->previousVersions.begin(), current);
  if (mod->previousVersions.size() > keep) mod->previousVersions.resize(keep);
  mod->set_version(std::string(version));
  const std::string now = demo_now_text();
  if (auto offer = std::exchange(mod->pendingUpdate, std::nullopt)) {
    mod->changelog.insert(mod->changelog.begin(), backend::ChangelogEntry{std::string(version), now.substr(0, 10), offer->notes});
    if (offer->compatible) mod->mod.compat = CompatStatus::Compatible;
  }
  mod->mod.update_available.reset();
  mod->mod.updated_at = now;
  return {};
}

core_types::ProfileSummary DemoState::profile_summary(const DemoProfile& profile) const {
  core_types::ProfileSummary out;
  out.id = profile.id;
  out.name = profile.name;
  out.description = profile.description;
  out.active = profile.id == active_profile_id;
  out.mods_count = profile.entries.size();
  out.enabled_count = static_cast<std::uint64_t>(std::ranges::count_if(profile.entries, &DemoProfileEntry::enabled));
  out.created_at = time_of(profile.created_at);
  out.updated_at = time_of(profile.updated_at);
  return out;
}

std::vector<core::GameInstallView> DemoState::list_game_installs() const {
  std::vector<core::GameInstallView> out;
  out.reserve(installs.size());
  for (const auto& install : installs) {
    core::GameInstallView row = install;
    row.running = install.active && game_running;
    row.launch_method.reset();
    if (auto setup = launch_setups.find(install.id); setup != launch_setups.end()) {
      row.launch_method = demo_launch_method_name(setup->second.method);
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::string DemoState::free_local_ref(const DemoBackend& backend, std::string_view slug) {
  auto locked = backend.lock_state();
  std::string candidate = fmt::format("local/{}", slug);
  for (std::uint64_t n = 2; locked->find_library_mod(candidate) != nullptr; ++n) {
    candidate = fmt::format("local/{}-{}", slug, n);
  }
  return candidate;
}

DemoMod DemoState::add_local_mod(const DemoBackend& backend, std::string ref, std::string name, std::string version,
                                 backend::ModKind kind, std::uint64_t size_bytes, std::uint32_t files_count) {
  std::string game_build;
  {
    auto locked = backend.lock_state();
    game_build = locked->game_build;
  }
  DemoMod out = generate_demo_mod(0, game_build);
  auto& mod = out.mod;
  mod.ref = std::move(ref);
  mod.name = std::move(name);
  mod.summary = fmt::format("Installed from a file: {}.", mod.name);
  mod.author = "You";
  mod.source = backend::ModSource::Local;
  mod.kind = kind;
  mod.size_bytes = size_bytes;
  out.set_version(std::move(version));
  mod.has_code = kind_has_code(kind);
  mod.compat = CompatStatus::Unknown;
  mod.thumbnail_url.reset();
  mod.update_available.reset();
  mod.categories.clear();
  mod.tags.clear();
  out.heroImageUrl.reset();
  out.words.clear();
  out.dependencies.clear();
  out.options.clear();
  out.previousVersions.clear();
  out.pendingUpdate.reset();
  out.description =
      fmt::format("{} was installed from a local file. Local mods don't get updates from Quorvel.", mod.name);
  out.changelog = {{mod.version, demo_now_text().substr(0, 10), "Installed from a file."}};
  std::string folder = mod.ref;
  std::ranges::replace(folder, '/', '_');
  out.files = {fmt::format("mods:/{}/", folder)};
  out.filesCount = std::max<std::uint32_t>(files_count, 1);
  out.rating.reset();
  out.downloads = 0;
  out.ratings = 0;
  return out;
}

}  // namespace qv::demo
