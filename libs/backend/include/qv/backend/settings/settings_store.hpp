#pragma once
// Writing the user's settings and the per-account consent to game crash reports together.
#include <optional>
#include <string>

#include "qv/backend/settings/settings.hpp"
#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_repo.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

// "app.gameCrashReports.{account id}": absent (consent by default), null (no consent) or a
// consent id.
std::string game_crash_setting_key(const std::string& account_id);

// Inside the caller's transaction: stores "app.settings", then, when a choice and an account are
// given, the account's consent. On: a stored consent text stays (an absent one becomes
// "default"), a refused one (null) becomes a fresh version-4 UUID. Off: null.
core_types::CoreResult<void> store_settings_with_consent(core_types::LibraryRepo& repo, const json::JsonValue& settings,
                                                   const std::optional<std::string>& account_id,
                                                   std::optional<bool> game_crash_reports);

// The stored record read through `repo` (the whole defaults table when "app.settings" is absent
// or does not read as settings). gameCrashReports is never the stored value: true exactly when
// `account_id` (the account signed in or in offline grace) is given and has not switched game
// crash reports off. A failed read of "app.settings" is an error.
core_types::CoreResult<Settings> read_settings_record(core_types::LibraryRepo& repo, const std::optional<std::string>& account_id);

}  // namespace qv::backend
