// Demo jobs that put mods into the library and into profiles: an install from a file, the
// completion of a profile's missing mods and the install of a collection as a new profile.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "qv/backend/shared/random_id.hpp"
#include "qv/demo/demo_jobs.hpp"
#include "qv/demo/demo_state.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/ascii.hpp"

namespace qv::demo {

namespace {

asio::awaitable<DemoJobResult> demo_install_file_job(DemoJobRun run, DemoMod mod) {
  co_await run_demo_steps(run, demo_install_file_steps(mod.mod.name, mod.filesCount), 2000);
  std::string ref;
  {
    auto locked = run.backend.lock_state();
    ref = locked->install_library_mod(std::move(mod));
  }
  run.backend.emit_library_changed({std::move(ref)});
  co_return DemoJobResult{};
}

// The first free "Collection {tail}", then "Collection {tail} (2)", "(3)", ... (ASCII case ignored).
std::string collection_profile_name(const std::vector<DemoProfile>& profiles, std::string_view collection_id) {
  const std::string_view tail = collection_id.size() > 4 ? collection_id.substr(collection_id.size() - 4) : collection_id;
  auto taken = [&](std::string_view name) {
    return std::ranges::any_of(profiles, [&](const DemoProfile& p) { return platform::ascii_iequal(p.name, name); });
  };
  std::string name = fmt::format("Collection {}", tail);
  for (std::uint64_t n = 2; taken(name); ++n) name = fmt::format("Collection {} ({})", tail, n);
  return name;
}

// The requested refs followed by the required dependencies that are in the library ("loader:"
// ones left out), transitively, in discovery order. All the way down, not only those the requested
// mods name: a dependency's own requirement left off would greet the new profile with "{} needs {},
// which is disabled.", an error issue that keeps the automatic deploy from running.
std::vector<std::string> collection_enabled_set(const DemoState& state, const std::vector<std::string>& requested) {
  std::vector<std::string> out = requested;
  for (std::size_t at = 0; at < out.size(); ++at) {
    const DemoMod* mod = state.find_library_mod(out[at]);
    if (mod == nullptr) continue;
    for (const auto& dependency : mod->dependencies) {
      if (dependency.relation != backend::DependencyRelation::Required) continue;
      if (dependency.ref.starts_with("loader:")) continue;
      if (state.find_library_mod(dependency.ref) == nullptr) continue;
      if (std::ranges::find(out, dependency.ref) != out.end()) continue;
      out.push_back(dependency.ref);
    }
  }
  return out;
}

}  // namespace

std::vector<DemoStep> demo_install_file_steps(std::string_view name, std::uint64_t files) {
  return {
      {fmt::format("Verifying {}", name), 2},
      {fmt::format("Extracting {} files", files), std::clamp<std::uint64_t>(files, 4, 40)},
      {fmt::format("Registering {}", name), 2},
  };
}

std::string start_demo_install_job(const DemoBackend& backend, DemoMod mod) {
  return start_demo_job(backend, backend::JobKind::install, [mod = std::move(mod)](DemoJobRun run) mutable {
    return demo_install_file_job(std::move(run), std::move(mod));
  });
}

asio::awaitable<DemoJobResult> demo_profile_missing_install_job(DemoJobRun run, DemoProfileCompletion input) {
  if (!input.download_ids.empty()) {
    auto followed = co_await follow_demo_downloads(run, std::move(input.download_ids));
    if (!followed) co_return followed;
  }
  {
    auto locked = run.backend.lock_state();
    if (auto installed = DemoState::check_installed_refs(locked->library, input.requested_refs); !installed) {
      co_return std::unexpected(std::move(installed.error()));
    }
    // Only the mods the plan was made for: a dependency the plan pulled in keeps the state its
    // download left it in. The missing-mods install speaks of every planned mod taking its flag
    // here; the profile completion's own rule, which this job is, touches the requested mods only.
    auto pairs = collect_demo_known_refs(*locked, input.requested_refs);
    auto profile = std::ranges::find(locked->profiles, input.profile_id, &DemoProfile::id);
    if (profile == locked->profiles.end()) {
      co_return std::unexpected(demo_profile_not_found());
    }
    for (auto& [ref, options] : pairs) {
      auto listed = std::ranges::find(input.missing, ref, &backend::MissingMod::ref);
      const bool enabled = listed == input.missing.end() || listed->enabled;
      auto entry = std::ranges::find(profile->entries, ref, &DemoProfileEntry::ref);
      if (entry != profile->entries.end()) {
        entry->enabled = enabled;
      } else {
        profile->entries.push_back({std::move(ref), std::move(options), enabled, false});
      }
    }
    profile->updated_at = demo_now_text();
  }
  backend::emit_job_progress_text(*run.ctx, 1, 1, "Profile complete");
  run.backend.emit_library_changed(std::move(input.event_refs));
  co_return DemoJobResult{};
}

asio::awaitable<DemoJobResult> demo_collection_install_job(DemoJobRun run, DemoCollectionInstall input) {
  if (!input.download_ids.empty()) {
    auto followed = co_await follow_demo_downloads(run, std::move(input.download_ids));
    if (!followed) co_return followed;
  }
  std::string name;
  {
    auto locked = run.backend.lock_state();
    if (auto installed = DemoState::check_installed_refs(locked->library, input.requested_refs); !installed) {
      co_return std::unexpected(std::move(installed.error()));
    }
    const auto enabled = collection_enabled_set(*locked, input.requested_refs);
    name = collection_profile_name(locked->profiles, input.collection_id);
    const std::string now = demo_now_text();
    DemoProfile profile{backend::random_uuid("prof"), name, fmt::format("Installed from collection {}.", input.collection_id),
                        now, now, {}};
    profile.entries.reserve(locked->library.size());
    for (const auto& mod : locked->library) {
      const bool on = std::ranges::find(enabled, mod.mod.ref) != enabled.end();
      profile.entries.push_back({mod.mod.ref, demo_option_values(mod), on, false});
    }
    locked->profiles.push_back(std::move(profile));
  }
  backend::emit_job_progress(*run.ctx, 1, 1, fmt::format("Profile \"{}\" is ready", name));
  run.backend.emit_library_changed(std::move(input.event_refs));
  co_return DemoJobResult{};
}

}  // namespace qv::demo
