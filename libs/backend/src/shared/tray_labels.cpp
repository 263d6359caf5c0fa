#include "qv/backend/shared/tray_labels.hpp"

#include <fmt/format.h>

#include "qv/backend/shared/user_text.hpp"

namespace qv::backend {

TrayLabels default_tray_labels() {
  return TrayLabels{
      .open = "Open Quorvel",
      .play_modded = "Play modded",
      .play_clean = "Play clean",
      .restore_vanilla = "Restore vanilla",
      .quit = "Quit",
      .playing = "Getting GTA VI ready\u2026",
      .sign_in_to_play = "Sign in to Quorvel to play modded.",
      .restoring = "Restoring the game to vanilla\u2026",
  };
}

std::expected<std::string, AppError> normalize_tray_text(std::string_view text, std::size_t max_chars,
                                                         std::string_view key) {
  if (collapse_white_space(text).empty()) {
    return std::unexpected(
        AppError{ErrorCode::Validation, fmt::format("The tray text `{}` is empty.", key), std::nullopt});
  }
  return clip_text(text, max_chars);
}

std::expected<TrayLabels, AppError> validate_tray_labels(const TrayLabels& labels) {
  struct Slot {
    std::string TrayLabels::*member;
    std::string_view key;
    std::size_t max;
  };
  static constexpr Slot slots[] = {
      {&TrayLabels::open, "open", kTrayMenuTextMax},
      {&TrayLabels::play_modded, "playModded", kTrayMenuTextMax},
      {&TrayLabels::play_clean, "playClean", kTrayMenuTextMax},
      {&TrayLabels::restore_vanilla, "restoreVanilla", kTrayMenuTextMax},
      {&TrayLabels::quit, "quit", kTrayMenuTextMax},
      {&TrayLabels::playing, "playing", kTrayNoticeTextMax},
      {&TrayLabels::sign_in_to_play, "signInToPlay", kTrayNoticeTextMax},
      {&TrayLabels::restoring, "restoring", kTrayNoticeTextMax},
  };
  TrayLabels out;
  for (const auto& slot : slots) {
    auto text = normalize_tray_text(labels.*slot.member, slot.max, slot.key);
    if (!text) return std::unexpected(std::move(text.error()));
    out.*slot.member = std::move(*text);
  }
  return out;
}

}  // namespace qv::backend
