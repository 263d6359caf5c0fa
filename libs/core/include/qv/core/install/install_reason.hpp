#pragma once
// Why a package is in an install plan: the user asked for it, another planned package needs it,
// or it replaces an installed version. Travels as its name: "requested", "dependency", "update".
// The install plan calls it `PlanItemReason`; the web service's resolution records name these
// three values `InstallReason`, and the plan items carry the resolution's value, so that name is kept.

#include <array>
#include <cstdint>
#include <string_view>

#include "qv/platform/json/record.hpp"

namespace qv::core {

enum class InstallReason : std::uint8_t { Requested, Dependency, Update };

}  // namespace qv::core

template <>
struct qv::json::Vocabulary<qv::core::InstallReason> {
  static constexpr std::array<std::string_view, 3> names{"requested", "dependency", "update"};
};
