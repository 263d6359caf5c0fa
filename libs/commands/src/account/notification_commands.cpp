#include "qv/commands/account/notification_commands.hpp"

#include "qv/backend/backend.hpp"
#include "qv/backend/settings/platform_notifications_json.hpp"
#include "qv/backend/shared/user_text.hpp"
#include "qv/commands/command_replies.hpp"

namespace qv::commands {

namespace {

using NotificationOutcome = std::expected<CommandResult, ArgsError>;

struct ToastContext {
  AppState& state;
  DesktopShell& shell;
  MonotonicClock clock;
};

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
  const bool shown = co_await show_desktop_notice(context->state, context->shell, context->clock, std::move(title),
                                                  std::move(*body_arg));
  co_return CommandResult(json::JsonValue(shown));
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
