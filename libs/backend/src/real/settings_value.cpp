#include "qv/backend/settings_value.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qv::backend {
namespace {

template <class E, std::size_t N>
bool read_name(const json::Value* v, const std::array<std::string_view, N>& names, E& out) {
  const std::string* text = v ? v->as_string() : nullptr;
  if (text == nullptr) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (*text == names[i]) {
      out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

bool read_bool(const json::Value* v, bool& out) {
  const bool* b = v ? v->as_bool() : nullptr;
  if (b == nullptr) return false;
  out = *b;
  return true;
}

template <class U>
bool read_unsigned(const json::Value* v, U& out) {
  const std::uint64_t* n = v ? v->as_unsigned() : nullptr;
  if (n == nullptr || *n > std::numeric_limits<U>::max()) return false;
  out = static_cast<U>(*n);
  return true;
}

// A required key holding a number or null.
bool read_limit(const json::Value* v, std::optional<std::uint32_t>& out) {
  if (v == nullptr) return false;
  if (v->is_null()) {
    out.reset();
    return true;
  }
  std::uint32_t n = 0;
  if (!read_unsigned(v, n)) return false;
  out = n;
  return true;
}

constexpr std::array<std::string_view, 3> kThemes = {"light", "dark", "system"};
constexpr std::array<std::string_view, 2> kChannels = {"stable", "beta"};
constexpr std::array<std::string_view, 3> kUpdateModes = {"auto", "notify", "off"};

json::Value limit_value(const std::optional<std::uint32_t>& limit) {
  return limit ? json::Value(static_cast<std::uint64_t>(*limit)) : json::Value();
}

}  // namespace

Settings default_settings() {
  Settings s;
  s.theme = Theme::light;
  s.reduced_transparency = false;
  s.language = "en";
  s.download_concurrency = 3;
  s.mod_updates = core_types::AutoUpdateMode::Notify;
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

std::optional<Settings> settings_from_value(const json::Value& value) {
  // The record's keys in order; an array form gives its elements in this order.
  static constexpr std::array<std::string_view, 17> kKeys = {
      "theme",          "reducedTransparency", "language",          "downloadConcurrency",  "modUpdates",
      "appChannel",     "telemetry",           "crashReports",      "gameCrashReports",     "showNsfw",
      "unblurNsfwThumbnails", "closeToTray",   "osNotifications",   "downloadBandwidthKbps", "uploadBandwidthKbps",
      "keepPreviousVersions", "autoDeploy"};
  const json::Array* array = value.as_array();
  if (value.as_object() == nullptr && array == nullptr) return std::nullopt;
  const auto get = [&](std::size_t index) -> const json::Value* {
    if (array != nullptr) return index < array->size() ? &(*array)[index] : nullptr;
    return value.find(kKeys[index]);
  };
  // Keys that older records lack take their value for an absent key.
  Settings s;
  s.game_crash_reports = false;
  s.unblur_nsfw_thumbnails = false;
  s.os_notifications = true;
  s.keep_previous_versions = 1;
  s.auto_deploy = true;
  const auto read_bool_or_absent = [&](std::size_t index, bool& out) {
    const json::Value* v = get(index);
    return v == nullptr || read_bool(v, out);
  };
  const auto read_limit_or_absent = [&](std::size_t index, std::optional<std::uint32_t>& out) {
    const json::Value* v = get(index);
    return v == nullptr || read_limit(v, out);
  };
  const json::Value* kept = get(15);
  const std::string* language = get(2) ? get(2)->as_string() : nullptr;
  if (language == nullptr) return std::nullopt;
  s.language = *language;
  const bool ok = read_name(get(0), kThemes, s.theme) && read_bool(get(1), s.reduced_transparency) &&
                  read_unsigned(get(3), s.download_concurrency) && read_name(get(4), kUpdateModes, s.mod_updates) &&
                  read_name(get(5), kChannels, s.app_channel) && read_bool(get(6), s.telemetry) &&
                  read_bool(get(7), s.crash_reports) && read_bool_or_absent(8, s.game_crash_reports) &&
                  read_bool(get(9), s.show_nsfw) && read_bool_or_absent(10, s.unblur_nsfw_thumbnails) &&
                  read_bool(get(11), s.close_to_tray) && read_bool_or_absent(12, s.os_notifications) &&
                  read_limit_or_absent(13, s.download_bandwidth_kbps) &&
                  read_limit_or_absent(14, s.upload_bandwidth_kbps) &&
                  (kept == nullptr || read_unsigned(kept, s.keep_previous_versions)) &&
                  read_bool_or_absent(16, s.auto_deploy);
  if (!ok) return std::nullopt;
  return s;
}

json::Value settings_to_value(const Settings& s) {
  // Built in the record's order, the order of the reply; the library stores it in key order.
  std::vector<json::Member> m;
  m.reserve(17);
  m.push_back({"theme", json::Value(theme_name(s.theme))});
  m.push_back({"reducedTransparency", json::Value(s.reduced_transparency)});
  m.push_back({"language", json::Value(s.language)});
  m.push_back({"downloadConcurrency", json::Value(static_cast<std::uint64_t>(s.download_concurrency))});
  m.push_back({"modUpdates", json::Value(kUpdateModes[static_cast<std::size_t>(s.mod_updates)])});
  m.push_back({"appChannel", json::Value(app_channel_name(s.app_channel))});
  m.push_back({"telemetry", json::Value(s.telemetry)});
  m.push_back({"crashReports", json::Value(s.crash_reports)});
  m.push_back({"gameCrashReports", json::Value(s.game_crash_reports)});
  m.push_back({"showNsfw", json::Value(s.show_nsfw)});
  m.push_back({"unblurNsfwThumbnails", json::Value(s.unblur_nsfw_thumbnails)});
  m.push_back({"closeToTray", json::Value(s.close_to_tray)});
  m.push_back({"osNotifications", json::Value(s.os_notifications)});
  m.push_back({"downloadBandwidthKbps", limit_value(s.download_bandwidth_kbps)});
  m.push_back({"uploadBandwidthKbps", limit_value(s.upload_bandwidth_kbps)});
  m.push_back({"keepPreviousVersions", json::Value(static_cast<std::uint64_t>(s.keep_previous_versions))});
  m.push_back({"autoDeploy", json::Value(s.auto_deploy)});
  return json::Value(json::Object::in_given_order(std::move(m)));
}

TransferLimits transfer_limits_from_settings(const std::optional<json::Value>& stored) {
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
