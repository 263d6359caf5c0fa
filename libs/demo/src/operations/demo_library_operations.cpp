// The demo's library operations: the mods list and one mod's detail, enabling, uninstalling,
// pinning, options, update policy, roll back, the mod folder, compatibility votes, the enable
// check, the library status of refs and the loaders.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "qv/backend/install/install_plan.hpp"
#include "qv/backend/install/loader_status.hpp"
#include "qv/backend/library_records/enable_check_result.hpp"
#include "qv/backend/library_records/library_answers.hpp"
#include "qv/backend/shared/demo_lookups.hpp"
#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_ids.hpp"
#include "qv/demo/demo_mod_folder.hpp"
#include "qv/demo/demo_mods_query.hpp"
#include "qv/demo/demo_option_check.hpp"
#include "qv/demo/demo_state.hpp"
#include "qv/demo/demo_texts.hpp"
#include "demo_operation_helpers.hpp"
#include "qv/platform/semver.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;
using ops::refuse;

namespace {

constexpr std::size_t kMaxStatusRefs = 500;

// Kept versions, newest first by semantic version; texts that don't read as one go last.
void sort_demo_kept_versions(std::vector<std::string>& versions) {
  std::ranges::stable_sort(versions, [](const std::string& a, const std::string& b) {
    auto va = platform::Version::parse(a);
    auto vb = platform::Version::parse(b);
    if (va && vb) return *vb < *va;
    return va.has_value() && !vb.has_value();
  });
}

}  // namespace

AsyncResult<backend::ModsListResponse> DemoBackend::mods_list(backend::ModsQuery query) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  std::vector<backend::LibraryMod> mods;
  {
    auto locked = lock_state();
    mods.reserve(locked->library.size());
    for (const auto& mod : locked->library) mods.push_back(locked->library_mod(mod));
  }
  co_return apply_mods_query(std::move(mods), query);
}

AsyncResult<backend::LibraryModDetail> DemoBackend::mod_get(std::string mod_ref) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  auto locked = lock_state();
  const DemoMod* mod = locked->find_library_mod(mod_ref);
  if (mod == nullptr) co_return std::unexpected(demo_not_installed(mod_ref));
  // The page gets text: bytes of the path that are no UTF-8 become U+FFFD.
  co_return locked->mod_detail(*mod, platform::utf8_lossy(demo_staging_dir(shared_->data_dir, *mod).native()));
}

AsyncResult<backend::LibraryStatusMap> DemoBackend::library_status(std::vector<std::string> refs) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (refs.size() > kMaxStatusRefs) {
    co_return refuse(ErrorCode::Validation, fmt::format("Ask for at most {} mods at once.", kMaxStatusRefs));
  }
  backend::LibraryStatusMap out;
  {
    auto locked = lock_state();
    for (auto& ref : refs) {
      if (out.contains(ref)) continue;
      backend::LibraryStatus status = locked->install_status(ref);
      out.emplace(std::move(ref), std::move(status));
    }
  }
  co_return out;
}

AsyncResult<void> DemoBackend::mods_set_enabled(std::vector<std::string> refs, bool enabled,
                                                std::optional<std::string> profile_id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (refs.empty()) co_return std::unexpected(ops::select_one());
  if (auto checked = ops::check_refs(refs); !checked) co_return std::unexpected(std::move(checked.error()));
  {
    auto locked = lock_state();
    for (const auto& ref : refs) {
      if (locked->find_library_mod(ref) == nullptr) co_return std::unexpected(demo_not_installed(ref));
    }
    DemoProfile* profile = ops::find_profile(*locked, profile_id ? std::string_view(*profile_id)
                                                                 : std::string_view(locked->active_profile_id));
    if (profile == nullptr) co_return std::unexpected(demo_profile_not_found());
    const std::set<std::string_view> wanted(refs.begin(), refs.end());
    // Views into `refs`, which outlive the loops; the entries' own texts move when the list grows.
    std::set<std::string_view> present;
    for (auto& entry : profile->entries) {
      const auto listed = wanted.find(entry.ref);
      if (listed == wanted.end()) continue;
      entry.enabled = enabled;
      present.insert(*listed);
    }
    for (auto& [ref, options] : collect_demo_known_refs(*locked, refs)) {
      if (!present.insert(*wanted.find(ref)).second) continue;
      profile->entries.push_back({std::move(ref), std::move(options), enabled, false});
    }
    profile->updated_at = demo_now_text();
  }
  emit_library_changed(std::move(refs));
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::mods_uninstall(std::vector<std::string> refs) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (refs.empty()) co_return std::unexpected(ops::select_one());
  if (auto checked = ops::check_refs(refs); !checked) co_return std::unexpected(std::move(checked.error()));
  {
    auto locked = lock_state();
    if (locked->game_running) co_return std::unexpected(demo_game_running());
  }
  {
    auto locked = lock_state();
    for (const auto& ref : refs) {
      if (locked->find_library_mod(ref) == nullptr) co_return std::unexpected(demo_not_installed(ref));
    }
    for (const auto& ref : refs) {
      auto found = std::ranges::find(locked->library, ref, [](const DemoMod& m) -> const std::string& { return m.mod.ref; });
      if (found == locked->library.end()) continue;
      DemoMod record = std::move(*found);
      locked->library.erase(found);
      if (record.mod.source == backend::ModSource::Platform) locked->catalog.insert_or_assign(ref, std::move(record));
      for (auto& profile : locked->profiles) std::erase_if(profile.entries, [&](const DemoProfileEntry& e) { return e.ref == ref; });
      std::erase_if(locked->deployed.entries, [&](const DeployedEntry& e) { return e.ref == ref; });
    }
  }
  emit_library_changed(std::move(refs));
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::mod_pin(std::string mod_ref, std::optional<std::string> version) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  {
    auto locked = lock_state();
    DemoMod* mod = locked->find_library_mod(mod_ref);
    if (mod == nullptr) co_return std::unexpected(demo_not_installed(mod_ref));
    if (!version) {
      mod->mod.pinned = false;
      mod->policy = backend::UpdatePolicy::Notify;
    } else {
      if (!platform::Version::parse(*version)) {
        co_return refuse(ErrorCode::Validation, fmt::format("\"{}\" isn't a version.", *version));
      }
      if (*version != mod->mod.version) {
        auto kept = std::ranges::find(mod->previousVersions, *version);
        if (kept == mod->previousVersions.end()) {
          co_return refuse(ErrorCode::NotFound, fmt::format("Version {} of {} isn't in staging. Install it first.",
                                                            *version, mod->mod.name));
        }
        std::string previous = mod->mod.version;
        *kept = previous;
        sort_demo_kept_versions(mod->previousVersions);
        mod->set_version(*version);
        mod->mod.update_available = std::move(previous);
      }
      mod->mod.pinned = true;
    }
  }
  emit_library_changed({mod_ref});
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::mod_set_update_policy(std::string mod_ref, backend::UpdatePolicy policy) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  std::string install_id;
  {
    auto locked = lock_state();
    DemoMod* mod = locked->find_library_mod(mod_ref);
    if (mod == nullptr) co_return std::unexpected(demo_not_installed(mod_ref));
    mod->policy = policy;
    mod->mod.pinned = false;
    install_id = ops::active_install_id(*locked);
  }
  // Straight to the page: a policy changes nothing that a deploy would place.
  emit([&](backend::UiEventSink& sink) { sink.emit_library_changed(install_id, {mod_ref}); });
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::mod_set_options(std::string mod_ref, backend::OptionValues values) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  {
    auto locked = lock_state();
    const DemoMod* mod = locked->find_library_mod(mod_ref);
    if (mod == nullptr) co_return std::unexpected(demo_not_installed(mod_ref));
    // Every value is checked (in ascending id order) before anything changes.
    for (const auto& [id, value] : values) {
      auto option = std::ranges::find(mod->options, id, &backend::ModOption::id);
      if (option == mod->options.end()) {
        co_return refuse(ErrorCode::Validation, fmt::format("Unknown option \"{}\".", id));
      }
      if (auto fits = check_demo_option_value(*option, value); !fits) co_return std::unexpected(std::move(fits.error()));
    }
    DemoProfile& profile = locked->active_profile();
    DemoProfileEntry* entry = ops::find_entry(profile, mod_ref);
    if (entry == nullptr) co_return std::unexpected(ops::no_profile_entry());
    backend::collect_demo_option_values(entry->options, values);
    profile.updated_at = demo_now_text();
  }
  emit_library_changed({mod_ref});
  co_return std::expected<void, AppError>{};
}

AsyncResult<void> DemoBackend::mod_rollback(std::string mod_ref) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  {
    auto locked = lock_state();
    if (auto rolled = locked->rollback_to_previous(mod_ref); !rolled) co_return std::unexpected(std::move(rolled.error()));
  }
  emit_library_changed({mod_ref});
  co_return std::expected<void, AppError>{};
}

AsyncResult<std::string> DemoBackend::mod_open_folder(std::string mod_ref) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  std::filesystem::path folder;
  {
    auto locked = lock_state();
    const DemoMod* found = locked->find_library_mod(mod_ref);
    if (found == nullptr) co_return std::unexpected(demo_not_installed(mod_ref));
    folder = demo_mod_folder(shared_->data_dir, *found);
  }
  if (auto made = create_demo_mod_folder(folder); !made) co_return std::unexpected(std::move(made.error()));
  co_return folder.string();
}

AsyncResult<backend::CompatReportResult> DemoBackend::mod_compat_report(std::string mod_ref, bool works) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (auto split = backend::split_mod_ref(mod_ref); !split) co_return std::unexpected(std::move(split.error()));
  std::string build;
  {
    auto locked = lock_state();
    auto install = locked->require_active_install();
    if (!install) co_return std::unexpected(std::move(install.error()));
    if (!install->build.version) {
      co_return refuse(ErrorCode::Validation, "Your game build isn't identified yet, so there's nothing to vote on.");
    }
    const DemoMod* mod = locked->find_library_mod(mod_ref);
    if (mod == nullptr) co_return std::unexpected(demo_not_installed(mod_ref));
    if (mod->mod.source == backend::ModSource::Local) {
      co_return refuse(ErrorCode::Validation, "Only mods installed from Quorvel can be rated for compatibility.");
    }
    build = *install->build.version;
  }
  co_return backend::CompatReportResult{std::move(build), works ? 1u : 0u, works ? 0u : 1u};
}

AsyncResult<backend::EnableCheckResult> DemoBackend::mods_enable_check(std::vector<std::string> refs) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  if (refs.empty()) co_return std::unexpected(ops::select_one());
  if (auto checked = ops::check_refs(refs); !checked) co_return std::unexpected(std::move(checked.error()));
  backend::EnableCheckResult out;
  {
    auto locked = lock_state();
    const DemoProfile* profile = locked->find_profile(locked->active_profile_id);
    if (profile == nullptr) co_return std::unexpected(demo_profile_not_found());
    std::vector<std::string_view> candidates;
    for (const auto& entry : profile->entries) {
      if (entry.enabled) candidates.push_back(entry.ref);
    }
    candidates.insert(candidates.end(), refs.begin(), refs.end());
    auto declares_incompatible = [](const DemoMod& mod, std::string_view other) {
      return std::ranges::any_of(mod.dependencies, [&](const DemoDependency& dep) {
        return dep.relation == backend::DependencyRelation::Incompatible && dep.ref == other;
      });
    };
    for (const auto& ref : refs) {
      const DemoMod* mod = locked->find_library_mod(ref);
      if (mod == nullptr) co_return std::unexpected(demo_not_installed(ref));
      for (std::string_view other : candidates) {
        if (other == ref) continue;
        const DemoMod* peer = locked->find_library_mod(other);
        const bool clash = declares_incompatible(*mod, other) || (peer != nullptr && declares_incompatible(*peer, ref));
        if (!clash) continue;
        const bool listed = std::ranges::any_of(out.conflicts, [&](const backend::EnableConflict& c) {
          return (c.ref == ref && c.with == other) || (c.ref == other && c.with == ref);
        });
        if (listed) continue;
        std::string with_name = peer != nullptr ? peer->mod.name : std::string(other);
        std::string reason = fmt::format("{} doesn't work together with {}.", mod->mod.name, with_name);
        out.conflicts.push_back({ref, std::string(other), std::move(with_name), std::move(reason)});
      }
    }
  }
  co_return out;
}

AsyncResult<std::vector<backend::LoaderStatus>> DemoBackend::loaders_list() {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  std::vector<core::LoaderStatus> out;
  auto locked = lock_state();
  if (locked->installs.empty()) co_return std::vector<backend::LoaderStatus>{};
  const DemoProfile& profile = locked->active_profile();
  std::map<std::string_view, bool> enabled_in_profile;  // first entry of each ref
  for (const auto& entry : profile.entries) enabled_in_profile.try_emplace(entry.ref, entry.enabled);
  auto enabled = [&](std::string_view ref) {
    auto found = enabled_in_profile.find(ref);
    return found != enabled_in_profile.end() && found->second;
  };

  std::set<std::string> ids{std::string(kDemoScriptHookId)};
  std::map<std::string, std::vector<std::string>, std::less<>> required_by;
  for (const auto& mod : locked->library) {
    for (const auto& dep : mod.dependencies) {
      if (!dep.ref.starts_with("loader:")) continue;
      std::string id = dep.ref.substr(7);
      if (dep.relation == backend::DependencyRelation::Required && enabled(mod.mod.ref)) required_by[id].push_back(mod.mod.ref);
      ids.insert(std::move(id));
    }
  }
  for (const auto& id : ids) {
    core::LoaderStatus row;
    row.id = id;
    row.name = demo_loader_name(id);
    row.supported_range = ">=1.0.0";
    if (auto found = required_by.find(id); found != required_by.end()) row.required_by = found->second;
    if (const DemoMod* loader = locked->find_loader_mod(id); loader != nullptr) {
      row.ref = loader->mod.ref;
      row.installed_version = loader->mod.version;
      row.enabled = enabled(loader->mod.ref);
      row.status = row.enabled || row.required_by.empty() ? core::LoaderPresence::Ok : core::LoaderPresence::Missing;
    } else if (id == kDemoScriptHookId) {
      row.ref = "quorvel/script-hook";
      row.installed_version = "1.0.4";
      row.enabled = true;
      row.status = core::LoaderPresence::Ok;
    } else {
      row.status = row.required_by.empty() ? core::LoaderPresence::NotInstalled : core::LoaderPresence::Missing;
    }
    out.push_back(std::move(row));
  }
  // The rows reach the page's record as the real backend's do.
  co_return backend::reshape_loader_statuses(out);
}

AsyncResult<backend::InstallPlan> DemoBackend::loader_install(std::string id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  const std::string_view trimmed = platform::trim(id);
  if (trimmed != kDemoScriptHookId) {
    co_return refuse(ErrorCode::NotFound, fmt::format("No published project provides loader:{} yet.", trimmed));
  }
  auto plan = install_plan("quorvel/script-hook", std::nullopt);
  auto planned = co_await std::move(plan);
  co_return planned;
}

}  // namespace qv::demo
