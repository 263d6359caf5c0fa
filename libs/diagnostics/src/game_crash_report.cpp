#include "qv/diagnostics/game_crash_report.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "qv/core_types/common/id_generator.hpp"
#include "qv/diagnostics/crash_report.hpp"
#include "qv/diagnostics/game_crash_upload.hpp"
#include "qv/diagnostics/redaction.hpp"
#include "qv/diagnostics/report_folders.hpp"
#include "qv/platform/json/record.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/unicode.hpp"

namespace gc = qv::diagnostics::game_crash;

namespace {
qv::json::Status read_time(qv::json::Reader& r, qv::platform::TimePoint& out) {
  return qv::json::read_parsed(r, out, [](std::string_view text) -> std::expected<qv::platform::TimePoint, std::string> {
    return qv::platform::parse_rfc3339(text);
  });
}
}  // namespace

template <>
struct qv::json::Vocabulary<gc::Mode> {
  static constexpr std::array<std::string_view, 2> names{"modded", "clean"};
};
template <>
struct qv::json::Record<gc::Mod> {
  static constexpr std::string_view name = "Mod";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json::field("id", &gc::Mod::id), json::field("version", &gc::Mod::version),
                                            json::field("name", &gc::Mod::name), json::field("loaded", &gc::Mod::loaded)};
};
template <>
struct qv::json::Record<gc::Log> {
  static constexpr std::string_view name = "Log";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json::field("source", &gc::Log::source), json::field("text", &gc::Log::text)};
};
template <>
struct qv::json::Record<gc::Consent> {
  static constexpr std::string_view name = "Consent";
  static constexpr bool array_form = false;
  static constexpr auto fields =
      std::tuple{json::field("accountId", &gc::Consent::account_id), json::field("revision", &gc::Consent::revision)};
};
template <>
struct qv::json::Record<gc::Game> {
  static constexpr std::string_view name = "Game";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("loader", &gc::Game::loader),
      json::field("loaderVersion", &gc::Game::loader_version),
      json::field("runtimeBuild", &gc::Game::runtime_build),
      json::field("gameBuild", &gc::Game::game_build),
      json::field("mode", &gc::Game::mode, json::required),
      json::field("exitCode", &gc::Game::exit_code),
      json::field("reason", &gc::Game::reason),
      json::field("durationMs", &gc::Game::duration_ms),
      json::field("mods", &gc::Game::mods, json::required),
      json::field("logs", &gc::Game::logs, json::required),
  };
};
template <>
struct qv::json::Record<gc::Report> {
  static constexpr std::string_view name = "Report";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json::field("id", &gc::Report::id),
      json::field("occurredAt", &gc::Report::occurred_at, json::required, read_time),
      json::field("appVersion", &gc::Report::app_version),
      json::field("os", &gc::Report::os),
      json::field("arch", &gc::Report::arch),
      json::field("message", &gc::Report::message),
      json::field("game", &gc::Report::game, json::required),
      json::field("consent", &gc::Report::consent),
  };
};

namespace qv::diagnostics::game_crash {

namespace {

constexpr std::size_t kUploadLimit = 65536;

std::string_view mode_name(Mode m) { return m == Mode::clean ? "clean" : "modded"; }

void key(std::string& out, std::string_view k, bool& first) {
  if (!first) out += ',';
  first = false;
  json::write_string(k, out);
  out += ':';
}

void write_game(std::string& out, const Game& g) {
  bool first = true;
  out += '{';
  key(out, "loader", first);
  json::write_string(g.loader, out);
  if (g.loader_version) {
    key(out, "loaderVersion", first);
    json::write_string(*g.loader_version, out);
  }
  if (g.runtime_build) {
    key(out, "runtimeBuild", first);
    json::write_string(*g.runtime_build, out);
  }
  if (g.game_build) {
    key(out, "gameBuild", first);
    json::write_string(*g.game_build, out);
  }
  key(out, "mode", first);
  json::write_string(mode_name(g.mode), out);
  key(out, "exitCode", first);
  json::write_unsigned(g.exit_code, out);
  key(out, "reason", first);
  json::write_string(g.reason, out);
  key(out, "durationMs", first);
  json::write_unsigned(g.duration_ms, out);
  key(out, "mods", first);
  out += '[';
  for (std::size_t i = 0; i < g.mods.size(); ++i) {
    const auto& m = g.mods[i];
    if (i > 0) out += ',';
    bool f = true;
    out += '{';
    key(out, "id", f);
    json::write_string(m.id, out);
    key(out, "version", f);
    json::write_string(m.version, out);
    if (m.name) {
      key(out, "name", f);
      json::write_string(*m.name, out);
    }
    if (m.loaded) {
      key(out, "loaded", f);
      out += *m.loaded ? "true" : "false";
    }
    out += '}';
  }
  out += ']';
  key(out, "logs", first);
  out += '[';
  for (std::size_t i = 0; i < g.logs.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"source\":";
    json::write_string(g.logs[i].source, out);
    out += ",\"text\":";
    json::write_string(g.logs[i].text, out);
    out += '}';
  }
  out += "]}";
}

json::JsonValue upload_value(const Report& r, const std::vector<Mod>& mods, const std::vector<Log>& logs,
                         std::string_view account_id, std::string_view install_id) {
  json::Object game;
  game.insert_or_assign("loader", r.game.loader);
  if (r.game.loader_version) game.insert_or_assign("loaderVersion", *r.game.loader_version);
  if (r.game.runtime_build) game.insert_or_assign("runtimeBuild", *r.game.runtime_build);
  if (r.game.game_build) game.insert_or_assign("gameBuild", *r.game.game_build);
  game.insert_or_assign("mode", std::string(mode_name(r.game.mode)));
  game.insert_or_assign("exitCode", r.game.exit_code);
  game.insert_or_assign("reason", r.game.reason);
  game.insert_or_assign("durationMs", r.game.duration_ms);
  json::Array mod_values;
  for (const auto& m : mods) {
    json::Object o;
    o.insert_or_assign("id", m.id);
    o.insert_or_assign("version", m.version);
    if (m.name) o.insert_or_assign("name", *m.name);
    if (m.loaded) o.insert_or_assign("loaded", *m.loaded);
    mod_values.emplace_back(std::move(o));
  }
  game.insert_or_assign("mods", std::move(mod_values));
  json::Array log_values;
  for (const auto& l : logs) {
    json::Object o;
    o.insert_or_assign("source", l.source);
    o.insert_or_assign("text", l.text);
    log_values.emplace_back(std::move(o));
  }
  game.insert_or_assign("logs", std::move(log_values));
  json::Object top;
  top.insert_or_assign("accountId", std::string(account_id));
  top.insert_or_assign("installId", std::string(install_id));
  top.insert_or_assign("appVersion", r.app_version);
  top.insert_or_assign("os", r.os);
  top.insert_or_assign("arch", r.arch);
  top.insert_or_assign("message", r.message);
  top.insert_or_assign("occurredAt", platform::format_rfc3339_auto(r.occurred_at));
  top.insert_or_assign("game", std::move(game));
  return top;
}

std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < limit) {
    platform::decode_utf8(text, pos);
    ++count;
  }
  return std::string(text.substr(0, pos));
}

}  // namespace

bool is_crash_exit(std::uint32_t exit_code) { return exit_code >= 0xC0000000u && exit_code != kControlCExit; }

std::string game_crash_report_json(const Report& r) {
  std::string out = "{";
  bool first = true;
  key(out, "id", first);
  json::write_string(r.id, out);
  key(out, "occurredAt", first);
  json::write_string(platform::format_rfc3339_auto(r.occurred_at), out);
  key(out, "appVersion", first);
  json::write_string(r.app_version, out);
  key(out, "os", first);
  json::write_string(r.os, out);
  key(out, "arch", first);
  json::write_string(r.arch, out);
  key(out, "message", first);
  json::write_string(r.message, out);
  key(out, "game", first);
  write_game(out, r.game);
  key(out, "consent", first);
  if (r.consent) {
    out += "{\"accountId\":";
    json::write_string(r.consent->account_id, out);
    out += ",\"revision\":";
    json::write_string(r.consent->revision, out);
    out += '}';
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

std::expected<Report, json::Error> read_game_crash_report(std::string_view bytes) {
  return json::from_text<Report>(bytes);
}

std::string game_crash_file_name(const Report& report) {
  return fmt::format("{}-{}.json", crash_file_stamp(report.occurred_at), report.id);
}

std::expected<void, FileFailure> save_game_crash_report(const std::filesystem::path& path, const Report& report) {
  return replace_file(path, game_crash_report_json(report), kMissingReportFolder);
}

std::expected<std::string, std::string> game_crash_upload_body(const Report& report, std::string_view account_id,
                                                               std::string_view install_id) {
  std::vector<Mod> mods = report.game.mods;
  std::vector<Log> logs = report.game.logs;
  for (;;) {
    std::string body = json::to_compact(upload_value(report, mods, logs, account_id, install_id));
    if (body.size() <= kUploadLimit) return body;
    std::optional<std::size_t> longest;
    for (std::size_t i = 0; i < logs.size(); ++i) {
      if (logs[i].text.empty()) continue;
      if (!longest || logs[i].text.size() >= logs[*longest].text.size()) longest = i;
    }
    if (longest) {
      std::string& text = logs[*longest].text;
      std::size_t start = (text.size() + 1) / 2;
      while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
      text = text.substr(start);
    } else if (!mods.empty()) {
      mods.resize(mods.size() / 2);
    } else {
      return std::unexpected(std::string("game report metadata exceeded upload limit"));
    }
  }
}

std::optional<Report> finish_game_session(const SessionSnapshot& snapshot, const SessionEnd& end,
                                          std::string_view app_version, platform::TimePoint now) {
  const bool crash = is_crash_exit(end.exit_code);
  Report report;
  report.game = snapshot.game;
  if (crash && snapshot.consent && end.consent_now && *snapshot.consent == *end.consent_now) {
    report.consent = snapshot.consent;
  }
  report.game.exit_code = end.exit_code;
  const auto ran = std::max(end.ran, std::chrono::nanoseconds(0));
  report.game.duration_ms = static_cast<std::uint64_t>(ran.count()) / 1'000'000;
  report.game.reason = end.exit_code == kStartupRejected ? "startupRejected" : "exception";
  for (const auto& [name, text] : end.raw_logs) {
    if (name != "runtime") continue;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t stop = text.find('\n', start);
      if (stop == std::string::npos) stop = text.size();
      std::string_view line = std::string_view(text).substr(start, stop - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      constexpr std::string_view kMarker = "] Loaded plugin: ";
      if (auto at = line.find(kMarker); at != std::string_view::npos) {
        const auto rest = platform::trim(line.substr(at + kMarker.size()));
        if (auto slash = rest.rfind('/'); slash != std::string_view::npos) {
          const auto id = rest.substr(0, slash);
          for (auto& m : report.game.mods) {
            if (m.id == id) {
              m.loaded = true;
              break;
            }
          }
        }
      }
      if (stop == text.size()) break;
      start = stop + 1;
    }
  }
  report.game.logs.clear();
  for (const auto& excerpt : end.excerpts) {
    // The caller cleaned the excerpt.
    if (excerpt.text.empty()) continue;
    report.game.logs.push_back(Log{excerpt.source, excerpt.text});
  }
  if (!crash && report.game.logs.empty()) return std::nullopt;
  report.id = core_types::random_uuid_v4_text();
  report.occurred_at = now;
  report.app_version = first_chars(app_version, 32);
  report.os = std::string(report_os());
  report.arch = std::string(report_arch());
  report.message = fmt::format("{} exited with 0x{:08x}", report.game.loader, end.exit_code);
  return report;
}

std::expected<StoredSession, FileFailure> store_game_session_report(const std::filesystem::path& logs_folder,
                                                                    const Report& report) {
  const bool crash = is_crash_exit(report.game.exit_code);
  const auto folder = logs_folder / (crash ? "game-crashes" : "game-sessions");
  std::expected<void, FileFailure> saved;
  if (auto unsafe = unsafe_report_folder(folder)) {
    saved = std::unexpected(FileFailure{std::make_error_code(std::errc::permission_denied), std::move(*unsafe)});
  } else if (const std::error_code ec = platform::create_private_folders(folder)) {
    saved = std::unexpected(file_failure(ec));
  } else {
    saved = save_game_crash_report(folder / game_crash_file_name(report), report);
  }
  if (!saved) {
    platform::log_warn("qv_app::backend::real", fmt::format("could not save game crash report: {}", saved.error().message));
    return std::unexpected(saved.error());
  }
  prune_game_crash_days(folder);
  return StoredSession{folder / game_crash_file_name(report), crash && report.consent.has_value()};
}

}  // namespace qv::diagnostics::game_crash
