#pragma once
// The user's settings as the page reads and writes them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/core_types/update_records.hpp"

namespace qv::backend {

enum class Theme : std::uint8_t { light, dark, system };
enum class AppChannel : std::uint8_t { stable, beta };
std::string_view theme_name(Theme theme);
std::string_view app_channel_name(AppChannel channel);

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
  friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace qv::backend
