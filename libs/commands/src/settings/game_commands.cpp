#include "qv/commands/settings/game_commands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "qv/backend/backend_records.hpp"
#include "qv/backend/games/game_install_records.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/reply_writers.hpp"
#include "qv/core_types/common/paths.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::commands {

namespace {

using GameOutcome = std::expected<CommandResult, ArgsError>;
using GameBody = asio::awaitable<GameOutcome>;

#define QV_GAME_ARG(name, ...)                                      \
  auto name##_read = (__VA_ARGS__);                                 \
  if (!name##_read) co_return std::unexpected(name##_read.error()); \
  auto name = std::move(*name##_read)

CommandResult game_refusal(backend::AppError error) { return CommandResult(std::unexpected(std::move(error))); }

// One install as the page's record, written as its text.
CommandResult game_install_reply(std::expected<backend::GameInstall, backend::AppError> result) {
  return reply_with(std::move(result), [](const backend::GameInstall& install) {
    std::string text;
    install.write_json(text);
    return text;
  });
}

GameBody games_list_body(backend::BackendHandle backend, CommandInput) {
  auto call = backend->games_list();
  auto listed = co_await std::move(call);
  co_return reply_with(std::move(listed), backend::game_installs_to_json);
}

GameBody games_detect_body(backend::BackendHandle backend, const PathRules& rules, CommandInput) {
  auto call = backend->games_detect();
  auto detected = co_await std::move(call);
  if (!detected) co_return game_refusal(std::move(detected.error()));
  // An answered folder may be added without the picker, so it counts as picked from now on.
  for (const auto& row : *detected) rules.picks().remember_picked_path(row.root);
  co_return reply_text(backend::detected_installs_to_json(*detected));
}

GameBody games_add_body(backend::BackendHandle backend, const PathRules& rules, CommandInput in) {
  QV_GAME_ARG(path, in.args.required<std::string>("path"));
  auto folder = rules.check_picked_game_folder(path);
  if (!folder) co_return game_refusal(std::move(folder.error()));
  auto call = backend->games_add(core_types::path_to_string_lossy(*folder));
  auto added = co_await std::move(call);
  co_return game_install_reply(std::move(added));
}

GameBody games_remove_body(backend::BackendHandle backend, CommandInput in) {
  QV_GAME_ARG(id, in.args.required<std::string>("id"));
  auto call = backend->games_remove(std::move(id));
  auto removed = co_await std::move(call);
  co_return reply_null(std::move(removed));
}

GameBody games_set_active_body(backend::BackendHandle backend, CommandInput in) {
  QV_GAME_ARG(id, in.args.required<std::string>("id"));
  auto call = backend->games_set_active(std::move(id));
  auto active = co_await std::move(call);
  co_return game_install_reply(std::move(active));
}

GameBody games_set_deploy_method_body(backend::BackendHandle backend, CommandInput in) {
  QV_GAME_ARG(id, in.args.required<std::string>("id"));
  QV_GAME_ARG(method, in.args.required<backend::DeployMethodPreference>("method", backend::DeployMethodPreference::from_argument));
  auto call = backend->games_set_deploy_method(std::move(id), method);
  auto stored = co_await std::move(call);
  co_return game_install_reply(std::move(stored));
}

GameBody games_staging_check_body(backend::BackendHandle backend, const PathRules& rules, CommandInput in) {
  QV_GAME_ARG(id, in.args.required<std::string>("id"));
  QV_GAME_ARG(path, in.args.required<std::string>("path"));
  auto folder = rules.check_picked_folder(path);
  if (!folder) co_return game_refusal(std::move(folder.error()));
  auto call = backend->games_staging_check(std::move(id), core_types::path_to_string_lossy(*folder));
  auto checked = co_await std::move(call);
  co_return reply_with(std::move(checked), backend::staging_check_to_json);
}

GameBody games_staging_move_body(backend::BackendHandle backend, const PathRules& rules, CommandInput in) {
  QV_GAME_ARG(id, in.args.required<std::string>("id"));
  QV_GAME_ARG(path, in.args.required<std::string>("path"));
  auto folder = rules.check_picked_folder(path);
  if (!folder) co_return game_refusal(std::move(folder.error()));
  auto call = backend->games_staging_move(std::move(id), core_types::path_to_string_lossy(*folder));
  auto started = co_await std::move(call);
  co_return reply_with(std::move(started), backend::JobStarted::serialize);
}

#undef QV_GAME_ARG

}  // namespace

void add_game_commands(CommandTable& table, AppState& state, const PathRules& rules) {
  auto add = [&](std::string name, GameBody (*body)(backend::BackendHandle, CommandInput)) {
    table.add_async(std::move(name), [&state, body](CommandInput input) { return body(state.backend(), std::move(input)); });
  };
  auto add_with_paths = [&](std::string name, GameBody (*body)(backend::BackendHandle, const PathRules&, CommandInput)) {
    table.add_async(std::move(name), [&state, &rules, body](CommandInput input) {
      return body(state.backend(), rules, std::move(input));
    });
  };
  add("games_list", games_list_body);
  add_with_paths("games_detect", games_detect_body);
  add_with_paths("games_add", games_add_body);
  add("games_remove", games_remove_body);
  add("games_set_active", games_set_active_body);
  add("games_set_deploy_method", games_set_deploy_method_body);
  add_with_paths("games_staging_check", games_staging_check_body);
  add_with_paths("games_staging_move", games_staging_move_body);
}

}  // namespace qv::commands
