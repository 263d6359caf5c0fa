#include "qv/commands/library/deploy_commands.hpp"

// Each body reads its arguments, applies the version guard where the command changes the game
// with mods, awaits the backend operation of the same name and answers its record as compact JSON.
#include <utility>

#include "qv/backend/backend.hpp"
#include "qv/backend/deploy/deploy_preview.hpp"
#include "qv/backend/deploy/deploy_verify_report.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/backend/jobs/job_started.hpp"
#include "qv/commands/program/app_update_gate.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/reply_writers.hpp"

// "modded", "clean"; also read from an object with the one member of that name and the value null.
template <>
struct qv::json::Vocabulary<qv::backend::PlayMode> {
  static constexpr std::array<std::string_view, 2> names{"modded", "clean"};
};

namespace qv::commands {

namespace {

using DeployBodyResult = std::expected<CommandResult, ArgsError>;

asio::awaitable<DeployBodyResult> deploy_preview_body(const AppState& state, CommandInput) {
  const backend::BackendHandle backend = state.backend();
  auto op = backend->deploy_preview();
  auto preview = co_await std::move(op);
  co_return reply_with(std::move(preview), deploy_preview_to_json);
}

asio::awaitable<DeployBodyResult> deploy_run_body(const AppState& state, CommandInput) {
  const backend::BackendHandle backend = state.backend();
  if (auto gate = require_supported_app_version(state); !gate) co_return CommandResult(std::unexpected(std::move(gate.error())));
  auto op = backend->deploy_run();
  auto started = co_await std::move(op);
  co_return reply_with(std::move(started), backend::JobStarted::serialize);
}

asio::awaitable<DeployBodyResult> deploy_verify_body(const AppState& state, CommandInput) {
  const backend::BackendHandle backend = state.backend();
  auto op = backend->deploy_verify();
  auto report = co_await std::move(op);
  co_return reply_with(std::move(report), deploy_verify_report_to_json);
}

asio::awaitable<DeployBodyResult> restore_vanilla_body(const AppState& state, CommandInput) {
  const backend::BackendHandle backend = state.backend();
  auto op = backend->restore_vanilla();
  auto started = co_await std::move(op);
  co_return reply_with(std::move(started), backend::JobStarted::serialize);
}

asio::awaitable<DeployBodyResult> play_body(const AppState& state, CommandInput input) {
  auto mode = input.args.required<backend::PlayMode>("mode");
  if (!mode) co_return std::unexpected(std::move(mode.error()));
  auto op = play_with_version_guard(state, *mode);
  auto played = co_await std::move(op);
  co_return reply_with(std::move(played), backend::game_state_to_json);
}

}  // namespace

asio::awaitable<std::expected<backend::GameState, backend::AppError>> play_with_version_guard(const AppState& state,
                                                                                              backend::PlayMode mode) {
  const backend::BackendHandle backend = state.backend();
  if (mode == backend::PlayMode::modded) {
    if (auto gate = require_supported_app_version(state); !gate) co_return std::unexpected(std::move(gate.error()));
  }
  auto op = backend->play(mode);
  auto played = co_await std::move(op);
  co_return played;
}

void add_deploy_commands(CommandTable& table, AppState& state) {
  // The state outlives the table; each body copies the backend handle before its first wait.
  auto add = [&](std::string name, asio::awaitable<DeployBodyResult> (*body)(const AppState&, CommandInput)) {
    table.add_async(std::move(name), [&state, body](CommandInput input) { return body(state, std::move(input)); });
  };
  add("deploy_preview", deploy_preview_body);
  add("deploy_run", deploy_run_body);
  add("deploy_verify", deploy_verify_body);
  add("restore_vanilla", restore_vanilla_body);
  add("play", play_body);
}

}  // namespace qv::commands
