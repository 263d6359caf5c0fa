#pragma once
// A change of some of the user's settings: each key optional, absent keys stay as they are.
#include <cstdint>
#include <optional>
#include <string>
#include "qv/backend/settings/settings.hpp"

namespace qv::backend {

struct SettingsPatch {
  std::optional<Theme> theme;
  std::optional<bool> reduced_transparency;
  std::optional<std::string> language;
  std::optional<std::uint32_t> download_concurrency;
  std::optional<ModUpdatesMode> mod_updates;
  std::optional<AppChannel> app_channel;
  std::optional<bool> telemetry;
  std::optional<bool> crash_reports;
  std::optional<bool> game_crash_reports;
  std::optional<bool> show_nsfw;
  std::optional<bool> unblur_nsfw_thumbnails;
  std::optional<bool> close_to_tray;
  std::optional<bool> os_notifications;
  // Outer none: unchanged; inner none: no limit.
  std::optional<std::optional<std::uint32_t>> download_bandwidth_kbps;
  std::optional<std::optional<std::uint32_t>> upload_bandwidth_kbps;
  std::optional<bool> auto_deploy;
  std::optional<std::uint8_t> keep_previous_versions;
  friend bool operator==(const SettingsPatch&, const SettingsPatch&) = default;
};

}  // namespace qv::backend
