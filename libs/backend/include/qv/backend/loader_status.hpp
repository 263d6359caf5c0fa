#pragma once
// The mod loaders of the current game install as the mods page shows them: one record per loader
// with its presence ("ok", "missing", "unsupported", "notInstalled"). The page's record has the
// core's members; it is read back from the core's rows written as JSON, so that a row that no
// longer fits is caught here.
#include <expected>
#include <string>
#include <vector>

#include "qv/backend/app_error.hpp"
#include "qv/core/loader_list.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

using LoaderStatus = core::LoaderStatus;

// The rows in their order, or INTERNAL "unexpected data shape: {}".
std::expected<std::vector<LoaderStatus>, AppError> reshape_loader_statuses(const std::vector<core::LoaderStatus>& rows);

// The answer of loaders_list: an array of objects with the ten members in order, absent texts null.
std::string loader_statuses_to_json(const std::vector<LoaderStatus>& rows);

}  // namespace qv::backend

template <>
struct qv::json::Vocabulary<qv::core::LoaderPresence> {
  static constexpr std::array<std::string_view, 4> names{"ok", "missing", "unsupported", "notInstalled"};
};

template <>
struct qv::json::Record<qv::core::LoaderStatus> {
  using R = qv::core::LoaderStatus;
  static constexpr std::string_view name = "LoaderStatus";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("ref", &R::ref, json::optional_key),
      json::field("installedVersion", &R::installed_version, json::optional_key),
      json::field("enabled", &R::enabled, json::required),
      json::field("supportedRange", &R::supported_range, json::optional_key),
      json::field("status", &R::status, json::required),
      json::field("updateAvailable", &R::update_available, json::optional_key),
      json::field("requiredBy", &R::required_by, json::required),
      json::field("unmanaged", &R::unmanaged, json::required),
  };
};
