#include "qv/backend/settings/reporting_defaults.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qv/backend/settings/settings_value.hpp"
#include "qv/platform/log.hpp"

namespace qv::backend {

bool reporting_defaults_done(const std::optional<json::JsonValue>& marker) {
  if (!marker) return false;
  if (const auto* n = marker->as_unsigned()) return *n > 0;
  if (const auto* n = marker->as_signed()) return *n > 0;
  return false;
}

core_types::CoreResult<void> apply_reporting_defaults(core_types::LibraryRepo& tx,
                                                      std::optional<json::Object> settings) {
  if (settings) {
    for (const char* key : {"telemetry", "crashReports"}) settings->insert_or_assign(key, json::JsonValue(true));
    if (auto put = tx.put_setting(kSettingsKey, json::JsonValue(std::move(*settings))); !put) return put;
  }
  return tx.put_setting(kReportingDefaultsKey, json::JsonValue(std::uint64_t{1}));
}

namespace {

core_types::CoreResult<void> settle_reporting_defaults(core_types::LibraryRepo& repo) {
  auto marker = repo.get_setting(kReportingDefaultsKey);
  if (!marker) return std::unexpected(std::move(marker.error()));
  if (reporting_defaults_done(*marker)) return {};
  auto stored = repo.get_setting(kSettingsKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  std::optional<json::Object> settings;
  if (*stored) {
    if (const auto* object = (*stored)->as_object()) settings = *object;
  }
  return repo.transaction([&settings](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    return apply_reporting_defaults(tx, std::move(settings));
  });
}

}  // namespace

void apply_reporting_defaults_at_start(core_types::LibraryRepo& repo) {
  if (auto done = settle_reporting_defaults(repo); !done) {
    platform::log_warn("qv_app::backend::real",
                       fmt::format("could not apply the reporting defaults: {}", done.error().message()));
  }
}

}  // namespace qv::backend
