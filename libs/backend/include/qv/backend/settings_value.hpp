#pragma once
// The stored form of the user's settings ("app.settings"), their defaults, and the transfer
// limits the download and upload managers take from them.
#include <cstdint>
#include <optional>

#include "qv/backend/settings.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

inline constexpr const char* kSettingsKey = "app.settings";

// The settings of a library where none are stored.
Settings default_settings();

// Reads a stored settings object (or the array of its values in key order), each key of its own
// type. theme, reducedTransparency, language, downloadConcurrency, modUpdates, appChannel,
// telemetry, crashReports, showNsfw and closeToTray are required; an absent gameCrashReports or
// unblurNsfwThumbnails reads false, osNotifications and autoDeploy true, keepPreviousVersions 1
// and a bandwidth limit none (as does null). Anything else gives none, and the caller takes the
// defaults as a whole.
std::optional<Settings> settings_from_value(const json::Value& value);

// The value stored under "app.settings": all 17 keys, built in the order of the record (the order
// of the reply too); the library writes its members in key order.
json::Value settings_to_value(const Settings& settings);

// What the download and upload managers take from the settings.
struct TransferLimits {
  std::uint32_t download_concurrency = 3;                     // 1 to 8
  std::optional<std::uint64_t> download_bytes_per_second;     // none: no limit
  std::optional<std::uint64_t> upload_bytes_per_second;       // none: no limit
  friend bool operator==(const TransferLimits&, const TransferLimits&) = default;
};

// The limits of the stored settings: concurrency 0 is raised to 1 and above 8 lowered to 8, a
// bandwidth in KiB/s becomes bytes per second. No stored value, or one that does not read as
// settings, gives the defaults.
TransferLimits transfer_limits_from_settings(const std::optional<json::Value>& stored);

}  // namespace qv::backend
