#pragma once
// The report of the last automatic-update run as the UI receives it: the core's report written
// into its stored JSON form and read back, so a report the record cannot hold is refused.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/backend/library_records/auto_update_items.hpp"
#include "qv/backend/shared/app_error.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

struct AutoUpdateReport {
  std::string id;
  std::string install_id;
  std::string at;  // RFC 3339 in UTC with "Z"
  std::vector<AutoUpdateItem> updated;
  std::vector<AutoUpdateItem> needs_consent;
  std::vector<AutoUpdateItem> skipped;
  std::uint32_t available = 0;
  std::optional<std::string> postponed;
  bool operator==(const AutoUpdateReport&) const = default;

  // Every member but "postponed" required; "available" a whole number that fits 32 bits;
  // "postponed" missing, null or a text; other keys skipped; a repeated key refused.
  static json::Result<AutoUpdateReport> deserialize(const json::JsonValue& value);
  // The compact answer: "id", "installId", "at", the three lists, "available", and "postponed"
  // only when there is one.
  void write_json(std::string& out) const;
};

// The core's report through AutoUpdateReport::to_value and back; INTERNAL "unexpected data shape:
// {}" when it does not read.
std::expected<AutoUpdateReport, AppError> reshape_auto_update_report(const core_types::AutoUpdateReport& report);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::AutoUpdateReport> {
  using R = qv::backend::AutoUpdateReport;
  static constexpr std::string_view name = "AutoUpdateReport";
  static constexpr auto fields = std::tuple{
      json::field("id", &R::id),
      json::field("installId", &R::install_id),
      json::field("at", &R::at),
      json::field("updated", &R::updated, json::required, qv::backend::read_auto_update_items),
      json::field("needsConsent", &R::needs_consent, json::required, qv::backend::read_auto_update_items),
      json::field("skipped", &R::skipped, json::required, qv::backend::read_auto_update_items),
      json::field("available", &R::available),
      json::field("postponed", &R::postponed, json::optional_key),
  };
};
