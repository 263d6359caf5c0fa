#pragma once
// The one reader of an issue's severity, "error" or "warning", shared by every record the page
// receives that carries issues: the install plan's and the library views' issues, and the
// validation issues of a studio version's status.
#include <array>
#include <string_view>

#include "qv/core_types/error.hpp"
#include "qv/platform/json/record.hpp"

template <>
struct qv::json::Vocabulary<qv::core_types::IssueSeverity> {
  static constexpr std::array<std::string_view, 2> names{"error", "warning"};
};
