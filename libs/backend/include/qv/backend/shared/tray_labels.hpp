#pragma once
// The eight texts of the tray menu and of the notifications the tray's actions show, in the
// page's language. The page sends them with `tray_set_labels`; English defaults apply until then.
#include <expected>
#include <string>
#include <string_view>

#include "qv/backend/shared/app_error.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

struct TrayLabels {
  std::string open;
  std::string play_modded;
  std::string play_clean;
  std::string restore_vanilla;
  std::string quit;
  std::string playing;
  std::string sign_in_to_play;
  std::string restoring;
  friend bool operator==(const TrayLabels&, const TrayLabels&) = default;
};

// The longest texts, in characters: menu items and notifications.
inline constexpr std::size_t kTrayMenuTextMax = 64;
inline constexpr std::size_t kTrayNoticeTextMax = 200;

TrayLabels default_tray_labels();

// One line with single spaces, clipped to `max_chars` with "…"; an empty result fails with
// "The tray text `{key}` is empty." (VALIDATION).
std::expected<std::string, AppError> normalize_tray_text(std::string_view text, std::size_t max_chars,
                                                         std::string_view key);

// All eight texts normalised, in the order open, playModded, playClean, restoreVanilla, quit,
// playing, signInToPlay, restoring; the first failure is the answer.
std::expected<TrayLabels, AppError> validate_tray_labels(const TrayLabels& labels);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::TrayLabels> {
  using T = qv::backend::TrayLabels;
  static constexpr std::string_view name = "TrayLabels";
  static constexpr auto fields = std::tuple{
      json::field("open", &T::open),
      json::field("playModded", &T::play_modded),
      json::field("playClean", &T::play_clean),
      json::field("restoreVanilla", &T::restore_vanilla),
      json::field("quit", &T::quit),
      json::field("playing", &T::playing),
      json::field("signInToPlay", &T::sign_in_to_play),
      json::field("restoring", &T::restoring),
  };
};
