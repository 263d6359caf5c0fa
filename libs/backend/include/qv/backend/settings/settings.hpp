#pragma once
// The user's settings as the page reads and writes them.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/backend/shared/app_error.hpp"
#include "qv/platform/json/reader.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

enum class Theme : std::uint8_t { light, dark, system };
// What happens when an update of an installed mod is found ("auto": `auto_`, a C++ keyword).
enum class ModUpdatesMode : std::uint8_t { auto_, notify, off };
enum class AppChannel : std::uint8_t { stable, beta };

// The number of previous versions kept, 0 to 255: a larger number is an invalid u8.
json::Status read_kept_versions(json::Reader& r, std::uint8_t& out);

struct SettingsPatch;

struct Settings {
  Theme theme = Theme::system;
  bool reduced_transparency = false;
  std::string language;
  std::uint32_t download_concurrency = 0;
  ModUpdatesMode mod_updates = ModUpdatesMode::notify;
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
  static json::Result<Settings> read_json(const json::JsonValue& value);
  // The value stored under "app.settings": all 17 keys, built in the order of the record (the
  // order of the reply too); the library writes its members in key order.
  json::JsonValue to_value() const;
  // These settings with the patch's keys applied, or VALIDATION (no details) naming the first
  // refused key, tested in this order: language (trimmed, 1 to 16 ASCII letters, digits or "-";
  // stored trimmed), downloadConcurrency (1 to 8), the two bandwidth limits (none, or 64 to
  // 10,485,760 KiB/s) and keepPreviousVersions (0 to 5). Absent keys keep their value; the
  // switches and the theme, mod-update mode and app channel replace it unchecked. The one check of
  // a patch, shared by the real and the demo settings operations.
  std::expected<Settings, AppError> apply_patch(const SettingsPatch& patch) const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The same check under the name the command layer gives it.
inline std::expected<Settings, AppError> apply_settings_patch(const Settings& current, const SettingsPatch& patch) {
  return current.apply_patch(patch);
}

}  // namespace qv::backend

// The settings' names, as the page and the stored record spell them.
template <>
struct qv::json::Vocabulary<qv::backend::Theme> {
  static constexpr std::array<std::string_view, 3> names{"light", "dark", "system"};
};
template <>
struct qv::json::Vocabulary<qv::backend::ModUpdatesMode> {
  static constexpr std::array<std::string_view, 3> names{"auto", "notify", "off"};
};
template <>
struct qv::json::Vocabulary<qv::backend::AppChannel> {
  static constexpr std::array<std::string_view, 2> names{"stable", "beta"};
};
