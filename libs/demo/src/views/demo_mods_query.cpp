#include "qv/demo/demo_mods_query.hpp"

#include <algorithm>
#include <string>

#include "qv/core_types/common/text.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

namespace {

bool in_scope(const backend::LibraryMod& mod, const std::optional<backend::ModScope>& scope) {
  if (!scope) return true;
  const bool launcher = mod.kind == backend::ModKind::Launcher;
  return *scope == backend::ModScope::ModLoaders ? launcher : !launcher;
}

bool from_source(const backend::LibraryMod& mod, const std::optional<backend::ModSourceFilter>& source) {
  if (!source || *source == backend::ModSourceFilter::All) return true;
  return *source == backend::ModSourceFilter::Local ? mod.source == backend::ModSource::Local
                                                     : mod.source == backend::ModSource::Platform;
}

bool in_category(const backend::LibraryMod& mod, std::string_view category) {
  return std::ranges::any_of(mod.categories, [&](const std::string& c) { return platform::ascii_iequal(c, category); });
}

// The lower-cased needle in the lower-cased texts and in the ref as stored: a ref is not
// lower-cased, so one that holds capitals is not found by its own text.
bool matches_search(const backend::LibraryMod& mod, std::string_view needle) {
  auto holds = [&](std::string_view text) { return text.find(needle) != std::string_view::npos; };
  if (holds(platform::to_lower(mod.name))) return true;
  if (holds(mod.ref)) return true;
  if (holds(platform::to_lower(mod.author))) return true;
  if (holds(platform::to_lower(mod.summary))) return true;
  return std::ranges::any_of(mod.tags, [&](const std::string& tag) { return holds(platform::to_lower(tag)); });
}

bool passes_status(const backend::LibraryMod& mod, const std::optional<backend::ModStatusFilter>& status) {
  if (!status) return true;
  switch (*status) {
    case backend::ModStatusFilter::All: return true;
    case backend::ModStatusFilter::Enabled: return mod.enabled;
    case backend::ModStatusFilter::Disabled: return !mod.enabled;
    case backend::ModStatusFilter::Updates: return mod.update_available.has_value();
  }
  return true;
}
}  // namespace

backend::ModsListResponse apply_mods_query(std::vector<backend::LibraryMod> mods, const backend::ModsQuery& query) {
  backend::ModsListResponse out;
  std::erase_if(mods, [&](const backend::LibraryMod& mod) { return !in_scope(mod, query.scope); });
  out.total = static_cast<std::uint32_t>(mods.size());

  const std::string needle = platform::to_lower(query.q ? platform::trim(*query.q) : std::string_view());
  const bool category_filter = query.category && !query.category->empty() && *query.category != "all";

  std::vector<backend::LibraryMod> rows;
  rows.reserve(mods.size());
  for (auto& mod : mods) {
    if (!from_source(mod, query.source)) continue;
    if (category_filter && !in_category(mod, *query.category)) continue;
    if (!needle.empty() && !matches_search(mod, needle)) continue;
    ++out.counts.all;
    ++(mod.enabled ? out.counts.enabled : out.counts.disabled);
    if (mod.update_available) ++out.counts.updates;
    if (!passes_status(mod, query.status)) continue;
    rows.push_back(std::move(mod));
  }

  const backend::ModSort sort = query.sort.value_or(backend::ModSort::Updated);
  auto by_name = [](const backend::LibraryMod& a, const backend::LibraryMod& b) {
    return core_types::cmp_ignore_case(a.name, b.name) < 0;
  };
  switch (sort) {
    case backend::ModSort::Updated:
      std::ranges::stable_sort(rows, [&](const backend::LibraryMod& a, const backend::LibraryMod& b) {
        if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
        return by_name(a, b);
      });
      break;
    case backend::ModSort::Name: std::ranges::stable_sort(rows, by_name); break;
    case backend::ModSort::Installed:
      std::ranges::stable_sort(rows, [&](const backend::LibraryMod& a, const backend::LibraryMod& b) {
        if (a.installed_at != b.installed_at) return a.installed_at > b.installed_at;
        return by_name(a, b);
      });
      break;
    case backend::ModSort::Size:
      std::ranges::stable_sort(rows, [&](const backend::LibraryMod& a, const backend::LibraryMod& b) {
        if (a.size_bytes != b.size_bytes) return a.size_bytes > b.size_bytes;
        return by_name(a, b);
      });
      break;
    case backend::ModSort::LoadOrder:
      std::ranges::stable_sort(rows, {}, [](const backend::LibraryMod& mod) { return mod.load_order; });
      break;
  }
  out.items = std::move(rows);
  return out;
}

backend::LibraryStatus demo_library_status(const backend::LibraryMod* mod) {
  if (mod == nullptr) return backend::NotInstalled{};
  if (mod->pinned) return backend::Pinned{mod->version, mod->enabled};
  if (mod->update_available) return backend::UpdateAvailable{mod->version, *mod->update_available, mod->enabled};
  return backend::Installed{mod->version, mod->enabled};
}

}  // namespace qv::demo
