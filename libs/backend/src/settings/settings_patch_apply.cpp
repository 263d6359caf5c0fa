#include "qv/backend/settings/settings.hpp"

#include <algorithm>
#include <string_view>

#include "qv/backend/settings/settings_patch.hpp"

#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

constexpr std::uint32_t kMinBandwidthKbps = 64;
constexpr std::uint32_t kMaxBandwidthKbps = 10'485'760;
constexpr std::uint8_t kMaxKeptVersions = 5;

std::unexpected<AppError> settings_refused(std::string message) {
  return std::unexpected(AppError{ErrorCode::Validation, std::move(message), std::nullopt});
}

bool language_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A speed limit given in the patch (none: no limit) replaces the stored one when it is allowed.
bool apply_limit(const std::optional<std::optional<std::uint32_t>>& given, std::optional<std::uint32_t>& stored) {
  if (!given) return true;
  const auto& kbps = *given;
  if (kbps && (*kbps < kMinBandwidthKbps || *kbps > kMaxBandwidthKbps)) return false;
  stored = kbps;
  return true;
}

}  // namespace

std::expected<Settings, AppError> Settings::apply_patch(const SettingsPatch& patch) const {
  Settings settings = *this;
  if (patch.language) {
    const std::string_view tag = platform::trim(*patch.language);
    if (tag.empty() || tag.size() > 16 || !std::ranges::all_of(tag, language_tag_char)) {
      return settings_refused("Language must be a BCP 47 tag such as \"en\" or \"pt-BR\".");
    }
    settings.language = std::string(tag);
  }
  if (patch.download_concurrency) {
    if (*patch.download_concurrency < 1 || *patch.download_concurrency > 8) {
      return settings_refused("Concurrent downloads must be between 1 and 8.");
    }
    settings.download_concurrency = *patch.download_concurrency;
  }
  if (!apply_limit(patch.download_bandwidth_kbps, settings.download_bandwidth_kbps)) {
    return settings_refused("The download speed limit must be between 64 KiB/s and 10 GiB/s.");
  }
  if (!apply_limit(patch.upload_bandwidth_kbps, settings.upload_bandwidth_kbps)) {
    return settings_refused("The upload speed limit must be between 64 KiB/s and 10 GiB/s.");
  }
  if (patch.keep_previous_versions) {
    if (*patch.keep_previous_versions > kMaxKeptVersions) {
      return settings_refused("Keep between 0 and 5 previous versions.");
    }
    settings.keep_previous_versions = *patch.keep_previous_versions;
  }
  if (patch.theme) settings.theme = *patch.theme;
  if (patch.reduced_transparency) settings.reduced_transparency = *patch.reduced_transparency;
  if (patch.mod_updates) settings.mod_updates = *patch.mod_updates;
  if (patch.app_channel) settings.app_channel = *patch.app_channel;
  if (patch.telemetry) settings.telemetry = *patch.telemetry;
  if (patch.crash_reports) settings.crash_reports = *patch.crash_reports;
  if (patch.game_crash_reports) settings.game_crash_reports = *patch.game_crash_reports;
  if (patch.show_nsfw) settings.show_nsfw = *patch.show_nsfw;
  if (patch.unblur_nsfw_thumbnails) settings.unblur_nsfw_thumbnails = *patch.unblur_nsfw_thumbnails;
  if (patch.close_to_tray) settings.close_to_tray = *patch.close_to_tray;
  if (patch.os_notifications) settings.os_notifications = *patch.os_notifications;
  if (patch.auto_deploy) settings.auto_deploy = *patch.auto_deploy;
  return settings;
}

}  // namespace qv::backend
