// The stored settings: the strict reader, the defaults, and the transfer limits.
#include <gtest/gtest.h>

#include "qv/backend/settings/settings_value.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {
namespace {

constexpr const char* kFull = R"({"theme":"dark","reducedTransparency":true,"language":"de",
  "downloadConcurrency":5,"modUpdates":"auto","appChannel":"beta","telemetry":false,"crashReports":false,
  "gameCrashReports":true,"showNsfw":true,"unblurNsfwThumbnails":true,"closeToTray":true,
  "osNotifications":false,"downloadBandwidthKbps":500,"uploadBandwidthKbps":null,
  "keepPreviousVersions":2,"autoDeploy":false})";

json::JsonValue full_with(std::string_view key, std::optional<std::string_view> value_text) {
  json::JsonValue v = json::parse(kFull).value();
  if (value_text) {
    v.as_object()->insert_or_assign(std::string(key), json::parse(*value_text).value());
  } else {
    v.as_object()->erase(key);
  }
  return v;
}

TEST(SettingsValue, AFullRecordReadsAndWritesBackTheSame) {
  const json::JsonValue stored = json::parse(kFull).value();
  auto s = settings_from_value(stored);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->theme, Theme::dark);
  EXPECT_EQ(s->language, "de");
  EXPECT_EQ(s->mod_updates, ModUpdatesMode::auto_);
  EXPECT_EQ(s->download_bandwidth_kbps, 500u);
  EXPECT_FALSE(s->upload_bandwidth_kbps);
  EXPECT_EQ(s->keep_previous_versions, 2);
  EXPECT_EQ(s->to_value(), stored);
  EXPECT_EQ(settings_from_value(default_settings().to_value()), default_settings());
}

TEST(SettingsValue, AMissingRequiredKeyOrAWrongValueRefusesTheWholeRecord) {
  struct Case {
    const char* key;
    std::optional<std::string_view> value;
  } cases[] = {
      {"theme", std::nullopt},           {"theme", "\"Dark\""},            {"theme", "\"blue\""},
      {"downloadConcurrency", "-1"},     {"downloadConcurrency", "1.5"},    {"keepPreviousVersions", "256"},
      {"telemetry", "\"false\""},        {"uploadBandwidthKbps", "\"x\""},  {"closeToTray", std::nullopt},
      {"modUpdates", "\"never\""},       {"language", "null"},              {"autoDeploy", "null"},
      {"showNsfw", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_FALSE(settings_from_value(full_with(c.key, c.value))) << c.key;
  EXPECT_FALSE(settings_from_value(json::parse("[]").value()));
  EXPECT_FALSE(settings_from_value(json::parse("\"light\"").value()));
}

TEST(SettingsValue, TheRecordReaderNamesWhatItRefuses) {
  struct Case {
    const char* key;
    std::optional<std::string_view> value;
    std::string_view message;
  } cases[] = {
      {"theme", std::nullopt, "missing field `theme`"},
      {"theme", "\"blue\"", "unknown variant `blue`, expected one of `light`, `dark`, `system`"},
      {"modUpdates", "\"never\"", "unknown variant `never`, expected one of `auto`, `notify`, `off`"},
      {"keepPreviousVersions", "256", "invalid value: integer `256`, expected u8"},
      {"keepPreviousVersions", "-1", "invalid value: integer `-1`, expected u8"},
      {"keepPreviousVersions", "\"2\"", "invalid type: string \"2\", expected u8"},
      {"downloadConcurrency", "-1", "invalid value: integer `-1`, expected u32"},
      {"autoDeploy", "null", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto read = Settings::read_json(full_with(c.key, c.value));
    ASSERT_FALSE(read) << c.key;
    EXPECT_EQ(read.error().to_string(), c.message) << c.key;
  }
  EXPECT_EQ(Settings::read_json(json::parse("[]").value()).error().to_string(),
            "invalid length 0, expected struct Settings with 17 elements");
  EXPECT_EQ(Settings::read_json(json::parse(kFull).value()).value(), settings_from_value(json::parse(kFull).value()));
}

TEST(SettingsValue, KeysOlderRecordsLackTakeTheirValueForAnAbsentKey) {
  json::JsonValue stored = json::parse(kFull).value();
  for (const char* key : {"gameCrashReports", "unblurNsfwThumbnails", "osNotifications", "downloadBandwidthKbps",
                          "uploadBandwidthKbps", "keepPreviousVersions", "autoDeploy"}) {
    stored.as_object()->erase(key);
  }
  stored.as_object()->insert_or_assign("somethingElse", json::JsonValue("dropped"));
  auto s = settings_from_value(stored);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->game_crash_reports);
  EXPECT_FALSE(s->unblur_nsfw_thumbnails);
  EXPECT_TRUE(s->os_notifications);
  EXPECT_TRUE(s->auto_deploy);
  EXPECT_EQ(s->keep_previous_versions, 1);
  EXPECT_FALSE(s->download_bandwidth_kbps);
  EXPECT_FALSE(s->upload_bandwidth_kbps);
  // The stored values are used.
  EXPECT_EQ(s->theme, Theme::dark);
  EXPECT_EQ(s->language, "de");
  EXPECT_TRUE(s->close_to_tray);
  // Written back with all 17 keys, the unknown one gone.
  EXPECT_EQ(s->to_value().as_object()->size(), 17u);
  EXPECT_FALSE(s->to_value().find("somethingElse"));

  // The array form: the values in key order, the trailing optional ones may be left out.
  auto from_array = settings_from_value(
      json::parse(R"(["system",false,"fr",2,"off","beta",true,false,true,false,false,true])").value());
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->theme, Theme::system);
  EXPECT_EQ(from_array->language, "fr");
  EXPECT_EQ(from_array->download_concurrency, 2u);
  EXPECT_TRUE(from_array->game_crash_reports);
  EXPECT_TRUE(from_array->close_to_tray);
  EXPECT_TRUE(from_array->os_notifications);
  EXPECT_EQ(from_array->keep_previous_versions, 1);
}

TEST(SettingsValue, TheDefaultsTable) {
  const Settings d = default_settings();
  EXPECT_EQ(json::to_compact(d.to_value()),
            R"({"theme":"light","reducedTransparency":false,"language":"en","downloadConcurrency":3,)"
            R"("modUpdates":"notify","appChannel":"stable","telemetry":true,"crashReports":true,)"
            R"("gameCrashReports":false,"showNsfw":false,"unblurNsfwThumbnails":false,"closeToTray":false,)"
            R"("osNotifications":true,"downloadBandwidthKbps":null,"uploadBandwidthKbps":null,)"
            R"("keepPreviousVersions":1,"autoDeploy":true})");
}

TEST(SettingsValue, TransferLimits) {
  struct Case {
    std::string_view concurrency;
    std::uint32_t expected;
  } cases[] = {{"0", 1}, {"1", 1}, {"8", 8}, {"12", 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(transfer_limits_from_settings(full_with("downloadConcurrency", c.concurrency)).download_concurrency,
              c.expected)
        << c.concurrency;
  }
  const TransferLimits limits = transfer_limits_from_settings(json::parse(kFull).value());
  EXPECT_EQ(limits.download_bytes_per_second, 512'000u);
  EXPECT_FALSE(limits.upload_bytes_per_second);
  EXPECT_EQ(transfer_limits_from_settings(full_with("uploadBandwidthKbps", "2")).upload_bytes_per_second, 2048u);
  // Nothing stored, or a record that does not read: the defaults.
  EXPECT_EQ(transfer_limits_from_settings(std::nullopt), TransferLimits{});
  EXPECT_EQ(transfer_limits_from_settings(full_with("theme", std::nullopt)), TransferLimits{});
}

}  // namespace
}  // namespace qv::backend
