#pragma once
// Reading a settings change from the page: an object with any of the 17 keys of the settings (or
// the array of their values in key order), unknown keys skipped. A null leaves a key unchanged,
// except for the two bandwidth limits, where null removes the limit. A value of the wrong type, a
// negative or fractional number or one beyond its width (keepPreviousVersions 0 to 255, the
// others 32 bits) makes the whole change unreadable.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "qv/backend/settings/settings_patch.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

// Absent: unchanged (the field stays none); null: no limit; a number: that limit.
json::Status read_patch_bandwidth(json::Reader& r, std::optional<std::optional<std::uint32_t>>& out);
json::Status read_patch_kept_versions(json::Reader& r, std::optional<std::uint8_t>& out);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::SettingsPatch> {
  using R = qv::backend::SettingsPatch;
  static constexpr std::string_view name = "SettingsPatch";
  static constexpr auto fields = std::tuple{
      json::field("theme", &R::theme),
      json::field("reducedTransparency", &R::reduced_transparency),
      json::field("language", &R::language),
      json::field("downloadConcurrency", &R::download_concurrency),
      json::field("modUpdates", &R::mod_updates),
      json::field("appChannel", &R::app_channel),
      json::field("telemetry", &R::telemetry),
      json::field("crashReports", &R::crash_reports),
      json::field("gameCrashReports", &R::game_crash_reports),
      json::field("showNsfw", &R::show_nsfw),
      json::field("unblurNsfwThumbnails", &R::unblur_nsfw_thumbnails),
      json::field("closeToTray", &R::close_to_tray),
      json::field("osNotifications", &R::os_notifications),
      json::field("downloadBandwidthKbps", &R::download_bandwidth_kbps, json::or_default, qv::backend::read_patch_bandwidth),
      json::field("uploadBandwidthKbps", &R::upload_bandwidth_kbps, json::or_default, qv::backend::read_patch_bandwidth),
      json::field("keepPreviousVersions", &R::keep_previous_versions, json::or_default, qv::backend::read_patch_kept_versions),
      json::field("autoDeploy", &R::auto_deploy),
  };
};
