#pragma once
// The requests behind the notification operations: the page path with its query, and the check
// of the ids to mark read.
#include <expected>
#include <optional>
#include <string>

#include "qv/backend/shared/app_error.hpp"
#include "qv/backend/settings/platform_notifications.hpp"
#include "qv/platform/json/value.hpp"

namespace qv::backend {

inline constexpr std::size_t kMaxNotificationIdsPerMark = 80;
inline constexpr std::size_t kMaxNotificationIdBytes = 64;

// "/v1/me/notifications", with the query "cursor={trimmed cursor}" (left out when the cursor is
// blank) and "unread=true" (only when asked), form-encoded, the cursor first.
std::string notifications_page_path(const std::optional<std::string>& cursor, bool unread_only);

// The body of the mark request ({"ids": "all"} or {"ids": [ids in the given order]}), none when an
// empty list leaves nothing to mark, or VALIDATION: a word other than "all" (case matters, nothing
// trimmed), more than 80 ids, or an id that is not 1 to 64 ASCII letters, digits, "-" and "_".
std::expected<std::optional<json::JsonValue>, AppError> check_notification_ids(const NotificationIds& ids);

}  // namespace qv::backend
