#include "qv/backend/real_backend/real_backend.hpp"

// The account's notices on the web service: one page of them, and marking some or all of them
// read. Both pass the account guard and send one request (or none); nothing is kept locally.
#include "qv/backend/settings/notification_requests.hpp"
#include "qv/backend/settings/platform_notifications_json.hpp"
#include "qv/net/client/api_client.hpp"
#include "qv/net/client/net_error.hpp"
#include "qv/net/client/platform_client.hpp"
#include "qv/net/client/reply_decoders.hpp"

namespace qv::backend {

namespace {

std::expected<net::ApiClient, AppError> notification_client(const RealBackend& backend) {
  auto wired = backend.services();
  if (!wired) return std::unexpected(std::move(wired.error()));
  if (!wired->get().platform) {
    return std::unexpected(AppError{ErrorCode::Internal, "The web API client is not running.", std::nullopt});
  }
  return wired->get().platform->client();
}

AppError notification_net_failure(net::NetError error) {
  return AppError::from_core_error(net::core_error_from_net(std::move(error)));
}

}  // namespace

AsyncResult<PlatformNotificationPage> RealBackend::notifications_list(std::optional<std::string> cursor,
                                                                      bool unread_only) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto client = notification_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  // Sent, then read as the page, as the backend's list of steps and the client's own table of
  // its typed calls have it; the notification steps speak of the same request as get_json (and of
  // the marking below as send_json). The request and the errors are the same either way.
  auto sending = client->send("GET", notifications_page_path(cursor, unread_only), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(notification_net_failure(std::move(answer.error())));
  auto page = net::decode_record_body<PlatformNotificationPage>(*answer);
  if (!page) co_return std::unexpected(notification_net_failure(std::move(page.error())));
  co_return std::move(*page);
}

AsyncResult<NotificationsMarked> RealBackend::notifications_mark_read(NotificationIds ids) {
  if (auto guard = require_signed_in(); !guard) co_return std::unexpected(std::move(guard.error()));
  auto body = check_notification_ids(ids);
  if (!body) co_return std::unexpected(std::move(body.error()));
  if (!*body) co_return NotificationsMarked{0};
  auto client = notification_client(*this);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto sending = client->send_with_body("POST", "/v1/me/notifications/read", std::move(**body), true);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(notification_net_failure(std::move(answer.error())));
  auto marked = net::decode_record_body<NotificationsMarked>(*answer);
  if (!marked) co_return std::unexpected(notification_net_failure(std::move(marked.error())));
  co_return *marked;
}

}  // namespace qv::backend
