#include "qv/backend/settings/settings_store.hpp"

#include <fmt/format.h>

#include "qv/backend/settings/settings_value.hpp"
#include "qv/core_types/common/id_generator.hpp"
#include "qv/diagnostics/game_crash_upload.hpp"

namespace qv::backend {

std::string game_crash_setting_key(const std::string& account_id) {
  return fmt::format("app.gameCrashReports.{}", account_id);
}

core_types::CoreResult<void> store_settings_with_consent(core_types::LibraryRepo& repo, const json::JsonValue& settings,
                                                   const std::optional<std::string>& account_id,
                                                   std::optional<bool> game_crash_reports) {
  if (auto put = repo.put_setting(kSettingsKey, settings); !put) return put;
  if (!game_crash_reports || !account_id) return {};
  json::JsonValue consent;
  if (*game_crash_reports) {
    if (auto current = diagnostics::read_game_crash_setting(repo, *account_id)) {
      consent = json::JsonValue(current->revision);
    } else {
      consent = json::JsonValue(core_types::random_uuid_v4_text());
    }
  }
  return repo.put_setting(game_crash_setting_key(*account_id), consent);
}

core_types::CoreResult<Settings> read_settings_record(core_types::LibraryRepo& repo, const std::optional<std::string>& account_id) {
  auto stored = repo.get_setting(kSettingsKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  std::optional<Settings> settings;
  if (*stored) settings = settings_from_value(**stored);
  if (!settings) settings = default_settings();
  settings->game_crash_reports = account_id && diagnostics::read_game_crash_setting(repo, *account_id).has_value();
  return *settings;
}

}  // namespace qv::backend
