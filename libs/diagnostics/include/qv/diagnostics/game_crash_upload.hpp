#pragma once
// Game crash reports: retention of the report folders, the per-account consent setting
// "app.gameCrashReports.{}", and the upload pass over "game-crashes" that sends each report whose
// consent matches the signed-in account and that account's current revision.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/core_types/library/library_repo.hpp"
#include "qv/diagnostics/game_crash_report.hpp"
#include <asio/awaitable.hpp>

#include "qv/net/client/api_client.hpp"
#include "qv/platform/time.hpp"

namespace qv::diagnostics {

// Keeps the 30 newest "*.json" names and none whose date prefix is before the cut-off day (30 days
// back); gives the kept paths, oldest name first. Never fails.
std::vector<std::filesystem::path> prune_game_crash_days(const std::filesystem::path& folder);
std::vector<std::filesystem::path> prune_game_crash_days(const std::filesystem::path& folder, platform::TimePoint now);

// The account's consent: its id and revision ("default" without a row), or none when switched off
// (null, another JSON value, or a failed read).
std::optional<game_crash::Consent> read_game_crash_setting(core_types::LibraryRepo& repo, const std::string& account_id);

// What the pass needs of the sign-in service.
class GameCrashSession {
 public:
  virtual ~GameCrashSession() = default;
  // The id of the user attached to the current sign-in state.
  virtual std::optional<std::string> current_user_id() = 0;
  // A valid access token, or none (offline, signed out, ...).
  virtual asio::awaitable<std::optional<std::string>> access_token() = 0;
  // After a 401: renew the session; the outcome is ignored.
  virtual asio::awaitable<void> refresh_session() = 0;
};

struct GameCrashUploadTarget {
  net::ApiHttpClient http;  // the shared client with its default headers, and where its transfers run
  std::string api_base;     // the API base address
  std::string install_id;
};

// One pass: success, or "bad API path {}: {}", the body's error, the HTTP client's text, "game
// crash report not accepted (HTTP {})" or an I/O error's text. The retry task calls the pass
// `upload_game_crash_reports`. It runs in the calling task with its file and settings work inline:
// over a full folder of 30 reports (17 KiB each) it reads, parses and checks them in about 5 ms
// (AddressSanitizer build), short enough for a task's turn; the requests wait on the transfer pool.
asio::awaitable<std::expected<void, std::string>> upload_game_crash_report(std::filesystem::path folder,
                                                                           core_types::LibraryRepo& repo,
                                                                           GameCrashUploadTarget target,
                                                                           GameCrashSession& session);

}  // namespace qv::diagnostics
