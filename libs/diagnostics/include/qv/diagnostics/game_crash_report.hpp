#pragma once
// Game crash reports: a game session that ended with a crash status (into "game-crashes" of the
// logs folder) or that left loader log text (into "game-sessions"). The records, the stored
// compact JSON written through a temporary file, reading a report back, the upload body within
// 65,536 bytes, and the rules by which the end of a game session fills a report.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/diagnostics/replace_file.hpp"
#include "qv/platform/json/error.hpp"
#include "qv/platform/time.hpp"

namespace qv::diagnostics::game_crash {

enum class Mode : std::uint8_t { modded, clean };

struct Mod {
  std::string id;
  std::string version;
  std::optional<std::string> name;
  std::optional<bool> loaded;
  friend bool operator==(const Mod&, const Mod&) = default;
};

struct Log {
  std::string source;  // "bootstrap", "adapter", "runtime"
  std::string text;
  friend bool operator==(const Log&, const Log&) = default;
};

struct Game {
  std::string loader = "direct";
  std::optional<std::string> loader_version;
  std::optional<std::string> runtime_build;
  std::optional<std::string> game_build;
  Mode mode = Mode::modded;
  std::uint32_t exit_code = 0;
  std::string reason = "exception";
  std::uint64_t duration_ms = 0;
  std::vector<Mod> mods;
  std::vector<Log> logs;
  friend bool operator==(const Game&, const Game&) = default;
};

struct Consent {
  std::string account_id;
  std::string revision;
  friend bool operator==(const Consent&, const Consent&) = default;
};

struct Report {
  std::string id;
  platform::TimePoint occurred_at{};
  std::string app_version;
  std::string os;
  std::string arch;
  std::string message;
  Game game;
  std::optional<Consent> consent;
  friend bool operator==(const Report&, const Report&) = default;
};

inline constexpr std::uint32_t kStartupRejected = 0xE0060001u;
inline constexpr std::uint32_t kControlCExit = 0xC000013Au;

// At least 0xC0000000 and not 0xC000013A.
bool is_crash_exit(std::uint32_t exit_code);

// The stored form: compact JSON, keys in record order, optional keys of Game and Mod left out,
// "consent" always written (null when none).
std::string game_crash_report_json(const Report& report);
// Reading rules: unknown keys skipped at every level, "duplicate field `{}`", "missing field `{}`".
std::expected<Report, json::Error> read_game_crash_report(std::string_view bytes);
// "{%Y%m%dT%H%M%S%3fZ}-{id}.json".
std::string game_crash_file_name(const Report& report);
// Writes through a temporary ".tmp…" file in the same folder and a rename over the path.
std::expected<void, FileFailure> save_game_crash_report(const std::filesystem::path& path, const Report& report);
// The upload body: compact JSON with keys in byte order, without "id" and "consent"; log texts
// halved (longest first) and then mods halved until it fits 65,536 bytes, else the error "game
// report metadata exceeded upload limit".
std::expected<std::string, std::string> game_crash_upload_body(const Report& report, std::string_view account_id,
                                                               std::string_view install_id);

// ---- the end of a game session ----

// What the play step keeps when it starts the game.
struct SessionSnapshot {
  Game game;  // loader, loaderVersion, runtimeBuild, gameBuild, mode and mods filled
  std::optional<Consent> consent;
  std::filesystem::path game_folder;
  std::optional<std::filesystem::path> loader_folder;
};

struct SessionEnd {
  std::uint32_t exit_code = 0;
  std::chrono::nanoseconds ran{};
  // The loader's logs as read ("bootstrap", "adapter", "runtime"), for the loaded marks.
  std::vector<std::pair<std::string, std::string>> raw_logs;
  // Their excerpts: the folders replaced by "<loader>" and "<game>", redact_report_text applied,
  // cut to 8,000 bytes; empty ones left out.
  std::vector<Log> excerpts;
  // The consent that holds now (the backend's game_crash_consent at the exit).
  std::optional<Consent> consent_now;
};

// The report of a finished session, or none when it left nothing worth keeping (no crash and no
// excerpt).
std::optional<Report> finish_game_session(const SessionSnapshot& snapshot, const SessionEnd& end,
                                          std::string_view app_version, platform::TimePoint now);

struct StoredSession {
  std::filesystem::path path;
  bool wake_upload = false;  // a crash report that kept its consent
};

// Stores the report under "game-crashes" (a crash) or "game-sessions" in the logs folder, prunes
// that folder, and says whether the upload should be woken. A failure is logged as "could not
// save game crash report: {}" and given back.
std::expected<StoredSession, FileFailure> store_game_session_report(const std::filesystem::path& logs_folder,
                                                                    const Report& report);

}  // namespace qv::diagnostics::game_crash
