#include "qv/commands/settings/settings_commands.hpp"

#include "qv/backend/backend.hpp"
#include "qv/backend/settings/settings_patch_json.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/commands/reply_writers.hpp"

namespace qv::commands {

namespace {

using SettingsOutcome = std::expected<CommandResult, ArgsError>;

CommandResult settings_reply(AppState& state, std::expected<backend::Settings, backend::AppError> settings) {
  if (settings) state.apply_settings_flags(*settings);
  return reply_with(std::move(settings), settings_to_json);
}

asio::awaitable<SettingsOutcome> settings_get_body(AppState& state, CommandInput) {
  auto backend = state.backend();
  auto call = backend->settings_get();
  auto settings = co_await std::move(call);
  co_return settings_reply(state, std::move(settings));
}

asio::awaitable<SettingsOutcome> settings_set_body(AppState& state, CommandInput in) {
  auto backend = state.backend();
  auto patch = in.args.required<backend::SettingsPatch>("patch");
  if (!patch) co_return std::unexpected(std::move(patch.error()));
  auto call = backend->settings_set(std::move(*patch));
  auto settings = co_await std::move(call);
  co_return settings_reply(state, std::move(settings));
}

}  // namespace

void add_settings_commands(CommandTable& table, AppState& state) {
  table.add_async("settings_get", [&state](CommandInput in) { return settings_get_body(state, std::move(in)); });
  table.add_async("settings_set", [&state](CommandInput in) { return settings_set_body(state, std::move(in)); });
}

}  // namespace qv::commands
