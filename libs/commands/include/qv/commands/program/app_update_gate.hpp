#pragma once
// The update gate: the lowest program version the web service still supports, as the update feed
// last announced it, kept in "app-update.json" in the data folder. While this program is older the
// mod-changing operations refuse (require_supported_app_version). The file is read once per run into
// a process-wide cache; afterwards the cache is the truth and each change writes the file again.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/shared/app_error.hpp"
#include "qv/core/updates/update_gate.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/semver.hpp"

namespace qv::commands {

class AppState;

inline constexpr std::string_view kUpdateGateFile = "app-update.json";

// Trims white space and every leading "v", then parses a semantic version; none on failure.
std::optional<platform::Version> parse_app_version(std::string_view text);

struct GateRead {
  std::optional<platform::Version> version;  // this version, parse_app_version of its text
  std::optional<platform::Version> min_supported;
};
// Reads the gate file: missing, unreadable, malformed or a "minSupported" that is no version (a
// leading "v" included) all give no minimum. Never fails.
GateRead read_update_gate(const std::filesystem::path& file, std::string_view version);

// The change of one program update check: an offered release (its version text and document)
// answered by endpoint `position`; `comparator_called` tells whether a release document was compared.
// The web API's feed (position 0) can lower or lift the gate, a later endpoint only raise it.
core::GateUpdate gate_change_from_check(const std::optional<std::string>& release_version,
                                        const json::JsonValue& release, std::size_t position, bool comparator_called);

// The process-wide gate, for a data folder and this version (demo mode never gates).
struct GateContext {
  std::filesystem::path data_dir;
  std::string app_version;
  bool demo = false;
};
GateContext gate_context(const AppState& state);

bool is_app_version_unsupported(const GateContext& gate);
// CONFLICT "Quorvel VI {this} is no longer supported (the minimum is {minimum}). ..." while gated.
std::expected<void, backend::AppError> require_supported_app_version(const GateContext& gate);
std::expected<void, backend::AppError> require_supported_app_version(const AppState& state);
// Applies a change; true when the minimum changed. A file that cannot be written is logged; the
// new minimum still holds for this run.
bool store_update_gate(const GateContext& gate, const core::GateUpdate& change);
// The gate minimum (none in demo mode).
std::optional<platform::Version> update_gate_minimum(const GateContext& gate);

// The reply of `app_update_status`.
struct AppUpdateStatus {
  std::string current_version;  // this version's text, unchanged
  bool read_only = false;       // below the gate's minimum (a version that does not read counts as 0.0.0)
  std::optional<std::string> min_supported_version;
  std::optional<std::string> gsd_requires_app;  // as the definition service demands it
  friend bool operator==(const AppUpdateStatus&, const AppUpdateStatus&) = default;
};
// The status of this version against the gate (one reading of it) and the definition's demand;
// in demo mode never read-only and without a minimum.
AppUpdateStatus read_app_update_status(const GateContext& gate, const std::optional<std::string>& gsd_requires_app);

// Empties the cache (tests).
void reset_update_gate_cache();

}  // namespace qv::commands
