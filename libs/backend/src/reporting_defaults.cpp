#include "qv/backend/reporting_defaults.hpp"

#include <fmt/format.h>

#include "qv/platform/log.hpp"

namespace qv::backend {

bool reporting_defaults_done(const std::optional<json::Value>& marker) {
  if (!marker) return false;
  if (const auto* n = marker->as_unsigned()) return *n > 0;
  if (const auto* n = marker->as_signed()) return *n > 0;
  return false;
}

core_types::CoreResult<void> apply_reporting_defaults(core_types::LibraryRepo& repo) {
  auto marker = repo.get_setting(kReportingDefaultsKey);
  if (!marker) return std::unexpected(std::move(marker.error()));
  if (reporting_defaults_done(*marker)) return {};
  return repo.transaction([](core_types::LibraryRepo& tx) -> core_types::CoreResult<void> {
    return tx.put_setting(kReportingDefaultsKey, json::Value(std::uint64_t{1}));
  });
}

void apply_reporting_defaults_at_start(core_types::LibraryRepo& repo) {
  if (auto done = apply_reporting_defaults(repo); !done) {
    platform::log_warn("qv_app::backend::real",
                       fmt::format("could not apply the reporting defaults: {}", done.error().message()));
  }
}

}  // namespace qv::backend
