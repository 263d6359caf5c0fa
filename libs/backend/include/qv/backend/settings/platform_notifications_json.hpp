#pragma once
// The JSON forms of the account's notices: the web service's replies read as records (a missing
// required key "missing field `{}`", a repeated key "duplicate field `{}`", unknown keys skipped,
// each record also as an array of its values), the argument of `notifications_mark_read`, and the
// compact reply texts with the members in declared order.
#include <string>

#include "qv/backend/settings/platform_notifications.hpp"
#include "qv/platform/json/record.hpp"

namespace qv::backend {

// An array of texts (the ids), else a text (kept as sent); anything else fails with "data did not
// match any variant of untagged enum NotificationIds".
json::Status read_json(json::Reader& r, NotificationIds& out);

// {"items": [{"id", "type", "title", "body", "href", "readAt", "createdAt"}...], "nextCursor",
// "unread"}; absent optional texts are null.
std::string notification_page_to_json(const PlatformNotificationPage& page);
// {"updated": n}.
std::string notifications_marked_to_json(const NotificationsMarked& marked);

}  // namespace qv::backend

template <>
struct qv::json::Record<qv::backend::PlatformNotification> {
  using T = qv::backend::PlatformNotification;
  static constexpr std::string_view name = "PlatformNotification";
  static constexpr auto fields = std::tuple{
      json::field("id", &T::id),
      json::field("type", &T::type),
      json::field("title", &T::title),
      json::field("body", &T::body, json::or_default),
      json::field("href", &T::href),
      json::field("readAt", &T::read_at),
      json::field("createdAt", &T::created_at),
  };
};

template <>
struct qv::json::Record<qv::backend::PlatformNotificationPage> {
  using T = qv::backend::PlatformNotificationPage;
  static constexpr std::string_view name = "PlatformNotificationPage";
  static constexpr auto fields = std::tuple{
      json::field("items", &T::items),
      json::field("nextCursor", &T::next_cursor),
      json::field("unread", &T::unread, json::or_default),
  };
};

template <>
struct qv::json::Record<qv::backend::NotificationsMarked> {
  using T = qv::backend::NotificationsMarked;
  static constexpr std::string_view name = "NotificationsMarked";
  static constexpr auto fields = std::tuple{json::field("updated", &T::updated)};
};
