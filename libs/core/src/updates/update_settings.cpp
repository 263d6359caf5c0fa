#include "qv/core/updates/update_settings.hpp"


namespace qv::core {

CoreResult<std::vector<UpdateCandidate>> read_update_candidates(LibraryRepo& repo, const std::string& install_id) {
  auto stored = repo.get_setting(update_candidates_key(install_id));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::vector<UpdateCandidate>{};
  auto candidates = update_candidates_from_json_value(**stored);
  if (!candidates) return std::vector<UpdateCandidate>{};
  return std::move(*candidates);
}

CoreResult<bool> store_update_candidates(LibraryRepo& repo, const std::string& install_id,
                                         const std::vector<UpdateCandidate>& candidates) {
  const std::string key = update_candidates_key(install_id);
  json::JsonValue value = update_candidates_to_json_value(candidates);
  auto stored = repo.get_setting(key);
  if (!stored) return std::unexpected(stored.error());
  if (*stored && **stored == value) return false;
  if (auto put = repo.put_setting(key, value); !put) return std::unexpected(put.error());
  return true;
}

CoreResult<std::optional<AutoUpdateReport>> read_auto_update_report(LibraryRepo& repo) {
  auto stored = repo.get_setting(std::string(kAutoUpdateReportKey));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::optional<AutoUpdateReport>{};
  auto report = auto_update_report_from_json_value(**stored);
  if (!report) return std::optional<AutoUpdateReport>{};
  return std::optional<AutoUpdateReport>(std::move(*report));
}

CoreResult<AutoUpdateMode> read_auto_update_mode(LibraryRepo& repo) {
  auto stored = repo.get_setting(std::string(kAutoUpdateModeKey));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return AutoUpdateMode::Notify;
  auto mode = auto_update_mode_from_json_value(**stored);
  return mode ? *mode : AutoUpdateMode::Notify;
}

CoreResult<void> store_auto_update_mode(LibraryRepo& repo, AutoUpdateMode mode) {
  auto stored = repo.get_setting(std::string(kAutoUpdateModeKey));
  if (!stored) return std::unexpected(stored.error());
  // One read serves both looks, the current mode and whether the setting is stored: both would
  // read this same value. The setting counts as stored only where its value reads as this mode:
  // an absent setting is written even for the default notify, and a value that doesn't read
  // (which reads as notify) is overwritten.
  if (*stored && auto_update_mode_from_json_value(**stored) == mode) return {};
  return repo.put_setting(std::string(kAutoUpdateModeKey), auto_update_mode_to_json_value(mode));
}

CoreResult<bool> auto_update_check_due(LibraryRepo& repo, const std::string& install_id, platform::TimePoint now,
                                       std::chrono::seconds max_age) {
  auto stored = repo.get_setting(auto_update_checked_at_key(install_id));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return true;
  const std::string* text = (*stored)->as_string();
  if (text == nullptr) return true;
  auto checked_at = platform::parse_rfc3339(*text);
  if (!checked_at) return true;
  // A stored time ahead of the clock is not due: the checks wait until the clock reaches it, as
  // the revocation list's check time does.
  if (*checked_at > now) return false;
  return std::chrono::duration_cast<std::chrono::seconds>(now - *checked_at) >= max_age;
}

CoreResult<bool> auto_update_check_due(const CorePorts& ports, const std::string& install_id,
                                       std::chrono::seconds max_age) {
  return auto_update_check_due(*ports.repo, install_id, ports.clock->now(), max_age);
}

CoreResult<void> record_auto_update_check(LibraryRepo& repo, const std::string& install_id, platform::TimePoint at) {
  return repo.put_setting(auto_update_checked_at_key(install_id), json::JsonValue(platform::format_rfc3339_auto(at)));
}

}  // namespace qv::core
