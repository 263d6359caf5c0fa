#include "qv/commands/account/notification_commands.hpp"

#include "qv/backend/backend.hpp"
#include "qv/backend/settings/platform_notifications_json.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/commands/command_replies.hpp"
#include "qv/platform/async/async_one_shot.hpp"
#include "qv/platform/log.hpp"

namespace qv::commands {

namespace {

constexpr std::string_view kNotificationsLog = "qv_app::commands::notifications";

using NotificationOutcome = std::expected<CommandResult, ArgsError>;

struct ToastContext {
  AppState& state;
  DesktopShell& shell;
  MonotonicClock clock;
};

// Whether the user is looking at the window: visible, not minimised and focused. A question that
// fails counts as "not looking" except for the minimised one, which then lets the focus decide.
bool user_sees_window(const MainWindowLook& look) {
  if (!look.exists) return false;
  if (look.visible != true) return false;
  if (look.minimized == true) return false;
  return look.focused == true;
}

asio::awaitable<NotificationOutcome> notifications_list_body(AppState& state, CommandInput in) {
  auto backend = state.backend();
  auto cursor = in.args.optional<std::string>("cursor");
  if (!cursor) co_return std::unexpected(std::move(cursor.error()));
  auto unread_only = in.args.optional<bool>("unreadOnly");
  if (!unread_only) co_return std::unexpected(std::move(unread_only.error()));
  auto call = backend->notifications_list(std::move(*cursor), unread_only->value_or(false));
  auto page = co_await std::move(call);
  co_return reply_with(std::move(page), backend::notification_page_to_json);
}

asio::awaitable<NotificationOutcome> notifications_mark_read_body(AppState& state, CommandInput in) {
  auto backend = state.backend();
  auto ids = in.args.required<backend::NotificationIds>("ids");
  if (!ids) co_return std::unexpected(std::move(ids.error()));
  auto call = backend->notifications_mark_read(std::move(*ids));
  auto marked = co_await std::move(call);
  co_return reply_with(std::move(marked), backend::notifications_marked_to_json);
}

asio::awaitable<NotificationOutcome> notifications_toast_body(std::shared_ptr<ToastContext> context, CommandInput in) {
  auto title_arg = in.args.required<std::string>("title");
  if (!title_arg) co_return std::unexpected(std::move(title_arg.error()));
  auto body_arg = in.args.optional<std::string>("body");
  if (!body_arg) co_return std::unexpected(std::move(body_arg.error()));

  std::string title = backend::clip_text(*title_arg, kToastTitleMax);
  if (title.empty()) {
    co_return CommandResult(
        std::unexpected(backend::AppError{backend::ErrorCode::Validation, "A notification needs a title.", std::nullopt}));
  }
  if (!context->state.os_notifications()) co_return CommandResult(json::Value(false));

  platform::AsyncOneShot<MainWindowLook> looked;
  context->shell.look_at_main_window(looked.sender());
  auto looking = looked.receive();
  auto look = co_await std::move(looking);
  if (look && user_sees_window(*look)) co_return CommandResult(json::Value(false));

  if (!context->state.admit_toast(context->clock(), kToastInterval)) co_return CommandResult(json::Value(false));

  std::optional<std::string> body;
  if (*body_arg) {
    std::string clipped = backend::clip_text(**body_arg, kToastBodyMax);
    if (!clipped.empty()) body = std::move(clipped);
  }
  platform::AsyncOneShot<std::expected<void, std::string>> shown;
  context->shell.show_notification(std::move(title), std::move(body), shown.sender());
  auto showing = shown.receive();
  auto outcome = co_await std::move(showing);
  if (!outcome || !*outcome) {
    const std::string why = outcome ? outcome->error() : std::string("the notification facility gave no answer");
    platform::log_warn(kNotificationsLog, "OS notification failed", {{"error", why}});
    co_return CommandResult(json::Value(false));
  }
  co_return CommandResult(json::Value(true));
}

}  // namespace

void add_notification_commands(CommandTable& table, AppState& state, DesktopShell& shell, MonotonicClock clock) {
  table.add_async("notifications_list",
                  [&state](CommandInput in) { return notifications_list_body(state, std::move(in)); });
  table.add_async("notifications_mark_read",
                  [&state](CommandInput in) { return notifications_mark_read_body(state, std::move(in)); });
  auto context = std::make_shared<ToastContext>(state, shell, std::move(clock));
  table.add_async("notifications_toast",
                  [context](CommandInput in) { return notifications_toast_body(context, std::move(in)); });
}

}  // namespace qv::commands
