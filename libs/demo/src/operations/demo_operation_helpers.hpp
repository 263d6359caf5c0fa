#pragma once
// Small checks and look-ups shared by the demo's library, install, load-order, profile and
// download operations. Every helper that reads the state expects its caller to hold the lock.
#include <algorithm>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qv/backend/shared/mod_ref_parsing.hpp"
#include "qv/demo/demo_state.hpp"

namespace qv::demo::ops {

inline std::unexpected<AppError> refuse(backend::ErrorCode code, std::string message) {
  return std::unexpected(demo_error(code, std::move(message)));
}

inline AppError no_profile_entry() { return demo_error(backend::ErrorCode::NotFound, "That mod isn't in this profile."); }

inline AppError select_one() { return demo_error(backend::ErrorCode::Validation, "Select at least one mod."); }

// Every ref through the light splitter; the first refusal is the answer.
inline std::expected<void, AppError> check_refs(const std::vector<std::string>& refs) {
  for (const auto& ref : refs) {
    if (auto split = backend::split_mod_ref(ref); !split) return std::unexpected(std::move(split.error()));
  }
  return {};
}

inline DemoProfile* find_profile(DemoState& state, std::string_view id) {
  auto found = std::ranges::find(state.profiles, id, &DemoProfile::id);
  return found == state.profiles.end() ? nullptr : &*found;
}

inline DemoProfileEntry* find_entry(DemoProfile& profile, std::string_view ref) {
  auto found = std::ranges::find(profile.entries, ref, &DemoProfileEntry::ref);
  return found == profile.entries.end() ? nullptr : &*found;
}

// The active install's id ("" when none is active).
inline std::string active_install_id(const DemoState& state) {
  auto active = state.require_active_install();
  return active ? active->install_id : std::string();
}

}  // namespace qv::demo::ops
