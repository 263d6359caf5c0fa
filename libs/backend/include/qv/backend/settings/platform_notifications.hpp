#pragma once
// The account's notices on the web service: one page of them, and marking them read.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::backend {

struct PlatformNotification {
  std::string id;
  std::string type;
  std::string title;
  std::string body;
  std::optional<std::string> href;
  std::optional<std::string> read_at;  // none while unread
  std::string created_at;
  friend bool operator==(const PlatformNotification&, const PlatformNotification&) = default;
};

struct PlatformNotificationPage {
  std::vector<PlatformNotification> items;
  std::optional<std::string> next_cursor;  // none on the last page
  std::uint32_t unread = 0;
  friend bool operator==(const PlatformNotificationPage&, const PlatformNotificationPage&) = default;
};

// A text in place of the id list. Only the word "all" (every notice of the account) is accepted
// by the operations; the text is kept as the page sent it so that they can refuse any other.
struct AllNotifications {
  std::string word = "all";
  friend bool operator==(const AllNotifications&, const AllNotifications&) = default;
};
// Which notices to mark read: all of them, or these ids.
using NotificationIds = std::variant<AllNotifications, std::vector<std::string>>;

struct NotificationsMarked {
  std::uint32_t updated = 0;
  friend bool operator==(const NotificationsMarked&, const NotificationsMarked&) = default;
};

}  // namespace qv::backend
