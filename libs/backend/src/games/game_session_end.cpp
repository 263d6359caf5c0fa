#include "qv/backend/games/game_session_end.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qv/backend/games/loader_log_scrub.hpp"
#include "qv/diagnostics/redaction.hpp"
#include "qv/diagnostics/wake_signal.hpp"
#include "qv/game/exit_watcher.hpp"

namespace qv::backend {

namespace {

std::optional<diagnostics::game_crash::Consent> report_consent(const std::optional<GameCrashConsent>& consent) {
  if (!consent) return std::nullopt;
  return diagnostics::game_crash::Consent{consent->account_id, consent->consent};
}

}  // namespace

void finish_game_session(GameLaunchContext context, game::RunReport outcome) {
  finish_game_session(std::move(context), std::move(outcome), platform::now());
}

void finish_game_session(GameLaunchContext context, game::RunReport outcome, platform::TimePoint now) {
  const RealBackendHandle backend = context.backend.lock();
  if (!backend) return;
  namespace gc = diagnostics::game_crash;

  gc::SessionEnd end;
  end.exit_code = outcome.exit_code;
  end.ran = outcome.elapsed;
  // Only the loader's three logs make a report: the game crash report's own rule takes its logs
  // from "bootstrap", "adapter" and "runtime" alone, where the session end's rule turns every
  // captured output into one. The report's rule is followed, so the game's own standard output
  // and error stay out of it, and so out of every upload.
  const auto loader_logs = game::diagnostics_logs();
  for (auto& output : outcome.outputs) {
    const bool loader_log = std::ranges::any_of(loader_logs, [&](const auto& log) { return log.name == output.name; });
    if (loader_log) end.raw_logs.emplace_back(std::move(output.name), std::move(output.text));
  }
  const auto redact = [](std::string_view text) { return diagnostics::redact_report_text(text); };
  for (const auto& [source, text] : end.raw_logs) {
    if (auto excerpt = compile_log_patterns(source, text, context.game_folder, context.loader_folder, redact)) {
      end.excerpts.push_back(gc::Log{std::move(excerpt->source), std::move(excerpt->text)});
    }
  }
  // The consent holds only for the same account with the same choice as at launch.
  if (context.consent) end.consent_now = report_consent(backend->game_crash_consent());

  gc::SessionSnapshot snapshot;
  snapshot.game = std::move(context.game);
  snapshot.consent = report_consent(context.consent);
  snapshot.game_folder = std::move(context.game_folder);
  snapshot.loader_folder = std::move(context.loader_folder);

  auto report = gc::finish_game_session(snapshot, end, backend->config().app_version, now);
  if (!report) return;
  // A failure to save is logged there. The folders are those of the logs folder, where the game
  // crash report's own rule keeps "game-crashes" and "game-sessions" (and where the upload and the
  // support bundle read them); the session end's rule names the data folder, and the report's own
  // rule is followed.
  auto stored = gc::store_game_session_report(backend->config().logs_dir, *report);
  if (stored && stored->wake_upload) backend->game_crash_upload_signal()->raise();
}

game::ExitCallback game_session_exit_hook(GameLaunchContext context) {
  return [context = std::move(context)](game::RunReport outcome) mutable {
    finish_game_session(std::move(context), std::move(outcome));
  };
}

}  // namespace qv::backend
