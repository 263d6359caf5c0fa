#pragma once
// How a mod version suits the active install's game build. "unknown" is a verdict of its own (no
// compatibility information for the build), not a fallback for texts that name no value.
// Travels as its name: "compatible", "needs_update", "incompatible", "unknown".

#include <array>
#include <cstdint>
#include <string_view>

#include "qv/platform/json/record.hpp"

namespace qv::core {

// Also the "compat" of an install plan and of each of its items; the install plan's records call
// it `Compat`.
enum class CompatStatus : std::uint8_t { Compatible, NeedsUpdate, Incompatible, Unknown };

}  // namespace qv::core

template <>
struct qv::json::Vocabulary<qv::core::CompatStatus> {
  static constexpr std::array<std::string_view, 4> names{"compatible", "needs_update", "incompatible", "unknown"};
};
