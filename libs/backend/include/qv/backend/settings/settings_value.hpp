#pragma once
// The stored form of the user's settings ("app.settings"), their defaults, and the transfer
// limits the download and upload managers take from them.
#include <cstdint>
#include <optional>

#include "qv/backend/settings/settings.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

inline constexpr const char* kSettingsKey = "app.settings";

// The settings of a library where none are stored.
Settings default_settings();

// The stored settings as Settings::read_json reads them; a value that does not read gives none,
// and the caller takes the defaults as a whole.
std::optional<Settings> settings_from_value(const json::JsonValue& value);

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
TransferLimits transfer_limits_from_settings(const std::optional<json::JsonValue>& stored);

}  // namespace qv::backend
