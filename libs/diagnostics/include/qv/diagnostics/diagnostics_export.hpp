#pragma once
// The diagnostics archive "quorvel-diagnostics-{%Y%m%d-%H%M%S}.zip" in the data folder's
// "diagnostics" folder: the program facts, the library summary, the tails of the 10 newest log
// files and the 10 newest app crash reports, each text with the home folder masked. An export in
// the same second as an earlier one reuses its name and replaces that file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qv/diagnostics/diagnostics_error.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/time.hpp"

namespace qv::diagnostics {

// One game install as the summary shows it.
struct SummaryInstall {
  std::string store;          // "steam", "epic", "rockstar", "manual"
  json::JsonValue build;          // {"status", "version"}
  std::string deploy_method;  // "auto", "hardlink", "copy", "symlink"
  bool active = false;
};

// What the real backend's summary reads, each from its own source.
struct LibrarySummaryFacts {
  std::string api_origin;
  std::string auth;  // the sign-in state's variant name
  std::uint64_t busy_jobs = 0;
  std::uint64_t crash_reports = 0;
  std::optional<std::int64_t> database;  // the schema version
  std::uint64_t downloads = 0;
  std::optional<std::uint64_t> gsd_revision;
  std::vector<SummaryInstall> installs;
  std::uint64_t mods = 0;
  bool telemetry_on = false;
  bool crash_reports_on = false;
  std::uint64_t queued = 0;
};

// The eleven-member summary of the real backend.
json::JsonValue library_summary_json(const LibrarySummaryFacts& facts);
// {"backend": "real", "error": message}: recovery mode or a failed summary task.
json::JsonValue library_summary_error(const std::string& message);

// "quorvel-diagnostics-{%Y%m%d-%H%M%S}.zip".
std::string diagnostics_archive_name(platform::TimePoint now);

// Writes the archive into `target` (created when missing) and gives its path. `facts` is the
// program facts record, `summary` the backend's library summary (any shape).
std::expected<std::filesystem::path, DiagnosticsError> export_diagnostics_zip(const std::filesystem::path& target,
                                                                              const std::filesystem::path& logs_folder,
                                                                              const std::filesystem::path& crash_folder,
                                                                              const json::JsonValue& facts,
                                                                              const json::JsonValue& summary);

}  // namespace qv::diagnostics
