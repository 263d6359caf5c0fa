#include "qv/backend/settings/notification_requests.hpp"

#include <fmt/format.h>

#include "qv/backend/social/social_checks.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {

namespace {

std::unexpected<AppError> ids_refused(std::string message) {
  return std::unexpected(AppError{ErrorCode::Validation, std::move(message), std::nullopt});
}

bool is_notification_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxNotificationIdBytes) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string notifications_page_path(const std::optional<std::string>& cursor, bool unread_only) {
  std::string query;
  if (cursor) {
    const std::string_view trimmed = platform::trim(*cursor);
    if (!trimmed.empty()) query = "cursor=" + form_encode(trimmed);
  }
  if (unread_only) query += query.empty() ? "unread=true" : "&unread=true";
  if (query.empty()) return "/v1/me/notifications";
  return "/v1/me/notifications?" + query;
}

std::expected<std::optional<json::JsonValue>, AppError> check_notification_ids(const NotificationIds& ids) {
  if (const auto* word = std::get_if<AllNotifications>(&ids)) {
    if (word->word != "all") return ids_refused(R"(Pass "all" or a list of notification ids.)");
    return std::optional<json::JsonValue>(json::Object{{"ids", "all"}});
  }
  const auto& listed = std::get<std::vector<std::string>>(ids);
  if (listed.empty()) return std::optional<json::JsonValue>{};
  if (listed.size() > kMaxNotificationIdsPerMark) {
    return ids_refused(fmt::format("Mark at most {} notifications at once.", kMaxNotificationIdsPerMark));
  }
  json::Array body;
  body.reserve(listed.size());
  for (const auto& id : listed) {
    if (!is_notification_id(id)) return ids_refused("That isn't a notification id.");
    body.emplace_back(id);
  }
  return std::optional<json::JsonValue>(json::Object{{"ids", std::move(body)}});
}

}  // namespace qv::backend
