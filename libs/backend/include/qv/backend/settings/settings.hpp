#pragma once
// The user's settings as the page reads and writes them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/shared/app_error.hpp"
#include "qv/core_types/web/update_records.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

enum class Theme : std::uint8_t { light, dark, system };
enum class AppChannel : std::uint8_t { stable, beta };
std::string_view theme_name(Theme theme);
std::string_view app_channel_name(AppChannel channel);

struct SettingsPatch;

struct Settings {
  Theme theme = Theme::system;
  bool reduced_transparency = false;
  std::string language;
  std::uint32_t download_concurrency = 0;
  core_types::AutoUpdateMode mod_updates = core_types::AutoUpdateMode::Notify;
  AppChannel app_channel = AppChannel::stable;
  bool telemetry = false;
  bool crash_reports = false;
  bool game_crash_reports = false;
  bool show_nsfw = false;
  bool unblur_nsfw_thumbnails = false;
  bool close_to_tray = false;
  bool os_notifications = false;
  std::optional<std::uint32_t> download_bandwidth_kbps;  // none: no limit
  std::optional<std::uint32_t> upload_bandwidth_kbps;    // none: no limit
  std::uint8_t keep_previous_versions = 0;
  bool auto_deploy = false;

  // Reads a stored settings object (or the array of its values in key order), each key of its own
  // type, unknown keys skipped. theme, reducedTransparency, language, downloadConcurrency,
  // modUpdates, appChannel, telemetry, crashReports, showNsfw and closeToTray are required; an
  // absent gameCrashReports or unblurNsfwThumbnails reads false, osNotifications and autoDeploy
  // true, keepPreviousVersions 1 and a bandwidth limit none (as does null). Anything else fails
  // with the reader's message.
  static json::Result<Settings> read_json(const json::Value& value);
  // The value stored under "app.settings": all 17 keys, built in the order of the record (the
  // order of the reply too); the library writes its members in key order.
  json::Value to_value() const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The settings with the patch's keys applied, or VALIDATION (no details) naming the first
// refused key, tested in this order: language (trimmed, 1 to 16 ASCII letters, digits or "-";
// stored trimmed), downloadConcurrency (1 to 8), the two bandwidth limits (none, or 64 to
// 10,485,760 KiB/s) and keepPreviousVersions (0 to 5). Absent keys keep their value; the switches
// and the theme, mod-update mode and app channel replace it unchecked. Shared by the real and the
// demo settings operations.
std::expected<Settings, AppError> apply_settings_patch(const Settings& current, const SettingsPatch& patch);

}  // namespace qv::backend
