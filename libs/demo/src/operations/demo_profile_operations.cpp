// The demo's profiles: list, create, rename, delete, switch, and export and import through the
// demo's own profile codes. Nothing is written to disk and no job is started.
#include <algorithm>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "qv/backend/library_records/imported_profile.hpp"
#include "qv/backend/shared/random_id.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/demo/demo_backend.hpp"
#include "qv/demo/demo_profile_code.hpp"
#include "qv/demo/demo_state.hpp"
#include "qv/demo/demo_texts.hpp"
#include "qv/platform/ascii.hpp"
#include "qv/platform/semver.hpp"
#include "demo_operation_helpers.hpp"

namespace qv::demo {

using backend::AsyncResult;
using backend::ErrorCode;

namespace {

constexpr std::size_t kMaxProfileNameChars = 60;

std::expected<std::string, AppError> checked_profile_name(std::string_view name) {
  return backend::validate_required_text(name, "Profile name", kMaxProfileNameChars);
}

// Whether a profile other than `except` has the name, ASCII letters compared without case.
bool profile_name_taken(const DemoState& state, std::string_view name, std::string_view except = {}) {
  return std::ranges::any_of(state.profiles, [&](const DemoProfile& profile) {
    return profile.id != except && platform::ascii_iequal(profile.name, name);
  });
}

AppError name_clash(std::string_view name) {
  return demo_error(ErrorCode::Conflict, fmt::format("A profile named \"{}\" already exists.", name));
}

}  // namespace

AsyncResult<std::vector<backend::Profile>> DemoBackend::profiles_list() {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  std::vector<core_types::ProfileSummary> summaries;
  auto locked = lock_state();
  summaries.reserve(locked->profiles.size());
  for (const auto& profile : locked->profiles) summaries.push_back(locked->profile_summary(profile));
  co_return backend::reshape_profiles(summaries);
}

AsyncResult<backend::Profile> DemoBackend::profiles_create(std::string name, std::optional<std::string> copy_from) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto checked = checked_profile_name(name);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  auto locked = lock_state();
  if (profile_name_taken(*locked, *checked)) co_return std::unexpected(name_clash(*checked));
  std::vector<DemoProfileEntry> entries;
  if (copy_from) {
    const DemoProfile* source = locked->find_profile(*copy_from);
    if (source == nullptr) co_return std::unexpected(demo_profile_not_found());
    entries = source->entries;
  } else {
    entries = locked->active_profile().entries;
    for (auto& entry : entries) {
      entry.enabled = false;
      entry.locked = false;
    }
  }
  const std::string now = demo_now_text();
  locked->profiles.push_back({backend::random_uuid("prof"), std::move(*checked), std::nullopt, now, now, std::move(entries)});
  co_return backend::reshape_profile(locked->profile_summary(locked->profiles.back()));
}

AsyncResult<backend::Profile> DemoBackend::profiles_rename(std::string id, std::string name) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto checked = checked_profile_name(name);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  auto locked = lock_state();
  if (profile_name_taken(*locked, *checked, id)) co_return std::unexpected(name_clash(*checked));
  DemoProfile* profile = ops::find_profile(*locked, id);
  if (profile == nullptr) co_return std::unexpected(demo_profile_not_found());
  profile->name = std::move(*checked);
  profile->updated_at = demo_now_text();
  co_return backend::reshape_profile(locked->profile_summary(*profile));
}

AsyncResult<void> DemoBackend::profiles_delete(std::string id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto locked = lock_state();
  auto found = std::ranges::find(locked->profiles, id, &DemoProfile::id);
  if (found == locked->profiles.end()) co_return std::unexpected(demo_profile_not_found());
  if (found->id == locked->active_profile_id) {
    co_return ops::refuse(ErrorCode::Conflict, "You can't delete the active profile. Switch to another one first.");
  }
  locked->profiles.erase(found);
  co_return std::expected<void, AppError>{};
}

AsyncResult<backend::Profile> DemoBackend::profiles_switch(std::string id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  core_types::ProfileSummary out;
  {
    auto locked = lock_state();
    if (locked->game_running) co_return std::unexpected(demo_game_running());
    const DemoProfile* profile = locked->find_profile(id);
    if (profile == nullptr) co_return std::unexpected(demo_profile_not_found());
    locked->active_profile_id = id;
    out = locked->profile_summary(*profile);
  }
  emit_library_changed({});
  co_return backend::reshape_profile(out);
}

AsyncResult<std::string> DemoBackend::profiles_export(std::string id) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  ProfileCodePayload payload;
  {
    auto locked = lock_state();
    const DemoProfile* profile = locked->find_profile(id);
    if (profile == nullptr) co_return std::unexpected(demo_profile_not_found());
    payload.name = profile->name;
    payload.description = profile->description;
    for (const auto& entry : profile->entries) {
      // Only the catalogue's mods: one made from a file can't be had from the code, and the share
      // dialog names it as staying behind.
      const DemoMod* mod = locked->find_library_mod(entry.ref);
      if (mod == nullptr || mod->mod.source != backend::ModSource::Platform) continue;
      payload.entries.push_back({entry.ref, mod->mod.version, entry.enabled});
    }
  }
  co_return encode_demo_profile_code(payload);
}

std::vector<DemoProfileEntry> collect_demo_profile_entries(std::span<const ProfileCodeEntry> wanted,
                                                           const std::vector<DemoProfileEntry>& present) {
  std::vector<DemoProfileEntry> out;
  out.reserve(present.size());
  for (const auto& entry : wanted) {
    auto match = std::ranges::find(present, entry.ref, &DemoProfileEntry::ref);
    if (match == present.end()) continue;
    out.push_back({entry.ref, match->options, entry.enabled, false});
  }
  return out;
}

AsyncResult<backend::ImportedProfile> DemoBackend::profiles_import(std::string code) {
  if (auto gate = require_present_user(); !gate) co_return std::unexpected(std::move(gate.error()));
  auto payload = decode_demo_profile_code(code);
  if (!payload) co_return std::unexpected(std::move(payload.error()));
  backend::ImportedProfile out;
  auto locked = lock_state();
  std::string name = payload->name;
  for (std::uint64_t n = 2; profile_name_taken(*locked, name); ++n) name = fmt::format("{} ({})", payload->name, n);

  const DemoProfile& active = locked->active_profile();
  std::vector<DemoProfileEntry> entries = collect_demo_profile_entries(payload->entries, active.entries);
  for (const auto& wanted : payload->entries) {
    if (std::ranges::find(active.entries, wanted.ref, &DemoProfileEntry::ref) != active.entries.end()) continue;
    core::MissingMod missing;
    missing.ref = *manifest::RefParts::from_text(wanted.ref);
    missing.version = *platform::Version::parse(wanted.version);
    missing.enabled = wanted.enabled;
    out.missing.push_back(std::move(missing));
  }
  for (const auto& entry : active.entries) {
    if (std::ranges::find(entries, entry.ref, &DemoProfileEntry::ref) != entries.end()) continue;
    entries.push_back({entry.ref, entry.options, false, false});
  }
  const std::string now = demo_now_text();
  locked->profiles.push_back({backend::random_uuid("prof"), std::move(name), payload->description, now, now,
                              std::move(entries)});
  auto profile = backend::reshape_profile(locked->profile_summary(locked->profiles.back()));
  if (!profile) co_return std::unexpected(std::move(profile.error()));
  out.profile = std::move(*profile);
  co_return out;
}

}  // namespace qv::demo
