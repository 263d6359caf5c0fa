#include "qv/backend/settings/settings_value.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qv/platform/json/record.hpp"

namespace qv::backend {
namespace {

json::JsonValue limit_value(const std::optional<std::uint32_t>& limit) {
  return limit ? json::JsonValue(static_cast<std::uint64_t>(*limit)) : json::JsonValue();
}

}  // namespace

json::Status read_kept_versions(json::Reader& r, std::uint8_t& out) {
  auto count = r.read_u8();
  if (!count) return std::unexpected(count.error());
  out = *count;
  return {};
}

}  // namespace qv::backend

// The stored record, keys in the order of the record (the array form's order). The keys that older
// records lack are optional; Settings::read_json starts from their values for an absent key.
template <>
struct qv::json::Record<qv::backend::Settings> {
  using R = qv::backend::Settings;
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields = std::tuple{
      json::field("theme", &R::theme),
      json::field("reducedTransparency", &R::reduced_transparency),
      json::field("language", &R::language),
      json::field("downloadConcurrency", &R::download_concurrency),
      json::field("modUpdates", &R::mod_updates),
      json::field("appChannel", &R::app_channel),
      json::field("telemetry", &R::telemetry),
      json::field("crashReports", &R::crash_reports),
      json::field("gameCrashReports", &R::game_crash_reports, json::or_default),
      json::field("showNsfw", &R::show_nsfw),
      json::field("unblurNsfwThumbnails", &R::unblur_nsfw_thumbnails, json::or_default),
      json::field("closeToTray", &R::close_to_tray),
      json::field("osNotifications", &R::os_notifications, json::or_default),
      json::field("downloadBandwidthKbps", &R::download_bandwidth_kbps),
      json::field("uploadBandwidthKbps", &R::upload_bandwidth_kbps),
      json::field("keepPreviousVersions", &R::keep_previous_versions, json::or_default, qv::backend::read_kept_versions),
      json::field("autoDeploy", &R::auto_deploy, json::or_default),
  };
};

namespace qv::backend {

Settings default_settings() {
  Settings s;
  s.theme = Theme::light;
  s.reduced_transparency = false;
  s.language = "en";
  s.download_concurrency = 3;
  s.mod_updates = ModUpdatesMode::notify;
  s.app_channel = AppChannel::stable;
  s.telemetry = true;
  s.crash_reports = true;
  s.game_crash_reports = false;
  s.show_nsfw = false;
  s.unblur_nsfw_thumbnails = false;
  s.close_to_tray = false;
  s.os_notifications = true;
  s.download_bandwidth_kbps.reset();
  s.upload_bandwidth_kbps.reset();
  s.auto_deploy = true;
  s.keep_previous_versions = 1;
  return s;
}

json::Result<Settings> Settings::read_json(const json::JsonValue& value) {
  // Keys that older records lack take their value for an absent key.
  Settings s;
  s.game_crash_reports = false;
  s.unblur_nsfw_thumbnails = false;
  s.os_notifications = true;
  s.keep_previous_versions = 1;
  s.auto_deploy = true;
  auto read = json::read_value(value, [&](json::Reader& r) { return json::read(r, s); });
  if (!read) return std::unexpected(std::move(read.error()));
  return s;
}

std::optional<Settings> settings_from_value(const json::JsonValue& value) {
  auto settings = Settings::read_json(value);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

json::JsonValue Settings::to_value() const {
  const Settings& s = *this;
  // Built in the record's order, the order of the reply. The stored "app.settings" lists the
  // members in key order all the same: the library writes every setting row as compact JSON with
  // its object members in byte order of their keys, whoever hands the value over.
  std::vector<json::Member> m;
  m.reserve(17);
  m.push_back({"theme", json::JsonValue(json::name_of(s.theme))});
  m.push_back({"reducedTransparency", json::JsonValue(s.reduced_transparency)});
  m.push_back({"language", json::JsonValue(s.language)});
  m.push_back({"downloadConcurrency", json::JsonValue(static_cast<std::uint64_t>(s.download_concurrency))});
  m.push_back({"modUpdates", json::JsonValue(json::name_of(s.mod_updates))});
  m.push_back({"appChannel", json::JsonValue(json::name_of(s.app_channel))});
  m.push_back({"telemetry", json::JsonValue(s.telemetry)});
  m.push_back({"crashReports", json::JsonValue(s.crash_reports)});
  m.push_back({"gameCrashReports", json::JsonValue(s.game_crash_reports)});
  m.push_back({"showNsfw", json::JsonValue(s.show_nsfw)});
  m.push_back({"unblurNsfwThumbnails", json::JsonValue(s.unblur_nsfw_thumbnails)});
  m.push_back({"closeToTray", json::JsonValue(s.close_to_tray)});
  m.push_back({"osNotifications", json::JsonValue(s.os_notifications)});
  m.push_back({"downloadBandwidthKbps", limit_value(s.download_bandwidth_kbps)});
  m.push_back({"uploadBandwidthKbps", limit_value(s.upload_bandwidth_kbps)});
  m.push_back({"keepPreviousVersions", json::JsonValue(static_cast<std::uint64_t>(s.keep_previous_versions))});
  m.push_back({"autoDeploy", json::JsonValue(s.auto_deploy)});
  return json::JsonValue(json::Object::in_given_order(std::move(m)));
}

TransferLimits transfer_limits_from_settings(const std::optional<json::JsonValue>& stored) {
  TransferLimits limits;
  if (!stored) return limits;
  auto settings = settings_from_value(*stored);
  if (!settings) return limits;
  limits.download_concurrency = std::clamp<std::uint32_t>(settings->download_concurrency, 1, 8);
  if (settings->download_bandwidth_kbps) limits.download_bytes_per_second = std::uint64_t{*settings->download_bandwidth_kbps} * 1024;
  if (settings->upload_bandwidth_kbps) limits.upload_bytes_per_second = std::uint64_t{*settings->upload_bandwidth_kbps} * 1024;
  return limits;
}

}  // namespace qv::backend
