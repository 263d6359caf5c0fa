#include "qv/commands/desktop/desktop_commands.hpp"

#include "qv/backend/shared/app_error_conversions.hpp"
#include "qv/manifest/writers/json_text_sink.hpp"
#include "qv/platform/async/async_one_shot.hpp"

namespace qv::commands {

std::string app_update_check_reply(const std::optional<AppUpdateAvailable>& offer) {
  if (!offer) return "null";
  std::string out;
  manifest::JsonTextObject o(out);
  manifest::manifest_json_write_string_field(o, "version", offer->version);
  manifest::manifest_json_write_string_field(o, "notes", offer->notes);
  manifest::manifest_json_write_bool_field(o, "critical", offer->critical);
  manifest::manifest_json_write_bool_field(o, "forced", offer->forced);
  o.close();
  return out;
}

namespace {

using Outcome = std::expected<CommandResult, ArgsError>;

asio::awaitable<Outcome> tray_set_labels_body(DesktopCommandContext& context, CommandInput in) {
  auto labels = in.args.required<backend::TrayLabels>("labels");
  if (!labels) co_return std::unexpected(labels.error());
  auto valid = backend::validate_tray_labels(*labels);
  if (!valid) co_return CommandResult(std::unexpected(valid.error()));
  context.state.set_tray_labels(*valid);
  if (context.apply_tray_labels) {
    platform::AsyncOneShot<std::expected<void, std::string>> applied;
    context.apply_tray_labels(*valid, applied.sender());
    auto receiving = applied.receive();
    auto outcome = co_await std::move(receiving);
    // The stored texts stay the new ones whatever the menu made of them.
    if (outcome && !*outcome) co_return CommandResult(std::unexpected(backend::app_error_from_shell(outcome->error())));
  }
  co_return CommandResult(json::JsonValue(nullptr));
}

asio::awaitable<Outcome> app_update_check_body(DesktopCommandContext& context) {
  auto checking = context.updater.check_app_update();
  auto checked = co_await std::move(checking);
  if (!checked) co_return CommandResult(std::unexpected(checked.error()));
  co_return CommandResult(ReplyValue::of_text(app_update_check_reply(*checked)));
}

asio::awaitable<Outcome> app_update_install_body(DesktopCommandContext& context) {
  auto installing = context.updater.install();
  auto installed = co_await std::move(installing);
  if (!installed) co_return CommandResult(std::unexpected(installed.error()));
  // The program restarts; this answer normally never reaches the page.
  co_return CommandResult(json::JsonValue(nullptr));
}

}  // namespace

void add_desktop_commands(CommandTable& table, DesktopCommandContext& context) {
  table.add("deeplink_pending", [&context](const CommandInput&) -> Outcome {
    return CommandResult(ReplyValue::of_text(context.state.deeplink_pending()));
  });
  table.add_async("app_update_check", [&context](CommandInput) { return app_update_check_body(context); });
  table.add_async("app_update_install", [&context](CommandInput) { return app_update_install_body(context); });
  table.add_async("tray_set_labels", [&context](CommandInput in) { return tray_set_labels_body(context, std::move(in)); });
}

}  // namespace qv::commands
