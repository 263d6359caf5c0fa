#include "qv/commands/desktop_commands.hpp"

namespace qv::commands {

json::Value app_update_check_reply(const std::optional<AppUpdateAvailable>& offer) {
  if (!offer) return json::Value(nullptr);
  return json::Value(json::Object{{"version", offer->version},
                                  {"notes", offer->notes},
                                  {"critical", offer->critical},
                                  {"forced", offer->forced}});
}

void add_desktop_commands(CommandTable& table, DesktopCommandContext& context) {
  using Body = std::expected<CommandResult, ArgsError>;
  table.add("deeplink_pending", [&context](const CommandInput&) -> Body {
    return CommandResult(ReplyValue::of_text(context.state.deeplink_pending()));
  });
  table.add("app_update_check", [&context](const CommandInput&) -> Body {
    auto checked = context.updater.check_app_update();
    if (!checked) return CommandResult(std::unexpected(checked.error()));
    return CommandResult(app_update_check_reply(*checked));
  });
  table.add("app_update_install", [&context](const CommandInput&) -> Body {
    auto installed = context.updater.install();
    if (!installed) return CommandResult(std::unexpected(installed.error()));
    // The program restarts; this answer normally never reaches the page.
    return CommandResult(json::Value(nullptr));
  });
  table.add("tray_set_labels", [&context](const CommandInput& in) -> Body {
    auto labels = in.args.required<backend::TrayLabels>("labels");
    if (!labels) return std::unexpected(labels.error());
    auto valid = backend::validate_tray_labels(*labels);
    if (!valid) return CommandResult(std::unexpected(valid.error()));
    context.state.set_tray_labels(*valid);
    if (context.apply_tray_labels) context.apply_tray_labels(*valid);
    return CommandResult(json::Value(nullptr));
  });
}

}  // namespace qv::commands
